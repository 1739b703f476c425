/*
 * Loads the source window's layout and looks up its image.
 */
#include "Unit3.h"

TForm3::TForm3() : TForm(QStringLiteral(":/layouts/Unit3.layout")) {}

void TForm3::Loaded() {
    Image1 = Component<TImage>(QStringLiteral("Image1"));
}
