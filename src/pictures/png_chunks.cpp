#include "pictures/png_chunks.h"

#include <libdeflate.h>

namespace zidura {
namespace {

void put_be32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16 & 0xFF);
    at[2] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
    at[3] = static_cast<std::uint8_t>(value & 0xFF);
}

// A chunk whose type and data are already together in `typed` (4 + `length` bytes).
void put_chunk(OutputFile& out, const std::uint8_t* typed, std::size_t length) {
    std::uint8_t field[4];
    put_be32(field, static_cast<std::uint32_t>(length));
    output_write(out, field, sizeof field);
    output_write(out, typed, 4 + length);
    put_be32(field, libdeflate_crc32(0, typed, 4 + length));
    output_write(out, field, sizeof field);
}

} // namespace

void png_put_header(OutputFile& out, std::uint32_t width, std::uint32_t height,
                    const std::uint8_t* palette, int colours) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    output_write(out, kSignature, sizeof kSignature);

    std::uint8_t ihdr[4 + 13] = {'I', 'H', 'D', 'R'};
    put_be32(ihdr + 4, width);
    put_be32(ihdr + 8, height);
    ihdr[12] = 8;                   // bit depth
    ihdr[13] = colours > 0 ? 3 : 2; // colour type: palette or RGB
    ihdr[14] = 0;                   // compression: deflate
    ihdr[15] = 0;                   // filter method: adaptive, one filter type per row
    ihdr[16] = 0;                   // interlace: none
    put_chunk(out, ihdr, 13);

    // Five significant bits in each channel: the top five bits give back the 15-bit colour.
    static constexpr std::uint8_t kSbit[4 + 3] = {'s', 'B', 'I', 'T', 5, 5, 5};
    put_chunk(out, kSbit, 3);

    if (colours > 0) {
        std::uint8_t plte[4 + 3 * 256] = {'P', 'L', 'T', 'E'};
        const auto length = 3 * static_cast<std::size_t>(colours);
        for (std::size_t i = 0; i < length; ++i)
            plte[4 + i] = palette[i];
        put_chunk(out, plte, length);
    }
}

void png_put_image(OutputFile& out, const std::uint8_t* stream, std::size_t length) {
    static constexpr std::uint8_t kIdat[4] = {'I', 'D', 'A', 'T'};
    std::uint8_t field[4];
    put_be32(field, static_cast<std::uint32_t>(length));
    output_write(out, field, sizeof field);
    output_write(out, kIdat, sizeof kIdat);
    output_write(out, stream, length);
    put_be32(field, libdeflate_crc32(libdeflate_crc32(0, kIdat, sizeof kIdat), stream, length));
    output_write(out, field, sizeof field);

    static constexpr std::uint8_t kIend[4] = {'I', 'E', 'N', 'D'};
    put_chunk(out, kIend, 0);
}

} // namespace zidura
