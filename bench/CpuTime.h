#pragma once
// Processor time of the whole process in ms: the machines the benchmarks run
// on are shared, and the wall time mostly measures the neighbours.
#include <time.h>

namespace qm::bench {

inline double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace qm::bench
