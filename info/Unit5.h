// The terms window: the end-user terms and system requirements, a hint that
// the keyboard reads them, a close button and the link to the maker's site.
#pragma once

#include "Button.h"
#include "Form.h"
#include "Label.h"
#include "Memo.h"
#include "WindowReferences.h"

class TForm5 : public TForm {
    Q_OBJECT
public:
    TForm5();

    TMemo* Memo1 = nullptr;
    TLabel* Label1 = nullptr;
    TButton* Button1 = nullptr;
    TLabel* Label13 = nullptr;

    void Button1Click(QObject* Sender);
    void Label13Click(QObject* Sender);

protected:
    void Loaded() override;
};
