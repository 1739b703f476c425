// The help window: the help text, a button on to the terms window, a close
// button and the link to the maker's site.
#pragma once

#include "Button.h"
#include "Form.h"
#include "Label.h"
#include "Memo.h"
#include "WindowReferences.h"

class TForm4 : public TForm {
    Q_OBJECT
public:
    TForm4();

    TMemo* Memo1 = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button2 = nullptr;
    TLabel* Label13 = nullptr;

    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Label13Click(QObject* Sender);

protected:
    void Loaded() override;
};
