// The one state of a run, shared by the walk and what takes its entries.
#pragma once

#include <cstdint>

#include "common/constants.h"
#include "disc/archive_reader.h"
#include "disc/disc.h"
#include "io/console.h"
#include "io/output_file.h"
#include "pictures/picture_job.h"

namespace zidura {

struct OutputWorkers;
struct ReplaceRun;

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

    const char* output_dir; // null: the current directory
    ReplaceRun* replace;    // putting pictures back: every entry goes there, no file is written
};

} // namespace zidura
