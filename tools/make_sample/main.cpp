// make_sample: paints the sample picture the SOURCE window starts with, and
// the edge picture the RESULT window starts with (the edge pass of the sample
// at the slider's start depth).
//
// The scene is a small landscape made to show what the program is for: clear
// colour regions (sky, hills, a house, trees, a lake), soft gradients that
// the pass leaves mostly white, and fine detail (window panes, a fence,
// flowers, grass) that it outlines. It runs at development time and its
// output is committed. Everything is drawn from shapes and a fixed-seed
// generator, no fonts, so the same Qt gives the same pixels.
//
//   make_sample [--preview] OUTPUT_FOLDER
//
// writes OUTPUT_FOLDER/sample.bmp and OUTPUT_FOLDER/result.bmp, and with
// --preview also sample.png and result.png beside them for looking at.
#include "AtomicFileWrite.h"
#include "BmpWriter.h"
#include "ByteSink.h"
#include "EdgePass.h"
#include "Error.h"
#include "FindEdges.h"
#include "Picture.h"
#include "PictureRows.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// The mountains, lake and hills end at a written-out 321, so a new Width has to be carried into
// their points too; Height is used by name. A row of 321 pixels at 24 bits is 963 bytes, which a
// BMP pads to 964.
constexpr int Width = 321;
constexpr int Height = 419;
// Resolution of the sample's file; the RESULT picture's file has none.
constexpr int SamplePixelsPerMeter = 3780;

// A generator whose numbers are the same on every platform (the standard
// fixes mt19937's sequence, not the distributions'), so every draw is
// reproducible.
class Dice {
public:
    double between(double low, double high) {
        // The remainder runs from 0 to 999999, so low can come out and high cannot: between(4,
        // 317) with a remainder of 500000 gives 160.5.
        return low + (high - low) * double(engine_() % 1000000u) / 1000000.0;
    }
    // Gives 0 to n - 1; n must be above zero, as the remainder by zero is undefined.
    int below(int n) { return int(engine_() % unsigned(n)); }

private:
    // The seed is part of the picture, and each new Dice starts the same sequence. Pass it by
    // reference, as a copy would repeat the numbers the original goes on to give.
    std::mt19937 engine_{419321};
};

const double HorizonY = 236;

void paintSky(QPainter& p) {
    QLinearGradient sky(0, 0, 0, HorizonY);
    sky.setColorAt(0.0, QColor(28, 64, 140));
    sky.setColorAt(0.55, QColor(92, 146, 210));
    sky.setColorAt(0.85, QColor(214, 206, 196));
    sky.setColorAt(1.0, QColor(250, 214, 160));
    // Goes 20 rows past the horizon, down to 256; there the gradient, having ended at 236, goes on
    // with its last colour.
    p.fillRect(QRectF(0, 0, Width, HorizonY + 20), sky);

    // The sun low on the right, with a wide soft glow.
    const QPointF sun(236, 150);
    // The glow's alpha falls from 200 to 0 at the same radius of 90 the ellipse has, so no rim
    // shows against the sky. It comes before the disc, which would otherwise be tinted by it.
    QRadialGradient glow(sun, 90);
    glow.setColorAt(0.0, QColor(255, 236, 170, 200));
    glow.setColorAt(0.35, QColor(255, 210, 140, 90));
    glow.setColorAt(1.0, QColor(255, 200, 140, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(sun, 90, 90);
    QRadialGradient disc(sun, 22);
    disc.setColorAt(0.0, QColor(255, 252, 230));
    disc.setColorAt(0.8, QColor(255, 232, 150));
    disc.setColorAt(1.0, QColor(255, 206, 110));
    p.setBrush(disc);
    p.drawEllipse(sun, 22, 22);
}

// Draws with whatever pen is set, so it needs the Qt::NoPen that paintSky leaves; the painters
// that set a pen put Qt::NoPen back at their end for the shapes that follow. Centres and radii are
// paired by index, six of each.
void paintCloud(QPainter& p, QPointF at, double scale) {
    const QPointF puffs[] = {{0, 0}, {18, -8}, {36, -2}, {52, 4}, {22, 6}, {-16, 6}};
    const double radii[] = {16, 20, 17, 12, 14, 11};
    for (int i = 0; i < 6; ++i) {
        const QPointF c = at + puffs[i] * scale;
        const double r = radii[i] * scale;
        // The gradient's centre sits up and to the left, so each puff is brightest there. The
        // right end lies about 1.55 r from that centre, past the gradient's 1.3 r, and fades out
        // fully; the left end, at about 0.98 r, stays partly opaque.
        QRadialGradient puff(c + QPointF(-r * 0.3, -r * 0.4), r * 1.3);
        puff.setColorAt(0.0, QColor(255, 255, 255, 235));
        puff.setColorAt(0.7, QColor(236, 240, 248, 200));
        puff.setColorAt(1.0, QColor(200, 210, 232, 0));
        p.setBrush(puff);
        p.drawEllipse(c, r * 1.2, r);
    }
}

void paintBirds(QPainter& p) {
    p.setPen(QPen(QColor(40, 40, 60), 1.3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF birds[] = {{70, 92}, {88, 84}, {101, 97}, {160, 60}};
    for (const QPointF b : birds) {
        QPainterPath wing;
        wing.moveTo(b + QPointF(-6, -2));
        wing.quadTo(b + QPointF(-3, -5), b);
        wing.quadTo(b + QPointF(3, -5), b + QPointF(6, -2));
        p.drawPath(wing);
    }
    p.setPen(Qt::NoPen);
}

// Back to front: the far ridge, the nearer one over it, then the snow. Both ridges are closed
// along the horizon.
void paintMountains(QPainter& p) {
    QPainterPath far;
    far.moveTo(0, HorizonY);
    far.lineTo(0, 184);
    far.lineTo(38, 160);
    far.lineTo(62, 172);
    far.lineTo(104, 132);
    far.lineTo(128, 150);
    far.lineTo(150, 140);
    far.lineTo(196, 182);
    far.lineTo(262, 170);
    far.lineTo(321, 196);
    far.lineTo(321, HorizonY);
    far.closeSubpath();
    QLinearGradient farFill(0, 130, 0, HorizonY);
    farFill.setColorAt(0.0, QColor(96, 84, 148));
    farFill.setColorAt(1.0, QColor(150, 136, 180));
    p.setBrush(farFill);
    p.drawPath(far);

    // A nearer, bluer ridge on the right.
    QPainterPath near;
    near.moveTo(150, HorizonY);
    near.lineTo(176, 200);
    near.lineTo(206, 188);
    near.lineTo(228, 200);
    near.lineTo(262, 184);
    near.lineTo(300, 204);
    near.lineTo(321, 200);
    near.lineTo(321, HorizonY);
    near.closeSubpath();
    QLinearGradient nearFill(0, 184, 0, HorizonY);
    nearFill.setColorAt(0.0, QColor(70, 96, 132));
    nearFill.setColorAt(1.0, QColor(112, 130, 156));
    p.setBrush(nearFill);
    p.drawPath(near);

    // Snow on the highest peak.
    QPainterPath snow;
    // Starts at the far ridge's peak, (104, 132), so the two have to move together.
    snow.moveTo(104, 132);
    snow.lineTo(92, 143);
    snow.lineTo(99, 141);
    snow.lineTo(104, 146);
    snow.lineTo(110, 140);
    snow.lineTo(116, 143);
    snow.closeSubpath();
    p.setBrush(QColor(246, 246, 252));
    p.drawPath(snow);
}

// Water first, then the boat, then the light, since later shapes cover earlier ones. The lower
// shore is drawn further down than it shows: at the right edge the lake reaches 282 while the
// front hill, painted later, begins at 280.
void paintLake(QPainter& p) {
    QPainterPath lake;
    lake.moveTo(150, 246);
    lake.cubicTo(200, 236, 300, 238, 321, 244);
    lake.lineTo(321, 282);
    lake.cubicTo(280, 292, 190, 284, 160, 270);
    lake.cubicTo(140, 262, 136, 250, 150, 246);
    QLinearGradient water(0, 238, 0, 290);
    water.setColorAt(0.0, QColor(236, 206, 160));
    water.setColorAt(0.3, QColor(130, 170, 210));
    water.setColorAt(1.0, QColor(40, 90, 150));
    p.setBrush(water);
    p.drawPath(lake);
    // A sailing boat.
    p.setBrush(QColor(120, 60, 40));
    QPolygonF hull;
    hull << QPointF(176, 262) << QPointF(200, 262) << QPointF(195, 268) << QPointF(181, 268);
    p.drawPolygon(hull);
    p.setBrush(QColor(250, 248, 240));
    QPolygonF sail;
    sail << QPointF(189, 238) << QPointF(189, 260) << QPointF(200, 260);
    p.drawPolygon(sail);
    p.setBrush(QColor(220, 60, 56));
    QPolygonF jib;
    jib << QPointF(187, 242) << QPointF(187, 260) << QPointF(179, 260);
    p.drawPolygon(jib);

    // The sun's path on the water.
    p.setPen(QPen(QColor(255, 240, 200), 1.5));
    // Seven strokes centred on the sun's x of 236, from y 250 to 277, their half width shrinking
    // from 10 to 4.
    for (int i = 0; i < 7; ++i) {
        const double y = 250 + i * 4.5;
        const double half = 10 - i;
        p.drawLine(QPointF(236 - half, y), QPointF(236 + half, y));
    }
    p.setPen(Qt::NoPen);
}

void paintHills(QPainter& p) {
    QPainterPath back;
    back.moveTo(0, 222);
    back.cubicTo(60, 200, 110, 214, 150, 232);
    back.cubicTo(170, 240, 150, 250, 140, 256);
    back.lineTo(0, 262);
    back.closeSubpath();
    QLinearGradient backFill(0, 200, 0, 262);
    backFill.setColorAt(0.0, QColor(104, 150, 80));
    backFill.setColorAt(1.0, QColor(70, 120, 60));
    p.setBrush(backFill);
    p.drawPath(back);

    // Starts at 262, where the back hill ends on the left, and runs to the picture's bottom,
    // giving the ground that the path, fence and meadow are later painted on.
    QPainterPath front;
    front.moveTo(0, 262);
    front.cubicTo(90, 244, 170, 262, 220, 276);
    front.cubicTo(260, 286, 300, 282, 321, 280);
    front.lineTo(321, Height);
    front.lineTo(0, Height);
    front.closeSubpath();
    QLinearGradient frontFill(0, 250, 0, Height);
    frontFill.setColorAt(0.0, QColor(126, 178, 72));
    frontFill.setColorAt(0.5, QColor(88, 150, 56));
    frontFill.setColorAt(1.0, QColor(52, 108, 40));
    p.setBrush(frontFill);
    p.drawPath(front);
}

void paintPine(QPainter& p, double x, double baseY, double height) {
    p.setBrush(QColor(84, 56, 36));
    p.drawRect(QRectF(x - 2, baseY - height * 0.18, 4, height * 0.18));
    // Three tiers that overlap and widen downwards. For a height of 50 they start 0, 12 and 24
    // below the tip, are 21 tall and reach 8, 11.5 and 15 to each side; the last ends at 45, over
    // the trunk's top at 41.
    for (int tier = 0; tier < 3; ++tier) {
        const double top = baseY - height + tier * height * 0.24;
        const double bottom = top + height * 0.42;
        const double half = height * (0.16 + 0.07 * tier);
        QLinearGradient needles(x - half, 0, x + half, 0);
        needles.setColorAt(0.0, QColor(26, 84, 46));
        needles.setColorAt(1.0, QColor(56, 124, 64));
        p.setBrush(needles);
        QPolygonF shape;
        shape << QPointF(x, top) << QPointF(x + half, bottom) << QPointF(x - half, bottom);
        p.drawPolygon(shape);
    }
}

// Crown centres and radii are multiples of size, measured from the foot of the trunk with negative
// y upwards. With size 40 and a base of 318 the highest crown is centred at 268 and reaches 251.2.
void paintTree(QPainter& p, double x, double baseY, double size) {
    p.setBrush(QColor(98, 66, 40));
    QPolygonF trunk;
    trunk << QPointF(x - size * 0.09, baseY) << QPointF(x + size * 0.09, baseY)
          << QPointF(x + size * 0.05, baseY - size * 0.8)
          << QPointF(x - size * 0.05, baseY - size * 0.8);
    p.drawPolygon(trunk);
    const QPointF crowns[] = {
        {-0.35, -0.95}, {0.3, -1.0}, {0.0, -1.25}, {-0.15, -0.75}, {0.25, -0.72}};
    const double radii[] = {0.38, 0.36, 0.42, 0.3, 0.3};
    for (int i = 0; i < 5; ++i) {
        const QPointF c(x + crowns[i].x() * size, baseY + crowns[i].y() * size);
        const double r = radii[i] * size;
        QRadialGradient leaves(c + QPointF(r * 0.35, -r * 0.4), r * 1.2);
        leaves.setColorAt(0.0, QColor(150, 200, 86));
        leaves.setColorAt(0.6, QColor(70, 140, 50));
        leaves.setColorAt(1.0, QColor(36, 92, 36));
        p.setBrush(leaves);
        p.drawEllipse(c, r, r);
    }
}

void paintHouse(QPainter& p) {
    // The house's parts are placed from left and top, but paintPathAndFence writes its points out:
    // the path starts at y 314 between x 73 and 87, which is the door's foot. Moving the house
    // means moving the path.
    const double left = 40, top = 262, width = 78, height = 52;
    // Walls, lit from the right.
    QLinearGradient wall(left, 0, left + width, 0);
    wall.setColorAt(0.0, QColor(214, 190, 150));
    wall.setColorAt(1.0, QColor(240, 222, 186));
    p.setBrush(wall);
    p.drawRect(QRectF(left, top, width, height));

    // Chimney with smoke.
    p.setBrush(QColor(130, 70, 56));
    // Painted before the roof, which hides its lower end on the slope.
    p.drawRect(QRectF(left + 56, top - 34, 9, 22));
    for (int i = 0; i < 4; ++i) {
        QRadialGradient puff(QPointF(left + 62 + i * 6, top - 42 - i * 10), 7 + i * 2);
        puff.setColorAt(0.0, QColor(230, 230, 236, 180 - i * 30));
        puff.setColorAt(1.0, QColor(230, 230, 236, 0));
        p.setBrush(puff);
        p.drawEllipse(QPointF(left + 62 + i * 6, top - 42 - i * 10), 7 + i * 2, 6 + i * 2);
    }

    // Roof with an overhang and a darker eave line.
    QPolygonF roof;
    roof << QPointF(left - 8, top + 2) << QPointF(left + width / 2, top - 36)
         << QPointF(left + width + 8, top + 2);
    QLinearGradient tiles(0, top - 36, 0, top + 2);
    tiles.setColorAt(0.0, QColor(196, 70, 50));
    tiles.setColorAt(1.0, QColor(150, 44, 36));
    p.setBrush(tiles);
    p.drawPolygon(roof);
    p.setPen(QPen(QColor(96, 30, 26), 2));
    p.drawLine(QPointF(left - 8, top + 2), QPointF(left + width + 8, top + 2));
    p.setPen(Qt::NoPen);

    // Door with a knob.
    p.setBrush(QColor(104, 62, 34));
    p.drawRect(QRectF(left + 33, top + 22, 14, 30));
    p.setBrush(QColor(230, 196, 90));
    p.drawEllipse(QPointF(left + 44, top + 38), 1.3, 1.3);

    // Two windows with panes: the fine detail.
    for (const double wx : {left + 9, left + 55}) {
        p.setBrush(QColor(250, 232, 150));
        p.drawRect(QRectF(wx, top + 14, 15, 15));
        p.setPen(QPen(QColor(90, 60, 40), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(wx, top + 14, 15, 15));
        p.drawLine(QPointF(wx + 7.5, top + 14), QPointF(wx + 7.5, top + 29));
        p.drawLine(QPointF(wx, top + 21.5), QPointF(wx + 15, top + 21.5));
        // Back to no pen, or the second window's fill would get a border and later shapes an
        // outline.
        p.setPen(Qt::NoPen);
    }
}

void paintPathAndFence(QPainter& p) {
    QPainterPath path;
    path.moveTo(73, 314);
    path.cubicTo(70, 340, 120, 352, 130, 380);
    path.cubicTo(136, 398, 120, 410, 110, Height);
    path.lineTo(176, Height);
    path.cubicTo(170, 400, 168, 380, 150, 362);
    path.cubicTo(126, 340, 90, 334, 87, 314);
    path.closeSubpath();
    QLinearGradient sand(0, 314, 0, Height);
    sand.setColorAt(0.0, QColor(214, 196, 150));
    sand.setColorAt(1.0, QColor(186, 156, 108));
    p.setBrush(sand);
    p.drawPath(path);

    // Stones along the path's edges.
    const QPointF stones[] = {{68, 330},  {96, 342},  {112, 356}, {160, 366},
                              {122, 384}, {172, 392}, {104, 404}, {180, 412}};
    for (const QPointF s : stones) {
        QRadialGradient stone(s + QPointF(-1, -1.5), 5);
        stone.setColorAt(0.0, QColor(206, 204, 198));
        stone.setColorAt(1.0, QColor(120, 116, 110));
        p.setBrush(stone);
        p.drawEllipse(s, 4.5, 3);
    }

    // A fence along the hill, posts and two rails.
    p.setPen(QPen(QColor(246, 240, 226), 1.6));
    // Posts stand at 178, 190 and so on to 310. Their feet drop 0.08 for each unit of x, nearly
    // the rails' slope of 11 in 142, so both rails stay on the posts: at 310 a post spans about
    // 300.6 to 316.6 and the rails cross at 306.4 and 312.4.
    for (double x = 178; x <= 316; x += 12) {
        const double base = 306 + (x - 178) * 0.08;
        p.drawLine(QPointF(x, base), QPointF(x, base - 16));
    }
    p.drawLine(QPointF(176, 296), QPointF(318, 307));
    p.drawLine(QPointF(176, 302), QPointF(318, 313));
    p.setPen(Qt::NoPen);
}

// The order and number of draws fix the picture. A blade takes five, so the flowers begin after
// 2100; a draw added, dropped or moved changes what follows. Keep to one draw a statement, as
// here, since C++ leaves the order of evaluating arguments open.
void paintMeadow(QPainter& p, Dice& dice) {
    // Grass blades in the foreground.
    for (int i = 0; i < 420; ++i) {
        const double x = dice.between(0, Width);
        // Roots may lie up to 4 below the picture, so that blades still rise from its bottom edge.
        const double y = dice.between(330, Height + 4);
        // Nearer blades are longer: 4 to 7 at y 330, about 11 to 14 at 419.
        const double length = 4 + (y - 330) * 0.08 + dice.between(0, 3);
        const int shade = dice.below(50);
        p.setPen(QPen(QColor(40 + shade, 100 + shade, 36 + shade / 2), 1.0));
        p.drawLine(QPointF(x, y), QPointF(x + dice.between(-2, 2), y - length));
    }
    p.setPen(Qt::NoPen);
    // Flowers.
    const QColor petals[] = {QColor(232, 52, 60), QColor(250, 214, 60), QColor(250, 250, 244),
                             QColor(170, 90, 200)};
    for (int i = 0; i < 110; ++i) {
        const double x = dice.between(4, Width - 4);
        const double y = dice.between(320, Height - 3);
        const double r = 1.2 + (y - 320) * 0.014;
        // The 4 is the number of petal colours and must follow that list.
        p.setBrush(petals[dice.below(4)]);
        p.drawEllipse(QPointF(x, y), r, r);
        p.setBrush(QColor(250, 190, 40));
        p.drawEllipse(QPointF(x, y), r * 0.4, r * 0.4);
    }
}

QImage paintScene() {
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    Dice dice;

    // Back to front, since each painter covers what is there: the hills hide the lake's lower
    // shore, the house stands on the hills, and the grass goes over the path.
    paintSky(p);
    paintCloud(p, QPointF(44, 52), 1.0);
    paintCloud(p, QPointF(190, 34), 0.8);
    paintCloud(p, QPointF(270, 84), 0.6);
    paintBirds(p);
    paintMountains(p);
    paintLake(p);
    paintHills(p);
    // Base and height both grow with x: at 8 they are 258.4 and 46.64, at 134 they are 264.7 and
    // 56.72.
    for (const double x : {8.0, 22.0, 134.0})
        paintPine(p, x, 258 + x * 0.05, 46 + x * 0.08);
    paintHouse(p);
    paintTree(p, 150, 318, 40);
    paintTree(p, 290, 360, 56);
    paintPathAndFence(p);
    paintMeadow(p, dice);
    p.end();
    return image;
}

// Turns an Error into false and drops its message, so the caller has to report the failure. Other
// exceptions pass through.
bool writeBmp(const Picture& picture, const QString& path, int pixelsPerMeter) {
    try {
        writeFileAtomically(path, [&](ByteSink& sink) {
            BmpWriter writer(sink, pixelsPerMeter);
            sendRows(picture, writer);
        });
        return true;
    } catch (const Error&) {
        return false;
    }
}

} // namespace

// No QGuiApplication is made, as drawing shapes on a QImage needs none; drawing text would.
int main(int argc, char** argv) {
    bool preview = false;
    QString folder;
    // Every argument other than --preview is taken as the folder, and the last one wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0)
            preview = true;
        else
            folder = QString::fromLocal8Bit(argv[i]);
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr, "usage: make_sample [--preview] OUTPUT_FOLDER\n");
        return 2;
    }

    // The painter's 32-bit image becomes three bytes a pixel, to match the depth of 24 given to
    // Picture.
    const Picture sample(paintScene().convertToFormat(QImage::Format_RGB888), 24);
    Picture result(Width, Height, 24);
    findEdges(sample, result, edges::DefaultDepth);

    // The sample goes first, and if it fails the result is not tried.
    if (!writeBmp(sample, folder + QStringLiteral("/sample.bmp"), SamplePixelsPerMeter) ||
        !writeBmp(result, folder + QStringLiteral("/result.bmp"), 0)) {
        std::fprintf(stderr, "make_sample: cannot write into %s\n", qPrintable(folder));
        return 1;
    }
    if (preview) {
        sample.image().save(folder + QStringLiteral("/sample.png"));
        result.image().save(folder + QStringLiteral("/result.png"));
    }
    return 0;
}
