#include "WindowSet.h"

#include "Application.h"
#include "Error.h"
#include "FormatRegistry.h"
#include "ImageControl.h"
#include "Layout.h"
#include "OpenPicture.h"
#include "PictureDialog.h"
#include "ShapedImage.h"
#include "SiteLink.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>
#include <csignal>

namespace {

OpenSettings openSettings;

// What the picture dialogs' preview pane shows: the picture as the open
// would read it, or why it cannot be read.
PicturePreview previewOf(const QString& path) {
    const bool jpeg = pathNamesJpeg(path);
    // A name of neither kind gives an empty preview, and the file is not read.
    if (!jpeg && !pathNamesBitmap(path)) return {};
    try {
        const Picture picture = readPictureFile(
            path, jpeg ? PictureFileKind::Jpeg : PictureFileKind::Bitmap, openSettings);
        return {picture.image(), QStringLiteral("%1 x %2, %3 bits per pixel")
                                     .arg(picture.width())
                                     .arg(picture.height())
                                     .arg(picture.bitsPerPixel())};
    } catch (const Error& e) {
        // A failed read becomes a null image with the reason as its text.
        return {QImage(), e.message()};
    }
}

} // namespace

const OpenSettings& ProgramOpenSettings() {
    return openSettings;
}

void PrepareProgram() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    // A file-size limit (ulimit -f) would end the program in the middle of
    // a save; ignored, it makes that write fail (EFBIG), and the save
    // reports it and leaves the file as it was.
    std::signal(SIGXFSZ, SIG_IGN);
    registerJpegFormats();
    registerShapedImage();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        openSettings.eightBitDisplay = screen->depth() <= 8;
    TImage::storedBitmapDecoder() = [](const QByteArray& bytes) {
        return readPictureBytes(bytes, PictureFileKind::Bitmap);
    };
    TPictureDialog::previewProvider() = previewOf;
    QFile icon(QStringLiteral(":/icon/velmora-64.bmp"));
    if (icon.open(QIODevice::ReadOnly))
        QGuiApplication::setWindowIcon(
            QIcon(QPixmap::fromImage(QImage::fromData(icon.readAll(), "BMP"))));
    layoutVariables().insert(QStringLiteral("DisplayedSiteAddress"), DisplayedSiteAddress());
}

// Form1's handlers use Form2, Form3 and Form4, which are still null while Form1 is being made, so
// no click may be handled before this returns.
void CreateWindowSet() {
    TApplication& app = TApplication::instance();
    app.Title = QStringLiteral("Velmora FIND EDGES V1");
    app.CreateForm(Form1);
    app.CreateForm(Form2);
    app.CreateForm(Form3);
    app.CreateForm(Form4);
    app.CreateForm(Form5);
    app.CreateForm(Form6);
}

void DestroyWindowSet() {
    TApplication::instance().DestroyForms();
    // Cleared after the windows are gone, so that no reference is left pointing at a destroyed
    // form.
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
    Form4 = nullptr;
    Form5 = nullptr;
    Form6 = nullptr;
    // The next window set then starts with the same threshold as a fresh program.
    EdgeDepth = 0;
}
