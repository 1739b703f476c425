#include "Unit2.h"

#include "FormatRegistry.h"
#include "Unit1.h"

TForm2::TForm2() : TForm(QStringLiteral(":/layouts/Unit2.layout")) {
    RegisterHandler(QStringLiteral("FormCreate"), [this](QObject* s) { FormCreate(s); });
}

void TForm2::Loaded() {
    Image1 = Component<TImage>(QStringLiteral("Image1"));
}

// The save dialogs of the main window take their default extensions and
// filters from the picture-format registry.
void TForm2::FormCreate(QObject*) {
    const FormatRegistry& formats = FormatRegistry::instance();
    Form1->SavePictureDialog1->DefaultExt = formats.defaultExtension(PictureKind::Bitmap);
    Form1->SavePictureDialog1->Filter = formats.filter(PictureKind::Bitmap);
    Form1->SavePictureDialog2->DefaultExt = formats.defaultExtension(PictureKind::JpegPicture);
    Form1->SavePictureDialog2->Filter = formats.filter(PictureKind::JpegPicture);
}
