#include "Unit6.h"

TForm6::TForm6() : TForm(QStringLiteral(":/layouts/Unit6.layout")) {
    RegisterHandler(QStringLiteral("Timer1Timer"), [this](QObject* s) { Timer1Timer(s); });
    RegisterHandler(QStringLiteral("FormCreate"), [this](QObject* s) { FormCreate(s); });
}

void TForm6::Loaded() {
    ShapedImage1 = Component<TShapedImage>(QStringLiteral("ShapedImage1"));
    Timer1 = Component<TTimer>(QStringLiteral("Timer1"));
}

// The timer keeps ticking after the first hide; later ticks hide an already
// hidden window, which changes nothing.
void TForm6::Timer1Timer(QObject*) {
    Form6->SetVisible(false);
}

void TForm6::FormCreate(QObject*) {
    Timer1->SetEnabled(true);
}
