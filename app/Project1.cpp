// Velmora FIND EDGES: the program entry. It takes no command line.
#include "Application.h"
#include "WindowSet.h"

#include <QApplication>
#include <cstdio>

int main(int, char** argv) {
    // Fixed window places, stay-on-top and the splash's shape need X11; on a
    // Wayland desktop run through XWayland unless the user chose otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
            qputenv("QT_QPA_PLATFORM", "xcb");
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fprintf(stderr, "velmora-find-edges: no display to open (DISPLAY is not set); "
                                 "start it from a desktop session\n");
            return 1;
        }
    }
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication application(argc, args);
    PrepareProgram();
    CreateWindowSet();
    const int code = TApplication::instance().Run();
    DestroyWindowSet();
    return code;
}
