// The plug-in's dialog in GIMP on a private X server, driven from the
// keyboard as a user would: the depth slider moved, OK pressed. The layer
// must get the result at the depth the slider was left at, and a run with
// the last values must use it again.
#include "GimpTestSupport.h"
#include "XServerSession.h"

#include <QTemporaryDir>

namespace {

using namespace gimp_test;

// xdotool on the session's display, to its end; its standard output.
std::string xdotool(const QString& display, const QStringList& arguments) {
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral("xdotool"), arguments);
    EXPECT_TRUE(run.waitForFinished(-1));
    EXPECT_EQ(run.exitCode(), 0) << arguments.join(' ').toStdString();
    return run.readAllStandardOutput().trimmed().toStdString();
}

TEST(DialogTest, OkAppliesTheDepthTheSliderWasLeftAtAndRemembersIt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path();
    makeProfile(root);
    XServerSession session;

    const QString photo = root + "/pictures/photo.png";
    const QString chosen = root + "/results/chosen.png";
    const QString remembered = root + "/results/remembered.png";
    const auto run = [&](const char* mode, const QString& out) {
        return "(let* ((img (car (gimp-file-load RUN-NONINTERACTIVE " + quoted(photo) + " " +
               quoted(photo) +
               "))) (layer (car (gimp-image-get-active-drawable img))))"
               " (gimp-display-new img) (plug-in-velmora-find-edges " +
               mode + " img layer 1 1) (file-png-save-defaults RUN-NONINTERACTIVE img layer " +
               quoted(out) + " " + quoted(out) + "))";
    };
    const std::string script = "(begin " + run("RUN-INTERACTIVE", chosen) + " " +
                               run("RUN-WITH-LAST-VALS", remembered) + " (gimp-quit 1))";

    std::vector<std::string> environment;
    QProcessEnvironment gimpEnvironment = profileEnvironment(root);
    gimpEnvironment.insert("DISPLAY", session.displayName());
    for (const QString& entry : gimpEnvironment.toStringList())
        environment.push_back(entry.toStdString());
    ChildProcess gimp({"gimp-2.10", "-n", "-d", "-f", "-s", "-b", script}, environment, -1, true);

    const QString display = session.displayName();
    const std::string dialog =
        xdotool(display, {"search", "--sync", "--name", "^Velmora FIND EDGES$"});
    ASSERT_FALSE(dialog.empty());
    xdotool(display, {"windowactivate", "--sync", QString::fromStdString(dialog)});
    // The focus goes from the preview's check box to the slider, which goes
    // to 0 and then 23 steps up; Return is OK.
    session.pressKey("Tab");
    session.pressKey("Home");
    for (int i = 0; i < 23; ++i)
        session.pressKey("Right");
    session.pressKey("Return");
    ASSERT_TRUE(waitUntil([&] { return !gimp.running(); }, std::chrono::minutes(2)))
        << session.describeWindows();

    const Pixels expected = findEdges(photo, root + "/expected/23.png", 23);
    for (const QString& out : {chosen, remembered}) {
        SCOPED_TRACE(out.toStdString());
        const Pixels result = readPngFile(out);
        ASSERT_EQ(result.width, expected.width);
        ASSERT_EQ(result.height, expected.height);
        // The background stays white: no layer gains alpha, every pixel is
        // findedges's.
        EXPECT_EQ(result.bytes, expected.bytes);
    }
}

} // namespace
