#include "Modules.h"

#include <dlfcn.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

void* moduleFunction(const char* fileName, const char* name, std::string& why) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string_view program(self, length > 0 ? std::size_t(length) : 0);
    const std::string folder(program.substr(0, program.rfind('/') + 1));
    // VFE_MODULE_DIR leads from the installed program's folder to the
    // modules' own.
    const std::string places[] = {folder + fileName,
                                  folder + VFE_MODULE_DIR + "/" + fileName};
    why.clear();
    for (const std::string& place : places) {
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            // The reason a module that is there did not load says more
            // than a missing file does.
            struct stat status {};
            if (why.empty() || ::stat(place.c_str(), &status) == 0) why = dlerror();
            continue;
        }
        if (void* function = dlsym(module, name)) return function;
        why = place + ": no " + name + " in it";
    }
    return nullptr;
}
