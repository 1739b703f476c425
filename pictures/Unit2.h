// The RESULT window: shows the result picture of the edge pass.
#pragma once

#include "Form.h"
#include "ImageControl.h"
#include "WindowReferences.h"

class TForm2 : public TForm {
    Q_OBJECT
public:
    TForm2();

    TImage* Image1 = nullptr;

    void FormCreate(QObject* Sender);

protected:
    void Loaded() override;
};
