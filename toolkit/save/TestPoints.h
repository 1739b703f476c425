// Where tests take hold of a save under way, through the environment.
// VFE_TEST_NO_TMPFILE=1 makes every save take named files where the file
// system has unnamed ones; VFE_TEST_STOP_AT=POINT stops the process
// (SIGSTOP) when a save gets to POINT, for a test to act on it there:
// "linked" (the new file complete under its temporary name, just before it
// takes the target's), "backup" (half the old contents copied into a
// backup), "overwrite" (half the new contents written over the old),
// "overwritten" (all of them, the backup still there).
#pragma once

// Stops the process here when VFE_TEST_STOP_AT names point.
void stopHereForTests(const char* point);
// Whether VFE_TEST_NO_TMPFILE=1 asks for named files only.
bool namedFilesOnlyForTests();
