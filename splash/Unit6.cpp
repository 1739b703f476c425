#include "Unit6.h"

TForm6* Form6 = nullptr;

TForm6::TForm6() : TForm(QStringLiteral(":/layouts/Unit6.layout")) {}
