#include "platform/processors.h"

#include <cstdio>
#include <sched.h>
#include <thread>

namespace zidura {

// Fewer than the machine has when the process is bound to some of them, or when its control
// group allows it only so much processor time ("200000 100000" in cpu.max: two processors'
// worth); threads beyond that would only take turns, and a thread that waits by checking would
// take time from one that works.
unsigned usable_processors() {
    unsigned processors = std::thread::hardware_concurrency();
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int bound = CPU_COUNT(&set);
        if (bound > 0 && (processors == 0 || static_cast<unsigned>(bound) < processors))
            processors = static_cast<unsigned>(bound);
    }
    if (std::FILE* limits = std::fopen("/sys/fs/cgroup/cpu.max", "r")) {
        unsigned long long quota = 0, period = 0;
        if (std::fscanf(limits, "%llu %llu", &quota, &period) == 2 && period > 0) {
            const unsigned long long allowed = (quota + period - 1) / period;
            if (allowed > 0 && allowed < processors) processors = static_cast<unsigned>(allowed);
        }
        std::fclose(limits);
    }
    return processors;
}

} // namespace zidura
