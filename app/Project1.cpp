// Velmora FIND EDGES: the program entry. It takes no command line.
#include "Application.h"
#include "DisplayCheck.h"
#include "WindowSet.h"

#include <QApplication>
#include <cstdio>
#include <string>

int main(int, char** argv) {
    // Fixed window places, stay-on-top and the splash's shape need X11; on a
    // Wayland desktop run through XWayland unless the user chose otherwise.
    const bool chosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!chosen && (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                    qgetenv("XDG_SESSION_TYPE") == "wayland"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // A display that cannot be opened is told before Qt starts, which would
    // abort on it.
    if (!chosen || qgetenv("QT_QPA_PLATFORM") == "xcb") {
        const std::string problem = displayProblem();
        if (!problem.empty()) {
            std::fprintf(stderr, "velmora-find-edges: %s; start it from a desktop session\n",
                         problem.c_str());
            return 2;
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
