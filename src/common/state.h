// The one state of a run, shared by the walk, the decoder and the writers.
#pragma once

#include <cstdint>

#include "common/console.h"
#include "common/constants.h"
#include "platform/archive_reader.h"
#include "platform/disc.h"
#include "platform/output_file.h"

namespace zidura {

enum class OutputFormat : std::uint8_t { Bmp, Pic, Png };

// The PIC bit stream's pending bits. `accumulator` holds the `count` bits not yet written,
// right-aligned (0 to 31 of them); bytes leave only as whole 32-bit words, most significant
// byte first, so a file's stream always ends on a 32-bit boundary.
struct PicBitWriter {
    std::uint32_t accumulator;
    unsigned count;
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

    OutputFile out;
    PicBitWriter bits;
    Console console;

    const char* output_dir; // null: the current directory
    bool list_only;         // walk and report entries, write no file
};

} // namespace zidura
