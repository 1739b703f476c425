// The SOURCE window: shows the source picture the edge pass reads.
#pragma once

#include "Form.h"
#include "ImageControl.h"
#include "WindowReferences.h"

class TForm3 : public TForm {
    Q_OBJECT
public:
    TForm3();

    TImage* Image1 = nullptr;

protected:
    void Loaded() override;
};
