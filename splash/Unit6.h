// The splash window: a red shape of lettering above every window at start,
// hidden by its timer.
#pragma once

#include "Form.h"
#include "ShapedImage.h"
#include "Timer.h"
#include "WindowReferences.h"

class TForm6 : public TForm {
    Q_OBJECT
public:
    TForm6();

    TShapedImage* ShapedImage1 = nullptr;
    TTimer* Timer1 = nullptr;

    void Timer1Timer(QObject* Sender);
    void FormCreate(QObject* Sender);

protected:
    void Loaded() override;
};
