// The splash window: a red shape of lettering above every window at start.
#pragma once

#include "Form.h"

class TForm6 : public TForm {
    Q_OBJECT
public:
    TForm6();
};

extern TForm6* Form6;
