// How many output workers a run starts, from the processors the process is bound to: for BMP
// one fewer, none with fewer than three; for PIC and PNG, whose coding takes most of a run's
// processor time, one per processor, none with one; at most twelve.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <cstdio>
#include <sched.h>
#include <string>

#include "run/picture_output.h"
#include "run/worker.h"

namespace zidura {
namespace {

// A processor limit of the control group would lower the count below what binding alone says.
bool cgroup_limits_processors() {
    std::FILE* limits = std::fopen("/sys/fs/cgroup/cpu.max", "r");
    if (limits == nullptr) return false;
    char quota[32] = {};
    const bool limited = std::fscanf(limits, "%31s", quota) == 1 && std::string(quota) != "max";
    std::fclose(limits);
    return limited;
}

TEST(WorkerCount, FollowsTheProcessorsTheProcessIsBoundTo) {
    if (cgroup_limits_processors()) GTEST_SKIP() << "the control group limits processor time";
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    const int available = CPU_COUNT(&original);

    struct Case {
        int processors;
        OutputFormat format;
        unsigned expected;
    };
    const Case cases[] = {
        {1, OutputFormat::Png, 0},   {1, OutputFormat::Pic, 0},   {2, OutputFormat::Png, 2},
        {2, OutputFormat::Bmp, 0},   {3, OutputFormat::Bmp, 2},   {3, OutputFormat::Pic, 3},
        {5, OutputFormat::Pic, 5},   {5, OutputFormat::Bmp, 4},   {8, OutputFormat::Png, 8},
        {13, OutputFormat::Bmp, 12}, {13, OutputFormat::Png, 12}, {16, OutputFormat::Bmp, 12},
    };
    int tried = 0;
    for (const Case& c : cases) {
        if (c.processors > available) continue;
        // The first c.processors of those the process may use.
        cpu_set_t bound;
        CPU_ZERO(&bound);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < c.processors; ++cpu) {
            if (!CPU_ISSET(cpu, &original)) continue;
            CPU_SET(cpu, &bound);
            ++taken;
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof bound, &bound), 0);
        EXPECT_EQ(output_worker_count(c.format), c.expected)
            << c.processors << " processors, format " << static_cast<int>(c.format);
        ++tried;
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
    if (tried < 4) GTEST_SKIP() << "too few processors to bind to";
}

} // namespace
} // namespace zidura
#endif
