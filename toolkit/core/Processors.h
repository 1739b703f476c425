// How many processors this process may run on.
#pragma once

// The processors the process's affinity mask allows (taskset, a container's
// cpuset), at least 1.
int processorsAvailable();
