// Draws the program icon: the outlines of a few colour regions on white, the
// way the program shows a picture's edges. The artwork is vector, so every
// size is drawn sharp from the same description.
//
//   make_icon OUTDIR   writes velmora-64.bmp (24 bits, the window icon) and
//                      velmora-<N>.png for 16, 32, 48, 64, 128 and 256.
#include "Picture.h"
#include "SavePicture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

QImage drawIcon(int size) {
    QImage image(size, size, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    // A sun, a hill and a roof, drawn only as their borders.
    QPen pen;
    pen.setWidthF(3.2);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);

    pen.setColor(QColor(232, 96, 20));
    p.setPen(pen);
    p.drawEllipse(QPointF(44, 18), 9, 9);

    QPainterPath hill;
    hill.moveTo(4, 52);
    hill.cubicTo(18, 30, 34, 30, 60, 50);
    pen.setColor(QColor(40, 140, 60));
    p.setPen(pen);
    p.drawPath(hill);

    QPainterPath roof;
    roof.moveTo(10, 40);
    roof.lineTo(20, 26);
    roof.lineTo(30, 40);
    pen.setColor(QColor(30, 70, 180));
    p.setPen(pen);
    p.drawPath(roof);

    // The frame: the edge of the picture itself.
    pen.setColor(QColor(200, 20, 30));
    pen.setWidthF(4);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 6, 6);
    p.end();
    return image;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (int size : {16, 32, 48, 64, 128, 256}) {
        if (!drawIcon(size).save(out.filePath(QStringLiteral("velmora-%1.png").arg(size)))) {
            std::fprintf(stderr, "make_icon: cannot write the %d pixel icon\n", size);
            return 1;
        }
    }
    const QByteArray bytes = pictureFileBytes(Picture(drawIcon(64), 24), FormatId::Bmp);
    QFile bmp(out.filePath(QStringLiteral("velmora-64.bmp")));
    if (!bmp.open(QIODevice::WriteOnly) || bmp.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_icon: cannot write velmora-64.bmp\n");
        return 1;
    }
    return 0;
}
