/*
 * Reads the environment anew at each call, so an unset variable leaves a save running through and
 * free to use unnamed files.
 */
#include "TestPoints.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

void stopHereForTests(const char* point) {
    const char* value = std::getenv("VFE_TEST_STOP_AT");
    if (value && std::strcmp(value, point) == 0) ::raise(SIGSTOP);
}

bool namedFilesOnlyForTests() {
    const char* value = std::getenv("VFE_TEST_NO_TMPFILE");
    return value && std::strcmp(value, "1") == 0;
}
