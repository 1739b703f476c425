// The plug-in's dialog in GIMP on a private X server, driven from the
// keyboard as a user would: the depth slider moved, OK pressed. The layer
// must get the result at the depth the slider was left at; a run with the
// last values, and the dialog opened again, must use it again; Cancel
// leaves the layer as it was.
#include "GimpTestSupport.h"
#include "XServerSession.h"

#include <QTemporaryDir>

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

    std::vector<std::string> environment;
    QProcessEnvironment gimpEnvironment = profileEnvironment(root);
    gimpEnvironment.insert("DISPLAY", session.displayName());
    for (const QString& entry : gimpEnvironment.toStringList())
        environment.push_back(entry.toStdString());
    ChildProcess gimp({"gimp-2.10", "-n", "-d", "-f", "-s", "-b", script}, environment, -1, true);

    const QString display = session.displayName();
    // Each dialog once the file before it is written, and so the dialog
    // before it gone.
    const auto nextDialog = [&](const QString& writtenBefore) {
        if (!writtenBefore.isEmpty()) {
            EXPECT_TRUE(
                waitUntil([&] { return QFile::exists(writtenBefore); }, std::chrono::minutes(1)));
        }
        // xdotool fails a search that meets a window going away: it is asked
        // again until the dialog is there and has the focus.
        ASSERT_TRUE(waitUntil(
            [&] {
                const XdotoolRun search =
                    xdotool(display, {"search", "--onlyvisible", "--name", "^Velmora FIND EDGES$"});
                if (!search.succeeded || search.out.empty()) return false;
                const QString dialog = QString::fromStdString(search.out).split('\n').first();
                return xdotool(display, {"windowactivate", "--sync", dialog}).succeeded;
            },
            std::chrono::minutes(1)))
            << session.describeWindows();
    };
    nextDialog({});
    // The focus goes from the preview's check box to the slider, which goes
    // to 0 and then 23 steps up; Return is OK.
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

} // namespace
