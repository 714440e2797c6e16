// The BMP reader in two steps, so that a file can be read header first and then only as far as
// its rows go: the headers and palette from the file's start, then the rows from their offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pictures/picture_read.h"

namespace zidura {

// What the headers say about a file's rows.
struct BmpLayout {
    std::int32_t width;
    std::int32_t height; // positive
    bool top_down;       // a negative height in the file: row 0 first
    std::uint32_t bits_per_pixel;
    std::uint32_t compression; // none, or the run-length codes RLE8 and RLE4
    std::uint32_t offset;      // of the first row, from the file's start
    std::uint64_t stride;      // bytes a row, padded to a multiple of four
    int shift[3], bits[3];     // 16 and 32 bits a pixel: red, green and blue fields
    bool alpha;                // 16 and 32 bits a pixel: an alpha field, which must be full
    std::uint32_t alpha_mask;
    std::uint32_t palette_size; // 1, 4 and 8 bits a pixel: entries in the palette
    std::uint16_t palette[256]; // as 15-bit pixels
};

// Headers bytes at least, or 2048 (every header and the largest palette), of the file's start.
inline constexpr std::size_t kBmpHeadSize = 2048;

// Checks the headers (and the palette) in the first `length` bytes of a file.
PictureRead bmp_layout(const std::uint8_t* head, std::size_t length, std::size_t max_pixels,
                       BmpLayout& layout, PictureWhy* why);

// Bytes of rows the layout needs from its offset on; for run-length codes, the most any picture
// of its size may take.
std::uint64_t bmp_rows_size(const BmpLayout& layout);

// Reads the rows, `length` bytes from the layout's offset, into width x height pixels.
PictureRead bmp_rows(const BmpLayout& layout, const std::uint8_t* rows, std::size_t length,
                     std::uint16_t* pixels, PictureWhy* why);

} // namespace zidura
