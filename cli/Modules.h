// findedges' modules: the parts of the command that need Qt, loaded only
// when a run needs them. They lie beside the program in the build tree and
// in a library folder of their own once installed.
#pragma once

#include <string>

// The function `name` of the module file `fileName`, loaded once (the
// module stays loaded); null when either cannot be had, with why set to the
// reason, ready for a message.
void* moduleFunction(const char* fileName, const char* name, std::string& why);
