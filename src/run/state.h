// The one state of a run, shared by the walk, the decoder and the writers.
#pragma once

#include <cstdint>

#include "io/console.h"
#include "common/constants.h"
#include "common/output_name.h"
#include "disc/archive_reader.h"
#include "disc/disc.h"
#include "io/output_file.h"

namespace zidura {

enum class OutputFormat : std::uint8_t { Bmp, Pic, Png };

// The PIC bit stream's pending bits. `accumulator` holds the `count` bits not yet written,
// right-aligned (0 to 31 of them); bytes leave only as whole 32-bit words, most significant
// byte first, so a file's stream always ends on a 32-bit boundary.
struct PicBitWriter {
    std::uint32_t accumulator;
    unsigned count;
};

// What a picture's file is written from and through: the pixels, the file and the writers' own
// state. The walk's main thread writes through one of these itself, or hands one to each
// output worker, so that a worker writes one picture while the next is being decoded.
enum class WriteResult : std::uint8_t { Ok, CannotCreate, WriteFailed };

struct PngEncoder;

struct PictureJob {
    std::uint8_t* image; // width x height pixels, 2 bytes each, high byte first
    std::int32_t width;  // as the picture's image block gives them
    std::int32_t height;
    OutputFile out;
    PicBitWriter bits;
    PngEncoder* png;        // the PNG writer's compressor and buffers, null for other formats
    const char* output_dir; // null: the current directory
    char name[kOutputNameSize];
    OutputFormat format;
    WriteResult result;       // of the last write through this job
    std::size_t console_mark; // progress bytes pending when it was handed over
};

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
    bool list_only;         // walk and report entries, write no file
    ReplaceRun* replace;    // putting pictures back: every entry goes there, no file is written
};

} // namespace zidura
