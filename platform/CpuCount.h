#pragma once
// How many processors this process may run on: its CPU affinity where the system has one (a run
// under taskset or in a container limited to some cores sees those), else every core.

#include <cstdint>

namespace sorivanta {

// At least 1.
int32_t availableCpuCount();

}  // namespace sorivanta
