// The terms window.
#pragma once

#include "Form.h"

class TForm5 : public TForm {
    Q_OBJECT
public:
    TForm5();
};

extern TForm5* Form5;
