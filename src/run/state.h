// The one state of a run, shared by the walk and what takes its entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constants.h"
#include "disc/archive_reader.h"
#include "disc/disc.h"
#include "io/console.h"
#include "io/output_file.h"
#include "pictures/picture_job.h"
#include "run/report.h"

namespace zidura {

struct OutputWorkers;
struct ReplaceRun;

struct ConverterState;

// How the rooms below the driver tell what happened: they hand up a Report, and the driver,
// which sets these before a run, turns it into the line.
struct Reporter {
    // Prints the report's line at once. Called on the walk's thread, at the moment the line
    // belongs, so that lines keep their order whatever the output workers are doing.
    void (*say)(ConverterState& state, const Report& report);
    // The report's line without its newline into `line` (`size` bytes, its NUL too), for an
    // output that holds lines in a form of its own (the JSON listing).
    void (*word)(const Report& report, char* line, std::size_t size);
};

struct ConverterState {
    Disc disc;
    int disc_number; // 1 to 4
    OutputFormat format;
    ArchiveReader archive;
    char archive_path[kPathSize]; // as messages show it

    std::uint8_t* record; // kRecordBufferSize bytes: one entry from its first byte
    std::uint8_t* image;  // kImageBufferSize bytes: 2 per pixel, high byte first
    std::int32_t width;   // of the current picture, as its image block gives them
    std::int32_t height;

    PictureJob job;         // the picture the main thread writes itself
    OutputWorkers* workers; // null: no worker threads, every file is written by the walk
    Console console;
    Reporter reporter;

    const char* output_dir; // null: the current directory
    ReplaceRun* replace;    // putting pictures back: every entry goes there, no file is written
};

inline void say(ConverterState& state, const Report& report) {
    state.reporter.say(state, report);
}

} // namespace zidura
