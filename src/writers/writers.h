// The output writers: one file per picture, in the format the run asked for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/state.h"

namespace zidura {

// Writes the picture in the image buffer in the run's format. False when the file could not be
// created or written; the message has then been printed and no file is left under its name.
bool write_picture(ConverterState& state, const char* prefix, std::uint32_t entry);

// ".BMP", ".PIC" or ".PNG": the extension of the run's files.
const char* format_extension(OutputFormat format);

// Uncompressed 24-bit BMP, rows bottom-up, each padded to a multiple of four bytes.
bool write_bmp(ConverterState& state, const char* prefix, std::uint32_t entry);

// 15-bit PIC. Leaves the image buffer in the PIC colour layout with every flag bit clear.
bool write_pic(ConverterState& state, const char* prefix, std::uint32_t entry);

#if defined(ZIDURA_HAVE_PNG)
// 24-bit RGB PNG, rows top-down, each component widened from 5 to 8 bits by repeating its top
// bits, with an sBIT chunk of 5, 5, 5 so that the exact 15-bit colours can be recovered.
bool write_png(ConverterState& state, const char* prefix, std::uint32_t entry);

// Converts one row of `width` decoded pixels (high byte first) into red, green, blue bytes.
void png_convert_row(const std::uint8_t* pixels, std::int32_t width, std::uint8_t* rgb);
#endif

inline void put_le16(std::uint8_t*& at, std::uint32_t value) {
    *at++ = static_cast<std::uint8_t>(value & 0xFF);
    *at++ = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

inline void put_le32(std::uint8_t*& at, std::uint32_t value) {
    put_le16(at, value & 0xFFFF);
    put_le16(at, value >> 16);
}

// Converts one row of `width` decoded pixels (high byte first) into blue, green, red bytes.
void bmp_convert_row(const std::uint8_t* pixels, std::int32_t width, std::uint8_t* bgr);

// Starts the output file `name` in the run's output folder; prints the create message on failure.
bool writer_begin(ConverterState& state, const char* name);
// Finishes it; prints the write message on failure.
bool writer_end(ConverterState& state);

} // namespace zidura
