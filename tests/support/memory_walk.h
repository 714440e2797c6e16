// Runs the walk in-process over an archive held in memory, catching every output file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "run/state.h"

namespace testing_support {

struct MemoryWalk {
    zidura::ConverterState state{};
    std::map<std::string, std::vector<std::uint8_t>> files; // by name, in the order of names
    std::vector<std::string> order;                         // names in the order written
    std::string console;                                    // everything printed
    bool ok = false;                                        // scan_archive's result
    std::size_t reads = 0;                                  // reads the memory source served
};

struct WalkOptions {
    zidura::OutputFormat format = zidura::OutputFormat::Bmp;
    int disc = 1;
    std::uint64_t fail_at = UINT64_MAX;                  // reads reaching this offset fail
    std::vector<zidura::MemoryFault> faults;             // unreadable or mended ranges
    bool read_ahead = false;                             // through the window a file is read with
    std::vector<zidura::MemoryRead>* read_log = nullptr; // receives the reads served
    std::uint64_t (*clock_ms)() = nullptr;               // the reader's clock, if not its own
    bool list_only = false;
    bool json = false; // the listing as JSON
    // Fills the image buffer before the walk, as an earlier run would have left it.
    std::uint8_t image_fill = 0;
};

std::unique_ptr<MemoryWalk> walk_memory(const std::vector<std::uint8_t>& archive,
                                        const WalkOptions& options = {});

// A walk in-process that writes real files into a folder, as the program does, through
// `workers` output workers (0: the walk writes each file itself).
struct FolderWalk {
    bool ok = false;                                        // scan_archive's result
    bool had_workers = false;                               // the workers asked for were started
    std::string console;                                    // everything printed
    std::vector<std::string> names;                         // the files left in the folder
    std::map<std::string, std::vector<std::uint8_t>> files; // by name
};

// Takes the format, the faults and the read-ahead of `options`.
FolderWalk walk_into_folder(const std::vector<std::uint8_t>& archive, const std::string& dir,
                            unsigned workers, const WalkOptions& options = {});

// The 24-bit BMP a correct writer makes of 15-bit pixels, written independently of the program.
std::vector<std::uint8_t> expected_bmp(int width, int height,
                                       const std::vector<std::uint16_t>& pixels);

} // namespace testing_support
