// A disc folder shown through faultfs, whose reads fail where a test asks, for the tests of
// damaged discs. The mount lives as long as the FaultMount; the statistics faultfs keeps of the
// reads are there once it is unmounted.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fault_mount {

struct FailedRange {
    std::string file;    // under the folder, e.g. "ROZURE.DEZ"
    std::uint64_t start; // first byte that fails
    std::uint64_t end;   // first byte after them
};

struct Options {
    std::vector<FailedRange> failed{};
    std::vector<std::string> failed_files{}; // every read of these fails
    std::string fail_errno{};                // "EIO" (default), "ENOMEDIUM", "ENXIO", "ENODEV"
    std::vector<std::string> more{};         // further faultfs options, e.g. {"--rate", "40"}
};

// What the reads of one file were, as faultfs counted them. A read is one request the kernel
// passed on (a program's read of more than 1 MiB arrives as several).
struct FileStats {
    std::uint64_t reads = 0;
    std::uint64_t failed = 0;
    std::uint64_t seeks = 0;     // reads that did not continue the previous one
    std::uint64_t bytes = 0;     // delivered
    std::uint64_t twice = 0;     // bytes delivered more than once
    std::uint64_t backwards = 0; // reads starting before the file's previous read ended
};

// Why faultfs cannot be used here (no /dev/fuse, faultfs not built), or "" when it can.
std::string unavailable();
// Whether the tests must fail, not skip, without faultfs: ZIDURA_REQUIRE_FUSE=1.
bool required();

class FaultMount {
  public:
    // Mounts `source` at a new folder in the tests' scratch folder, named after the running
    // test. Where faultfs cannot be used, mounts nothing and says why in failure().
    FaultMount(const std::string& source, const Options& options = {});
    ~FaultMount();
    FaultMount(const FaultMount&) = delete;
    FaultMount& operator=(const FaultMount&) = delete;

    bool mounted() const { return pid_ > 0; }
    // Why the mount failed, with what faultfs said.
    const std::string& failure() const { return failure_; }
    const std::string& path() const { return path_; }

    // Unmounts and waits for faultfs to end; true when it wrote its statistics.
    bool unmount();
    // After unmount: the reads of `file` ("ROZURE.DEZ"), zero when it was never opened.
    FileStats stats(const std::string& file) const;

  private:
    std::string path_;
    std::string stats_path_;
    std::string log_path_;
    std::string failure_;
    int pid_ = -1;
    std::map<std::string, FileStats> stats_;
};

} // namespace fault_mount

// Mounts into `name`, or ends the test: skipped when faultfs cannot be used here (not built, no
// /dev/fuse, a mount the machine refuses), failed instead when ZIDURA_REQUIRE_FUSE=1.
#define FAULT_MOUNT_OR_SKIP(name, ...)                                                             \
    fault_mount::FaultMount name(__VA_ARGS__);                                                     \
    if (!name.mounted()) {                                                                         \
        if (fault_mount::required()) FAIL() << name.failure() << " (ZIDURA_REQUIRE_FUSE=1)";       \
        GTEST_SKIP() << name.failure();                                                            \
    }
