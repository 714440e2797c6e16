// The coding of a picture's file, in the format the run asked for.
//
// A writer puts the whole file, from the job's pixels, into `job.out`, which the caller has
// created and closes: making, naming and putting the files in place is the output side's
// (src/output). Only the bytes come from here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "pictures/picture_job.h"

namespace zidura {

// Writes the job's picture in `job.format` into `job.out`.
WriteResult encode_picture(PictureJob& job);

// ".BMP", ".PIC" or ".PNG": the extension of the run's files.
const char* format_extension(OutputFormat format);

// Uncompressed 24-bit BMP, rows bottom-up, each padded to a multiple of four bytes.
WriteResult write_bmp(PictureJob& job);

// 15-bit PIC. Leaves the job's pixels in the PIC colour layout with every flag bit clear.
WriteResult write_pic(PictureJob& job);

// Bytes of a filtered image: a filter-type byte and 3 bytes a pixel on every row, most for a
// picture one pixel wide. The job's pixels may be inside it (png_pixels_place).
inline constexpr std::size_t kPngFilteredSize = 4 * kMaxPixels;

struct PngKernels; // writers/png_deflate.h

inline constexpr std::size_t kPngColours = 0x8000; // the 15-bit colours

// What a PNG writer needs, allocated once: the filtered image and its zlib stream, and two rows
// of RGB levels, each taking memory only as far as pictures use it.
struct PngEncoder {
    const PngKernels* kernels; // the fastest build the processor has
    std::uint8_t* front;       // the allocation `filtered` lies in, kPngScanFront bytes in
    std::uint8_t* filtered;    // kPngFilteredSize bytes and the coder's slack
    std::uint8_t* stream;      // stream_size bytes, room for the stream of any image
    std::size_t stream_size;
    std::uint8_t* rows;         // the row being filtered and the one above, each with margins
    std::uint16_t* slots;       // kPngColours entries: each 15-bit colour's palette index + 1, or 0
    std::uint16_t palette[256]; // a picture's colours, while it has no more than 256
    std::uint32_t* repeats;     // the repeats the coder finds in a picture, as many as it may
};

// Null when there is not enough memory.
PngEncoder* png_encoder_alloc();
// Null is allowed.
void png_encoder_free(PngEncoder* encoder);

// Where a picture of `width` x `height` pixels may be put for write_png to read it in place: the
// end of the filtered-image buffer, which the filtered rows, written from its start, overwrite
// only after reading the pixels there. Saves a PNG output worker a copy of the largest picture.
std::uint8_t* png_pixels_place(PngEncoder& encoder, std::int32_t width, std::int32_t height);

// 24-bit RGB PNG (CannotCreate when the job has no encoder), rows top-down, each component widened
// from 5 to 8 bits by repeating its top bits, with an sBIT chunk of 5, 5, 5 so that the exact
// 15-bit colours can be recovered. Each row has the filter ("sub", "up" or "paeth") whose
// bytes look cheapest.
WriteResult write_png(PictureJob& job);

// Converts one row of `width` decoded pixels (high byte first) into blue, green, red bytes.
void bmp_convert_row(const std::uint8_t* pixels, std::int32_t width, std::uint8_t* bgr);

} // namespace zidura
