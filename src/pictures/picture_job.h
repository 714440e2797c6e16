// What the picture writers work on: the format, and one picture's job.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constants.h"
#include "common/output_name.h"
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

enum class WriteResult : std::uint8_t { Ok, CannotCreate, WriteFailed };

struct PngEncoder;

// What a picture's file is written from and through: the pixels, the file and the writers' own
// state. The walk's main thread writes through one of these itself, or hands one to each
// output worker, so that a worker writes one picture while the next is being decoded.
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

} // namespace zidura
