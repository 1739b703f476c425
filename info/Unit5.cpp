#include "Unit5.h"

TForm5* Form5 = nullptr;

TForm5::TForm5() : TForm(QStringLiteral(":/layouts/Unit5.layout")) {}
