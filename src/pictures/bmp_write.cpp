#include "pictures/picture_write.h"

#include "pictures/pixels_sse2.h"

namespace zidura {
namespace {

void convert_pixels(const std::uint8_t* pixels, std::int32_t count, std::uint8_t* bgr) {
    for (std::int32_t x = 0; x < count; ++x) {
        unsigned pixel = static_cast<unsigned>(pixels[0] << 8 | pixels[1]);
        bgr[0] = static_cast<std::uint8_t>((pixel & 0x7C00) >> 7); // blue, bits 14 to 10
        bgr[1] = static_cast<std::uint8_t>((pixel & 0x03E0) >> 2); // green, bits 9 to 5
        bgr[2] = static_cast<std::uint8_t>((pixel & 0x001F) << 3); // red, bits 4 to 0
        pixels += 2;
        bgr += 3;
    }
}

#if defined(__SSE2__)
// The same conversion, eight pixels at a time, in the SSE2 registers that every x86-64
// processor has. One pixel at a time, converting a picture took longer than the kernel needs
// to store the file; this is about six times faster.
//
// A 16-byte load puts each pixel in a 16-bit lane with its high byte (0, blue, top two bits of
// green) in the lane's low half and its low byte (rest of green, red) in the high half. The
// masks and shifts below move blue and green into one lane, low byte blue and high byte green,
// and red into the low byte of another; interleaving the two gives blue, green, red, 0 for
// each pixel, and dropping every fourth byte leaves the 24-bit pixels.

// Converts the row's whole groups of eight pixels and returns how many pixels that was.
std::int32_t convert_groups_sse2(const std::uint8_t* pixels, std::int32_t width,
                                 std::uint8_t* bgr) {
    const __m128i blue = _mm_set1_epi16(0x007C);       // bits 14 to 10 of the pixel
    const __m128i green_high = _mm_set1_epi16(0x0003); // bits 9 and 8
    const __m128i green_low = _mm_set1_epi16(static_cast<short>(0xE000)); // bits 7 to 5
    const __m128i red = _mm_set1_epi16(0x1F00);                           // bits 4 to 0
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 2 * x));
        __m128i b = _mm_slli_epi16(_mm_and_si128(v, blue), 1);
        __m128i g = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, green_high), 14),
                                 _mm_srli_epi16(_mm_and_si128(v, green_low), 2));
        __m128i bg = _mm_or_si128(b, g);
        __m128i r = _mm_srli_epi16(_mm_and_si128(v, red), 5);
        // A 16-byte store writes four bytes past the twelve; the next store covers them, so
        // only the row's last bytes need stores of their exact size.
        std::uint8_t* at = bgr + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), pack_pixels3(_mm_unpacklo_epi16(bg, r)));
        __m128i upper = pack_pixels3(_mm_unpackhi_epi16(bg, r));
        if (x + 10 <= width) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), upper);
        } else {
            store_pixels3(at + 12, upper);
        }
    }
    return x;
}
#endif

} // namespace

void bmp_convert_row(const std::uint8_t* pixels, std::int32_t width, std::uint8_t* bgr) {
    std::int32_t done = 0;
#if defined(__SSE2__)
    done = convert_groups_sse2(pixels, width, bgr);
#endif
    convert_pixels(pixels + 2 * done, width - done, bgr + 3 * done);
}

WriteResult write_bmp(PictureJob& job) {
    const std::int32_t width = job.width;
    const std::int32_t height = job.height;
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(width);
    const std::size_t pad = (4 - row_bytes % 4) % 4;
    const std::size_t row_size = row_bytes + pad;

    std::uint8_t header[kBmpHeaderSize];
    std::uint8_t* at = header;
    *at++ = 'B';
    *at++ = 'M';
    put_le32(at, static_cast<std::uint32_t>(kBmpHeaderSize + row_size * height)); // file size
    put_le32(at, 0);                                                              // reserved
    put_le32(at, static_cast<std::uint32_t>(kBmpHeaderSize)); // offset of the pixel data
    put_le32(at, 40);                                         // size of the information header
    put_le32(at, static_cast<std::uint32_t>(width));          // width
    put_le32(at, static_cast<std::uint32_t>(height));         // height, positive: rows bottom-up
    put_le16(at, 1);                                          // planes
    put_le16(at, 24);                                         // bits per pixel
    put_le32(at, 0);                                          // no compression
    put_le32(at, 0);                                          // image size, left open
    put_le32(at, 0);                                          // horizontal resolution
    put_le32(at, 0);                                          // vertical resolution
    put_le32(at, 0);                                          // colours used
    put_le32(at, 0);                                          // important colours
    output_write(job.out, header, sizeof header);

    // A row is at most 3 x 32767 + 3 bytes, well inside the output buffer.
    for (std::int32_t y = height - 1; y >= 0; --y) {
        std::uint8_t* row = output_reserve(job.out, row_size);
        bmp_convert_row(job.image + 2 * static_cast<std::size_t>(y) * width, width, row);
        for (std::size_t i = row_bytes; i < row_size; ++i)
            row[i] = 0;
        output_advance(job.out, row_size);
    }
    return WriteResult::Ok;
}

} // namespace zidura
