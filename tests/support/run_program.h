// Runs the real zidura program for end-to-end tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
    int status;             // exit status, or 128 + signal number
    std::string output;     // everything written to standard output
    std::string errors;     // everything written to standard error (should stay empty)
    bool timed_out = false; // killed at its deadline
};

// Runs `program` with `args` (not counting argv[0]) in the folder `cwd`. With a deadline of
// `timeout_seconds` (0: none) a program still running then is killed, so that a test of what
// once hung fails rather than hangs.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, int timeout_seconds = 0);

// Runs the zidura binary under test.
ProgramResult run_zidura(const std::vector<std::string>& args, const std::string& cwd,
                         int timeout_seconds = 0);

// Whether a test must fail, not skip, where a program it runs is not installed:
// ZIDURA_REQUIRE_TOOLS set to anything but "" or "0", as .ci/run sets it.
bool tools_required();

// The program `name` as the first folder of PATH that has it gives it (/usr/bin:/bin where PATH
// is not set); empty when none has it.
std::string tool_path(const std::string& name);

// A fresh, empty folder under the test scratch area, named after the running test.
std::string fresh_dir(const std::string& suffix = "");

std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
// Names of the regular files in `dir`, sorted.
std::vector<std::string> list_files(const std::string& dir);

} // namespace testing_support

// Ends the test where the program `name` was not found (its `path` empty): skipped, or failed
// when ZIDURA_REQUIRE_TOOLS=1, so that a machine meant to have every tool runs every test.
#define TOOL_OR_SKIP(path, name)                                                                   \
    do {                                                                                           \
        if (!(path).empty()) break;                                                                \
        if (testing_support::tools_required())                                                     \
            FAIL() << (name) << " not found (ZIDURA_REQUIRE_TOOLS=1)";                             \
        GTEST_SKIP() << (name) << " not found";                                                    \
    } while (false)
