#pragma once
// What the benchmark programs share: the process's peak memory.

#include <sys/resource.h>

namespace sorivanta {

// Peak resident memory of this process so far, in megabytes.
inline double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace sorivanta
