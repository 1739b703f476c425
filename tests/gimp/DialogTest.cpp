// The plug-in's dialog in GIMP on a private X server, driven from the
// keyboard as a user would: the depth slider moved, OK pressed. The layer
// must get the result at the depth the slider was left at; a run with the
// last values, and the dialog opened again, must use it again; Cancel
// leaves the layer as it was. The preview, zoomed in and out, must show the
// whole layer's result where GIMP shows the layer.
#include "GimpTestSupport.h"
#include "XServerSession.h"

#include <QTemporaryDir>
#include <optional>

namespace {

using namespace gimp_test;

// xdotool on the session's display, to its end: whether it succeeded, and
// its standard output.
struct XdotoolRun {
    bool succeeded = false;
    std::string out;
};

XdotoolRun xdotool(const QString& display, const QStringList& arguments) {
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral("xdotool"), arguments);
    const bool finished = run.waitForFinished(-1);
    return {finished && run.exitCode() == 0, run.readAllStandardOutput().trimmed().toStdString()};
}

// GIMP on the session's display with the profile in root, running script.
ChildProcess startGimp(const XServerSession& session, const QString& root,
                       const std::string& script) {
    std::vector<std::string> environment;
    QProcessEnvironment gimpEnvironment = profileEnvironment(root);
    gimpEnvironment.insert("DISPLAY", session.displayName());
    for (const QString& entry : gimpEnvironment.toStringList())
        environment.push_back(entry.toStdString());
    return ChildProcess({"gimp-2.10", "-n", "-d", "-f", "-s", "-b", script}, environment, -1, true);
}

// Waits for the filter's dialog and gives it the focus: its window, or 0.
XWindow activateDialog(const XServerSession& session) {
    const QString display = session.displayName();
    XWindow window = 0;
    // xdotool fails a search that meets a window going away: it is asked
    // again until the dialog is there and has the focus.
    waitUntil(
        [&] {
            const XdotoolRun search =
                xdotool(display, {"search", "--onlyvisible", "--name", "^Velmora FIND EDGES$"});
            if (!search.succeeded || search.out.empty()) return false;
            const QString dialog = QString::fromStdString(search.out).split('\n').first();
            if (!xdotool(display, {"windowactivate", "--sync", dialog}).succeeded) return false;
            window = dialog.toULong();
            return true;
        },
        std::chrono::minutes(1));
    return window;
}

TEST(DialogTest, OkAppliesTheDepthTheSliderWasLeftAtTheNextRunStartsThereCancelLeavesTheLayer) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path();
    makeProfile(root);
    XServerSession session;

    const QString photo = root + "/pictures/photo.png";
    const QString chosen = root + "/results/chosen.png";
    const QString remembered = root + "/results/remembered.png";
    const QString reopened = root + "/results/reopened.png";
    const QString cancelled = root + "/results/cancelled.png";
    const auto run = [&](const char* mode, const QString& out) {
        return "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE " + quoted(photo) + " " +
               quoted(photo) +
               "))) (layer (car (gimp-image-get-active-drawable img))))"
               " (gimp-display-new img) (catch #f (plug-in-velmora-find-edges " +
               mode + " img layer 1 1)) (file-png-save-defaults RUN-NONINTERACTIVE img layer " +
               quoted(out) + " " + quoted(out) + "))";
    };
    // A cancelled run fails its call, caught so that the layer is exported.
    const std::string script = "(begin " + run("RUN-INTERACTIVE", chosen) + " " +
                               run("RUN-WITH-LAST-VALS", remembered) + " " +
                               run("RUN-INTERACTIVE", reopened) + " " +
                               run("RUN-INTERACTIVE", cancelled) + " (gimp-quit 1))";

    ChildProcess gimp = startGimp(session, root, script);

    // Each dialog once the file before it is written, and so the dialog
    // before it gone.
    const auto nextDialog = [&](const QString& writtenBefore) {
        if (!writtenBefore.isEmpty()) {
            EXPECT_TRUE(
                waitUntil([&] { return QFile::exists(writtenBefore); }, std::chrono::minutes(1)));
        }
        ASSERT_NE(activateDialog(session), 0u) << session.describeWindows();
    };
    nextDialog({});
    // The focus goes from the preview's check box past the zoom button to
    // the slider, which goes to 0 and then 23 steps up; Return is OK.
    session.pressKey("Tab");
    session.pressKey("Tab");
    session.pressKey("Home");
    for (int i = 0; i < 23; ++i)
        session.pressKey("Right");
    session.pressKey("Return");
    // Opened again after the run with the last values: OK at once.
    nextDialog(remembered);
    session.pressKey("Return");
    nextDialog(reopened);
    session.pressKey("Escape");
    ASSERT_TRUE(waitUntil([&] { return !gimp.running(); }, std::chrono::minutes(2)))
        << session.describeWindows();

    const Pixels expected = findEdges(photo, root + "/expected/23.png", 23);
    for (const QString& out : {chosen, remembered, reopened}) {
        SCOPED_TRACE(out.toStdString());
        const Pixels result = readPngFile(out);
        ASSERT_EQ(result.width, expected.width);
        ASSERT_EQ(result.height, expected.height);
        // The background stays white: no layer gains alpha, every pixel is
        // findedges's.
        EXPECT_EQ(result.bytes, expected.bytes);
    }
    EXPECT_EQ(readPngFile(cancelled).bytes, readPngFile(photo).bytes);
}

// A picture whose every pixel tells where it is: red its column, green its
// row, and blue a pattern of blocks that the pass outlines (no grey of the
// dialog's own has such a blue), so that the preview showing the layer
// tells which layer pixel lies under each of its pixels.
constexpr int MapWidth = 83;
constexpr int MapHeight = 61;

int patternAt(int x, int y) {
    return 100 + ((x / 4 + y / 4) % 2) * 100 + (x + y) % 7;
}

std::optional<QPoint> layerPixelShown(unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    if (r >= MapWidth || g >= MapHeight || b != patternAt(r, g)) return std::nullopt;
    return QPoint(r, g);
}

// Where the dialog shows layer pixels on the screen, and which.
struct LayerInView {
    std::vector<std::pair<QPoint, QPoint>> screenToLayer;
    QRect layerArea;
};

LayerInView layerInView(const Screenshot& shot) {
    LayerInView view;
    for (int y = shot.area().top(); y <= shot.area().bottom(); ++y)
        for (int x = shot.area().left(); x <= shot.area().right(); ++x)
            if (const auto at = layerPixelShown(shot.rgb({x, y}))) {
                view.screenToLayer.push_back({{x, y}, *at});
                view.layerArea |= QRect(*at, QSize(1, 1));
            }
    return view;
}

// How many of the view's pixels the screen does not show as expected has
// them at their layer pixels.
std::size_t differences(const Screenshot& shot, const LayerInView& view, const Pixels& expected) {
    std::size_t count = 0;
    for (const auto& [screen, layer] : view.screenToLayer) {
        const Rgba e = expected.at(layer.x(), layer.y());
        count += shot.rgb(screen) != unsigned(e[0] << 16 | e[1] << 8 | e[2]);
    }
    return count;
}

TEST(DialogTest, PreviewShowsTheWholeLayersResultWhereGimpShowsTheLayerAtEachZoom) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path();
    makeProfile(root);
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < MapHeight; ++y)
        for (int x = 0; x < MapWidth; ++x)
            for (const int v : {x, y, patternAt(x, y)})
                samples.push_back(std::uint16_t(v));
    const QString map = root + "/pictures/map.png";
    encoded::PngEncoding encoding;
    encoding.colorType = PNG_COLOR_TYPE_RGB;
    encoding.bitDepth = 8;
    writeFile(map, encoded::encodePng(MapWidth, MapHeight, samples, encoding));
    // The dialog starts at the depth a fresh profile has: 49.
    const Pixels expected = findEdges(map, root + "/expected/map.png", 49);
    ASSERT_EQ(expected.width, MapWidth);
    // The pattern's outlines and the white inside its blocks both show.
    ASSERT_NE(expected.bytes, readPngFile(map).bytes);

    XServerSession session;
    ChildProcess gimp = startGimp(
        session, root,
        "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE " + quoted(map) + " " + quoted(map) +
            "))) (layer (car (gimp-image-get-active-drawable img))))"
            " (gimp-display-new img) (catch #f (plug-in-velmora-find-edges RUN-INTERACTIVE img "
            "layer 0 0)) (gimp-quit 1))");
    const XWindow dialog = activateDialog(session);
    ASSERT_NE(dialog, 0u) << session.describeWindows();
    const auto grab = [&] { return session.grab(session.clientRect(dialog)); };

    // With the preview's check box off, the preview shows the layer as GIMP
    // scales it for the zoom: zoomed in, one layer pixel for each of its
    // pixels, in a view narrower than the layer; at the start, the whole.
    const auto layerShown = [&](bool zoomedIn) {
        LayerInView view;
        EXPECT_TRUE(waitUntil(
            [&] {
                view = layerInView(grab());
                const QRect whole(0, 0, MapWidth, MapHeight);
                return view.screenToLayer.size() >= std::size_t(MapWidth * MapHeight) &&
                       (zoomedIn ? whole.contains(view.layerArea) && view.layerArea != whole &&
                                       view.layerArea.width() < MapWidth / 2
                                 : view.layerArea == whole);
            },
            std::chrono::minutes(1)))
            << view.screenToLayer.size() << " layer pixels shown";
        return view;
    };
    // With it on, the same pixels show the result there.
    const auto resultShown = [&](const LayerInView& view) {
        std::size_t wrong = 0;
        EXPECT_TRUE(waitUntil(
            [&] {
                wrong = differences(grab(), view, expected);
                return wrong == 0;
            },
            std::chrono::minutes(1)))
            << wrong << " of " << view.screenToLayer.size() << " preview pixels not the result";
    };

    // The focus starts on the check box: space turns the preview off.
    session.pressKey("space");
    const LayerInView whole = layerShown(false);
    session.pressKey("space");
    resultShown(whole);
    // Off again, and zoomed in three steps with the zoom-in button, next in
    // the focus while zooming out is not possible.
    session.pressKey("space");
    session.pressKey("Tab");
    for (int i = 0; i < 3; ++i)
        session.pressKey("space");
    const LayerInView zoomed = layerShown(true);
    // Back past the zoom-out button to the check box: the preview on.
    session.pressChord({"Shift_L", "Tab"});
    session.pressChord({"Shift_L", "Tab"});
    session.pressKey("space");
    resultShown(zoomed);

    session.pressKey("Escape");
    EXPECT_TRUE(waitUntil([&] { return !gimp.running(); }, std::chrono::minutes(2)))
        << session.describeWindows();
}

} // namespace
