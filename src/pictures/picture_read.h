// Reading back the pictures an editor saved: PNG of every colour type and bit depth (through
// libpng) and BMP of 24 and 32 bits or with an 8-bit palette (by hand), into 15-bit pixels.
//
// Each component keeps its top five bits, the exact inverse of the writers' widening, so a file
// the BMP or PNG writer made reads back to the pixels it was made from. A pixel comes out as
// decoded pixels are laid out: blue in bits 14 to 10, green 9 to 5, red 4 to 0, bit 15 zero,
// one std::uint16_t per pixel in raster order, row 0 at the top.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zidura {

enum class PictureRead : std::uint8_t {
    Ok,
    Unreadable,  // the file could not be opened or read
    NotAPicture, // neither PNG nor BMP, or a header no picture has
    Unsupported, // a kind of PNG or BMP not read here (compressed BMP, 16-bit BMP, ...)
    Truncated,   // the file ends before its pixels do
    Damaged,     // a PNG whose data fails its checks (CRC, zlib stream)
    NotOpaque,   // a pixel with alpha below full
    TooLarge,    // more pixels than the caller's buffer holds
    NoMemory,    // working memory could not be had
};

// A few words for a message: "not a PNG or BMP picture", "truncated", ...
const char* picture_read_reason(PictureRead result);

// Reads the picture file at `path` (UTF-8), choosing the reader by its first bytes (the PNG
// signature, "BM"). Memory stays bounded whatever the file holds.
PictureRead read_picture_file(const char* path, std::uint16_t* pixels, std::size_t max_pixels,
                              std::int32_t& width, std::int32_t& height);

// The same from bytes in memory.
PictureRead read_picture(const std::uint8_t* bytes, std::size_t length, std::uint16_t* pixels,
                         std::size_t max_pixels, std::int32_t& width, std::int32_t& height);

// A BMP file in memory: BITMAPINFOHEADER or a later one (V4, V5), 24 or 32 bits uncompressed
// or 32 bits with bit-field masks, or 8 bits with a palette; rows bottom-up or top-down.
PictureRead read_bmp(const std::uint8_t* bytes, std::size_t length, std::uint16_t* pixels,
                     std::size_t max_pixels, std::int32_t& width, std::int32_t& height);

// A PNG file in memory.
PictureRead read_png(const std::uint8_t* bytes, std::size_t length, std::uint16_t* pixels,
                     std::size_t max_pixels, std::int32_t& width, std::int32_t& height);

// Pixel of 8-bit components, each to its top five bits.
inline std::uint16_t narrow_rgb(unsigned red, unsigned green, unsigned blue) {
    return static_cast<std::uint16_t>((blue >> 3) << 10 | (green >> 3) << 5 | red >> 3);
}

} // namespace zidura
