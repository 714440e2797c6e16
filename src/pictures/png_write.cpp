// The PNG writer: the pixels converted and filtered into one buffer, compressed in one call by
// libdeflate, and the few chunks around the stream written here. libpng's streaming encoder
// cannot drive libdeflate, which made smaller streams than zlib in less time.
#include <libdeflate.h>
#include <new>

#include "pictures/picture_write.h"
#include "pictures/pixels_sse2.h"
#include "pictures/png_chunks.h"
#include "platform/page_buffer.h"

namespace zidura {
namespace {

// libdeflate's fastest level. On the benchmark disc its files were 9 per cent smaller than
// zlib's at level 3 through libpng; levels 2 to 4 took 10 to 13 per cent more processor time
// for files 1.5 to 7 per cent smaller, level 6 a third more for 12 per cent smaller.
constexpr int kCompressionLevel = 1;

// Every row is filtered with "sub", the difference from the pixel to the left. On smoothly
// shaded pictures that turns a gradient into short repeating differences; trying several
// filters per row or per picture would cost a pass over the image each.
constexpr std::uint8_t kFilterSub = 1;

struct Rgb {
    std::uint8_t red, green, blue;
};

std::uint8_t widen(unsigned five_bits) {
    return static_cast<std::uint8_t>(five_bits << 3 | five_bits >> 2);
}

// A decoded pixel (high byte first) as its widened red, green and blue.
Rgb widen_pixel(const std::uint8_t* pixel) {
    unsigned value = static_cast<unsigned>(pixel[0] << 8 | pixel[1]);
    return {widen(value & 0x1F),        // red, bits 4 to 0
            widen(value >> 5 & 0x1F),   // green, bits 9 to 5
            widen(value >> 10 & 0x1F)}; // blue, bits 14 to 10
}

// Filters the pixels from `first` to the end of the row, one at a time; `left` is the pixel
// before `first` (0, 0, 0 at the start of the row).
void filter_pixels(const std::uint8_t* pixels, std::int32_t first, std::int32_t width,
                   std::uint8_t* rgb, Rgb left) {
    for (std::int32_t x = first; x < width; ++x) {
        const Rgb here = widen_pixel(pixels + 2 * x);
        rgb[3 * x] = static_cast<std::uint8_t>(here.red - left.red);
        rgb[3 * x + 1] = static_cast<std::uint8_t>(here.green - left.green);
        rgb[3 * x + 2] = static_cast<std::uint8_t>(here.blue - left.blue);
        left = here;
    }
}

#if defined(__SSE2__)
// The same, eight pixels at a time; returns how many pixels that was and leaves the last of
// them in `left`. One pixel at a time the conversion took about a fifth of a PNG run's
// processor time.
//
// Each pixel is swapped into a 16-bit lane and its three levels widened in lanes of their own;
// red and green then share a lane, low byte red, and blue has the low byte of another. The
// pixels to the left are the same lanes moved up by one, the previous group's last pixel
// coming in at the bottom, and the differences are byte by byte, as the filter wraps them.
std::int32_t filter_groups_sse2(const std::uint8_t* pixels, std::int32_t width, std::uint8_t* rgb,
                                Rgb& left) {
    const __m128i five_bits = _mm_set1_epi16(0x1F);
    __m128i last_red_green = _mm_setzero_si128(); // the first pixel's left neighbour is 0
    __m128i last_blue = _mm_setzero_si128();
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 2 * x));
        v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        __m128i red = _mm_and_si128(v, five_bits);
        __m128i green = _mm_and_si128(_mm_srli_epi16(v, 5), five_bits);
        __m128i blue = _mm_and_si128(_mm_srli_epi16(v, 10), five_bits);
        red = _mm_or_si128(_mm_slli_epi16(red, 3), _mm_srli_epi16(red, 2));
        green = _mm_or_si128(_mm_slli_epi16(green, 3), _mm_srli_epi16(green, 2));
        blue = _mm_or_si128(_mm_slli_epi16(blue, 3), _mm_srli_epi16(blue, 2));
        const __m128i red_green = _mm_or_si128(red, _mm_slli_epi16(green, 8));
        const __m128i left_red_green =
            _mm_or_si128(_mm_slli_si128(red_green, 2), _mm_srli_si128(last_red_green, 14));
        const __m128i left_blue =
            _mm_or_si128(_mm_slli_si128(blue, 2), _mm_srli_si128(last_blue, 14));
        last_red_green = red_green;
        last_blue = blue;
        const __m128i rg = _mm_sub_epi8(red_green, left_red_green);
        const __m128i b = _mm_sub_epi8(blue, left_blue);
        // A 16-byte store writes four bytes past the twelve; the next store covers them. Near
        // the row's end the stores are of their exact size: the next row's first byte, or the
        // pixels still to be read when they are in the same buffer, may lie just past them.
        std::uint8_t* at = rgb + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), pack_pixels3(_mm_unpacklo_epi16(rg, b)));
        const __m128i upper = pack_pixels3(_mm_unpackhi_epi16(rg, b));
        if (x + 12 <= width) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12), upper);
        } else {
            store_pixels3(at + 12, upper);
        }
    }
    if (x > 0) {
        const unsigned red_green = static_cast<unsigned>(_mm_extract_epi16(last_red_green, 7));
        left = {static_cast<std::uint8_t>(red_green & 0xFF),
                static_cast<std::uint8_t>(red_green >> 8),
                static_cast<std::uint8_t>(_mm_extract_epi16(last_blue, 7))};
    }
    return x;
}
#endif

std::size_t filtered_size(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width));
}

// The image as PNG rows, each its filter type and then its filtered bytes; returns the size.
//
// The pixels may be at the end of `filtered` (png_pixels_place), where the rows written from
// the start overwrite only pixels already read: pixel x of row y lies (h - y)(1 + w) - 1 - x
// bytes past the place of its own filtered bytes, never less than w - x, and every pixel is
// read before its bytes are stored, and a group of eight before any of theirs.
std::size_t filter_image(const PictureJob& job, std::uint8_t* filtered) {
    const auto width = static_cast<std::size_t>(job.width);
    std::uint8_t* row = filtered;
    for (std::int32_t y = 0; y < job.height; ++y) {
        const std::uint8_t* pixels = job.image + 2 * static_cast<std::size_t>(y) * width;
        row[0] = kFilterSub;
        Rgb left{0, 0, 0};
        std::int32_t done = 0;
#if defined(__SSE2__)
        done = filter_groups_sse2(pixels, job.width, row + 1, left);
#endif
        filter_pixels(pixels, done, job.width, row + 1, left);
        row += 1 + 3 * width;
    }
    return static_cast<std::size_t>(row - filtered);
}

} // namespace

PngEncoder* png_encoder_alloc() {
    auto* encoder = new (std::nothrow) PngEncoder{};
    if (encoder == nullptr) return nullptr;
    encoder->compressor = libdeflate_alloc_compressor(kCompressionLevel);
    encoder->filtered = page_buffer_alloc(kPngFilteredSize, false);
    if (encoder->compressor != nullptr) {
        encoder->stream_size =
            libdeflate_zlib_compress_bound(encoder->compressor, kPngFilteredSize);
        encoder->stream = page_buffer_alloc(encoder->stream_size, false);
    }
    if (encoder->compressor == nullptr || encoder->filtered == nullptr ||
        encoder->stream == nullptr) {
        png_encoder_free(encoder);
        return nullptr;
    }
    return encoder;
}

std::uint8_t* png_pixels_place(PngEncoder& encoder, std::int32_t width, std::int32_t height) {
    const std::size_t pixel_bytes =
        2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return encoder.filtered + filtered_size(width, height) - pixel_bytes;
}

void png_encoder_free(PngEncoder* encoder) {
    if (encoder == nullptr) return;
    libdeflate_free_compressor(encoder->compressor);
    page_buffer_free(encoder->filtered);
    page_buffer_free(encoder->stream);
    delete encoder;
}

WriteResult write_png(PictureJob& job) {
    if (job.png == nullptr) return WriteResult::CannotCreate;
    PngEncoder& png = *job.png;
    const std::size_t filtered = filter_image(job, png.filtered);
    const std::size_t length = libdeflate_zlib_compress(png.compressor, png.filtered, filtered,
                                                        png.stream, png.stream_size);
    if (length == 0) return WriteResult::WriteFailed; // the bound says this cannot happen
    png_put_header(job.out, static_cast<std::uint32_t>(job.width),
                   static_cast<std::uint32_t>(job.height));
    png_put_image(job.out, png.stream, length);
    return WriteResult::Ok;
}

} // namespace zidura
