// Reading back the pictures an editor saved: PNG of every colour type and bit depth (through
// libpng) and BMP of every depth an editor writes, run-length coded or not (by hand), into 15-bit
// pixels.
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
    Unreadable,  // the file could not be read
    NotAPicture, // neither PNG nor BMP, a header no picture has, a pixel outside its palette
    Unsupported, // a kind of PNG or BMP not read here (JPEG inside a BMP, 2 bits a pixel, ...)
    Truncated,   // the file ends before its pixels do
    Damaged,     // data that fails its checks (a PNG's CRC or zlib stream, a BMP's runs)
    NotOpaque,   // a pixel with alpha below full
    TooLarge,    // more pixels than the caller's buffer holds
    NoMemory,    // working memory could not be had
    CannotOpen,  // the file could not be opened
    NotAFile,    // a FIFO, a device or a folder: never opened for reading
};

// Why a file was refused, in the few words its message gives after the name: "BMP of 2 bits",
// "palette index 9 outside its 4 colours", "permission denied". Empty where the outcome says all.
struct PictureWhy {
    char text[72];
};

// The readers' way of refusing a file: returns `result`, with the reason put into `why` (when
// there is one) as printf would.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
PictureRead
refuse(PictureWhy* why, PictureRead result, const char* format, ...);

// Reads the picture file at `path` (UTF-8), choosing the reader by its first bytes (the PNG
// signature, "BM"). Memory stays bounded whatever the file holds; what is not a regular file is
// not read, so that a FIFO of a picture's name cannot hold the run. A refused file's reason goes
// into `why` when it is given.
PictureRead read_picture_file(const char* path, std::uint16_t* pixels, std::size_t max_pixels,
                              std::int32_t& width, std::int32_t& height, PictureWhy* why = nullptr);

// The same from bytes in memory.
PictureRead read_picture(const std::uint8_t* bytes, std::size_t length, std::uint16_t* pixels,
                         std::size_t max_pixels, std::int32_t& width, std::int32_t& height,
                         PictureWhy* why = nullptr);

// A BMP file in memory: the OS/2 headers (12 and 64 bytes), BITMAPINFOHEADER or a later one
// (V4, V5); 1, 4 or 8 bits with a palette, run-length coded (RLE4, RLE8) or not, 16 or 32 bits
// in 5-5-5 or through bit-field masks, 24 bits; rows bottom-up or top-down.
PictureRead read_bmp(const std::uint8_t* bytes, std::size_t length, std::uint16_t* pixels,
                     std::size_t max_pixels, std::int32_t& width, std::int32_t& height,
                     PictureWhy* why = nullptr);

// A PNG file in memory.
PictureRead read_png(const std::uint8_t* bytes, std::size_t length, std::uint16_t* pixels,
                     std::size_t max_pixels, std::int32_t& width, std::int32_t& height,
                     PictureWhy* why = nullptr);

// Pixel of 8-bit components, each to its top five bits.
inline std::uint16_t narrow_rgb(unsigned red, unsigned green, unsigned blue) {
    return static_cast<std::uint16_t>((blue >> 3) << 10 | (green >> 3) << 5 | red >> 3);
}

} // namespace zidura
