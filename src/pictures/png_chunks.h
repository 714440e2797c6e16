// The PNG file around a picture's zlib stream: the signature and the chunks, each a length, a
// four-letter type, its data and a CRC-32 of type and data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/output_file.h"

namespace zidura {

// The signature, then IHDR (8-bit RGB, or 8-bit palette indices when `colours` is 1 to 256; not
// interlaced), sBIT (5, 5, 5) and for a palette PLTE, `colours` red, green, blue triples.
void png_put_header(OutputFile& out, std::uint32_t width, std::uint32_t height,
                    const std::uint8_t* palette, int colours);

// One IDAT chunk holding `length` bytes of the zlib stream, then IEND.
void png_put_image(OutputFile& out, const std::uint8_t* stream, std::size_t length);

} // namespace zidura
