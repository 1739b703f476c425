// The plug-in run by GIMP itself: gimp-console in batch mode, with the
// plug-in in the plug-in folder of a profile made for the run (the user's
// own is neither read nor written), on pictures made here. Every result
// layer is exported and held byte for byte to findedges on the same file:
// where findedges leaves white, the layer is opaque white or fully
// transparent as the background says; everywhere else it has findedges's
// colour at full opacity; outside a selection it is the picture as it was.
// GIMP starts once for all the cases.
#include "Error.h"
#include "GimpTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <png.h>
#include <string>
#include <vector>

namespace {

using namespace gimp_test;

// The selection of the cases that have one, in the layer's pixels.
constexpr int SelectionX = 11, SelectionY = 7, SelectionWidth = 37, SelectionHeight = 23;

struct Case {
    std::string picture;
    int depth;
    int background;
    bool selection = false;
    // Run with the last values used instead of the depth and background
    // given (none in a new profile: the defaults).
    bool lastValues = false;
    // The precision the image is converted to before the run, as Script-Fu
    // names it (none: as loaded), and back to 8 bits after it: 8-bit values
    // go to linear float and back unchanged.
    std::string precision = {};

    std::string name() const {
        return picture + "-" + std::to_string(depth) + "-" + std::to_string(background) +
               (selection ? "-selection" : "") + (lastValues ? "-last" : "") +
               (precision.empty() ? "" : "-" + precision);
    }
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const char* picture : {"sample.bmp", "photo.png", "alpha.png", "grey.png", "deep.png"})
        for (const int depth : {0, 49, 255})
            for (const int background : {0, 1})
                all.push_back({picture, depth, background});
    for (const char* picture : {"photo.png", "alpha.png", "grey.png"})
        for (const int background : {0, 1})
            all.push_back({picture, 49, background, true});
    all.push_back({"photo.png", 0, 1, false, true});
    for (const char* picture : {"photo.png", "alpha.png", "grey.png"})
        for (const int background : {0, 1})
            all.push_back({picture, 49, background, false, false, "PRECISION-FLOAT-LINEAR"});
    all.push_back({"alpha.png", 49, 1, true, false, "PRECISION-HALF-LINEAR"});
    return all;
}

// A run refused: what it is given, and the message it must fail with.
struct Refusal {
    std::string name;
    // Script-Fu that binds img and drawable.
    std::string setUp;
    std::string depth;
    std::string background;
    std::string message;
};

std::vector<Refusal> refusals(const QString& folder) {
    const std::string photo = (folder + "/pictures/photo.png").toStdString();
    const std::string load = "(img (car (gimp-file-load RUN-NONINTERACTIVE \"" + photo + "\" \"" +
                             photo + "\"))) (drawable (car (gimp-image-get-active-drawable img)))";
    const std::string group =
        "(img (car (gimp-image-new 20 20 RGB)))"
        " (drawable (car (gimp-layer-group-new img)))"
        " (inside (car (gimp-layer-new img 20 20 RGB-IMAGE \"a\" 100 LAYER-MODE-NORMAL)))"
        " (placed (gimp-image-insert-layer img drawable 0 -1))"
        " (filled (gimp-image-insert-layer img inside drawable -1))";
    const std::string mask = load + " (mask (car (gimp-layer-create-mask drawable ADD-MASK-WHITE)))"
                                    " (added (gimp-layer-add-mask drawable mask))";
    const std::string channel = load + " (channel (car (gimp-channel-new img " +
                                std::to_string(Width) + " " + std::to_string(Height) +
                                " \"c\" 50 '(0 0 0))))" +
                                " (added (gimp-image-insert-channel img channel 0 0))";
    const std::string huge =
        "(img (car (gimp-image-new 400000 400000 RGB)))"
        " (drawable (car (gimp-layer-new img 400000 400000 RGB-IMAGE \"huge\" 100 "
        "LAYER-MODE-NORMAL)))"
        " (placed (gimp-image-insert-layer img drawable 0 -1))";
    return {
        {"depth-300", load, "300", "0", Error::depthOutOfRange(300).utf8Message()},
        {"depth-minus-1", load, "-1", "0", Error::depthOutOfRange(-1).utf8Message()},
        {"background-2", load, "49", "2", Error::backgroundOutOfRange(2).utf8Message()},
        {"group", group, "49", "0", Error::layerGroupPicked().utf8Message()},
        {"mask", mask + " (drawable mask)", "49", "0", Error::layerMaskPicked().utf8Message()},
        {"channel", channel + " (drawable channel)", "49", "0",
         Error::channelPicked().utf8Message()},
        // GIMP keeps a new layer's tiles unmade; its pixels and the result
        // would take 960 GB here.
        {"huge", huge, "49", "0", Error::outOfMemory().utf8Message()},
    };
}

// Whether the drawable of the refusal is the photo's layer itself, which is
// exported after it.
bool keepsPhoto(const Refusal& r) {
    return r.name.rfind("depth", 0) == 0 || r.name.rfind("background", 0) == 0;
}

class InGimpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder_->isValid());
        const QString root = folder_->path();
        makeProfile(root);

        std::string script = "(define (vfe-run in out depth background select last precision)"
                             " (let* ((img (car (gimp-file-load RUN-NONINTERACTIVE in in)))"
                             " (layer (car (gimp-image-get-active-drawable img))))"
                             " (if precision (gimp-image-convert-precision img precision))"
                             " (set! layer (car (gimp-image-get-active-drawable img)))"
                             " (if select (gimp-image-select-rectangle img CHANNEL-OP-REPLACE " +
                             std::to_string(SelectionX) + " " + std::to_string(SelectionY) + " " +
                             std::to_string(SelectionWidth) + " " +
                             std::to_string(SelectionHeight) +
                             "))"
                             " (plug-in-velmora-find-edges"
                             " (if last RUN-WITH-LAST-VALS RUN-NONINTERACTIVE)"
                             " img layer depth background)"
                             // PNG export writes a linear image's
                             // values linear: back to 8 bits first.
                             " (if precision (gimp-image-convert-precision img PRECISION-U8-GAMMA))"
                             " (file-png-save-defaults RUN-NONINTERACTIVE img"
                             " (car (gimp-image-get-active-drawable img)) out out)"
                             " (gimp-image-delete img)))";
        // Script-Fu forgets its definitions between batch commands: the
        // cases go in one, each caught so that the others still run.
        for (const Case& c : cases())
            script += " (catch #f (vfe-run " + quoted(root + "/pictures/" + c.picture.c_str()) +
                      " " + quoted(root + "/results/" + c.name().c_str() + ".png") + " " +
                      std::to_string(c.depth) + " " + std::to_string(c.background) + " " +
                      (c.selection ? "#t" : "#f") + " " + (c.lastValues ? "#t" : "#f") + " " +
                      (c.precision.empty() ? "#f" : c.precision) + "))";
        // A refused run leaves the layer as it was, exported after it.
        for (const Refusal& r : refusals(root))
            script +=
                " (let* (" + r.setUp +
                ") (catch #f (plug-in-velmora-find-edges "
                "RUN-NONINTERACTIVE img drawable " +
                r.depth + " " + r.background + "))" +
                (keepsPhoto(r)
                     ? " (file-png-save-defaults RUN-NONINTERACTIVE img drawable " +
                           quoted(root + "/results/refused-" + r.name.c_str() + ".png") + " \"r\")"
                     : "") +
                ")";
        QStringList arguments{"-i", "-d", "-f", "-b",
                              QString::fromStdString("(begin " + script + ")")};
        arguments << "-b"
                  << "(gimp-quit 0)";

        QProcess gimp;
        QProcessEnvironment environment = profileEnvironment(root);
        environment.remove("DISPLAY");
        gimp.setProcessEnvironment(environment);
        gimp.setProcessChannelMode(QProcess::MergedChannels);
        gimp.setWorkingDirectory(root);
        gimp.start(QStringLiteral("gimp-console-2.10"), arguments);
        ASSERT_TRUE(gimp.waitForStarted(-1));
        ASSERT_TRUE(gimp.waitForFinished(-1));
        output_ = gimp.readAll().toStdString();
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static QString path(const char* sub, const std::string& name) {
        return folder_->path() + "/" + sub + "/" + QString::fromStdString(name);
    }

    // findedges on the file the case started from.
    static Pixels expected(const Case& c) {
        return findEdges(path("pictures", c.picture), path("expected", c.name() + ".png"),
                         c.lastValues ? 49 : c.depth);
    }

    static std::unique_ptr<QTemporaryDir> folder_;
    static std::string output_;
};

std::unique_ptr<QTemporaryDir> InGimpTest::folder_;
std::string InGimpTest::output_;

bool inSelection(int x, int y) {
    return x >= SelectionX && x < SelectionX + SelectionWidth && y >= SelectionY &&
           y < SelectionY + SelectionHeight;
}

TEST_F(InGimpTest, EveryResultIsFindEdgesOnTheSamePixels) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name());
        const Pixels result = readPngFile(path("results", c.name() + ".png"));
        ASSERT_GT(result.width, 0) << "no result; GIMP said:\n" << output_;
        const Pixels edges = expected(c);
        ASSERT_EQ(result.width, edges.width);
        ASSERT_EQ(result.height, edges.height);
        const Pixels source = c.selection ? readPngFile(path("pictures", c.picture)) : Pixels{};
        const int background = c.lastValues ? 0 : c.background;
        int wrong = 0;
        for (int y = 0; y < result.height && wrong < 5; ++y)
            for (int x = 0; x < result.width && wrong < 5; ++x) {
                const Rgba got = result.at(x, y);
                const Rgba e = edges.at(x, y);
                Rgba want = {e[0], e[1], e[2], 255};
                if (c.selection && !inSelection(x, y))
                    want = source.at(x, y);
                else if (e[0] == 255 && e[1] == 255 && e[2] == 255 && background == 1)
                    want[3] = 0;
                // GIMP exports no colour for a fully transparent pixel.
                if (want[3] == 0) want = {got[0], got[1], got[2], 0};
                if (got != want) {
                    ++wrong;
                    ADD_FAILURE() << "at " << x << "," << y << ": " << ::testing::PrintToString(got)
                                  << ", not " << ::testing::PrintToString(want);
                }
            }
    }
}

TEST_F(InGimpTest, RefusedRunsSayWhyAndLeaveTheLayerAsItWas) {
    const Pixels photo = readPngFile(path("pictures", "photo.png"));
    for (const Refusal& r : refusals(folder_->path())) {
        SCOPED_TRACE(r.name);
        EXPECT_NE(output_.find(r.message), std::string::npos) << "GIMP said:\n" << output_;
        if (!keepsPhoto(r)) continue;
        EXPECT_EQ(readPngFile(path("results", "refused-" + r.name + ".png")).bytes, photo.bytes);
    }
}

} // namespace
