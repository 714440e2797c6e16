// Runs the real program in a folder of its own and looks at what it left there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixture/fixture.h"

namespace end_to_end {

struct Outcome {
    int status = -1; // exit status, or 128 + the signal that ended the program
    bool hung = false;
    std::string console;
};

struct RunOptions {
    std::uint64_t file_size_limit = 0; // bytes, 0 for none: writes past it fail with EFBIG
    bool remove_folder = false;        // the working folder is gone before the program starts
    int give_up_seconds = 120;         // a program still running then is killed: it hangs
    bool start_stopped = false;        // the program waits, stopped, for a SIGCONT to start
};

// A new empty folder under the tests' scratch folder.
std::string fresh_folder(const std::string& name);

// A started program whose standard output is read from `output`.
struct Running {
    int pid = -1;
    int output = -1;
    int give_up_seconds = 120;
};

// Starts zidura with `arguments` in `folder`.
Running start(const std::string& folder, const std::vector<std::string>& arguments,
              const RunOptions& options = {});
// Reads the program's output to its end and waits for it; kills a program that hangs.
Outcome finish(Running& running);

// start, then finish.
Outcome run(const std::string& folder, const std::vector<std::string>& arguments,
            const RunOptions& options = {});

// The names in a folder, sorted.
std::vector<std::string> list_folder(const std::string& folder);

// The 24-bit BMP file of a picture, built here from the file format alone.
std::vector<std::uint8_t> bmp_of(const fixture::Picture& picture);

// "%3u%%(%3X)\r".
std::string progress(unsigned percent, unsigned entries);

} // namespace end_to_end
