// One QApplication for all tests of a binary, on the offscreen platform
// unless the environment chose another.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
        qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"))
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" VFE_OFFSCREEN_CONFIG);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
