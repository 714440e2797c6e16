// A whole run of the program in a folder of its own, with the files it left there, and the
// archive the disc-reading tests put on their discs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace testing_support {

struct RunResult {
    ProgramResult program;
    std::map<std::string, std::vector<std::uint8_t>> files; // written into the run's folder
};

// Every regular file in `dir` by name, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> files_in(const std::string& dir);

// Runs zidura with `args` in `work` (made if missing) and reads back every file it wrote there.
RunResult run_on(const std::string& work, const std::vector<std::string>& args,
                 int timeout_seconds = 0);

// An archive of the fixture's sample pictures, then `filler_sectors` of filler and
// `mixed_count` pictures of mixed kinds and sizes, each left out where zero. The filler and the
// mixed pictures make an archive longer than a reader's read-ahead window or a CHD's hunks, so
// that entries span many of them.
struct SampleArchive {
    std::uint64_t sample_seed;
    int filler_sectors = 0;
    std::uint64_t filler_seed = 0;
    int mixed_count = 0;
    std::uint64_t mixed_seed = 0;
};

std::vector<std::uint8_t> sample_archive(const SampleArchive& plan);

} // namespace testing_support
