// The PNG writer: each row's pixels widened into RGB levels and filtered against the row above
// into one buffer, the buffer coded into a zlib stream by the program's own coder
// (png_deflate.h), and the few chunks around the stream written here.
#include <cstring>
#include <new>

#include "pictures/picture_write.h"
#include "pictures/pixels_sse2.h"
#include "pictures/png_chunks.h"
#include "pictures/png_deflate.h"
#include "platform/page_buffer.h"

namespace zidura {
namespace {

// A row of RGB levels of the widest picture, with its zero margins on both sides.
constexpr std::size_t kRowStride = kPngRowMargin + 3 * kMaxPixels + kPngRowMargin;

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

void widen_pixels(const std::uint8_t* pixels, std::int32_t first, std::int32_t width,
                  std::uint8_t* rgb) {
    for (std::int32_t x = first; x < width; ++x) {
        const Rgb here = widen_pixel(pixels + 2 * x);
        rgb[3 * x] = here.red;
        rgb[3 * x + 1] = here.green;
        rgb[3 * x + 2] = here.blue;
    }
}

#if defined(__SSE2__)
// The same, eight pixels at a time; returns how many pixels that was. One pixel at a time the
// conversion took about a fifth of a PNG run's processor time.
//
// Each pixel is swapped into a 16-bit lane and its three levels widened in lanes of their own;
// red and green then share a lane, low byte red, and blue has the low byte of another.
std::int32_t widen_groups_sse2(const std::uint8_t* pixels, std::int32_t width, std::uint8_t* rgb) {
    const __m128i five_bits = _mm_set1_epi16(0x1F);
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
        // A 16-byte store writes four bytes past the twelve; the next store, or the row's
        // margin, takes them.
        std::uint8_t* at = rgb + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                         pack_pixels3(_mm_unpacklo_epi16(red_green, blue)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 12),
                         pack_pixels3(_mm_unpackhi_epi16(red_green, blue)));
    }
    return x;
}
#endif

// One row of decoded pixels as RGB levels.
void widen_row(const std::uint8_t* pixels, std::int32_t width, std::uint8_t* rgb) {
    std::int32_t done = 0;
#if defined(__SSE2__)
    done = widen_groups_sse2(pixels, width, rgb);
#endif
    widen_pixels(pixels, done, width, rgb);
}

std::size_t filtered_size(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width));
}

// The image as PNG rows, each its filter type and then its filtered bytes; returns the size.
//
// The pixels may be at the end of `filtered` (png_pixels_place), where the rows written from
// the start overwrite only pixels already read: a row's pixels are all widened before its
// filtered bytes are stored, and its filtered bytes end where the next row's pixels begin at
// the earliest, (h - y - 1)(1 + 3w) >= 2w(h - y - 1) bytes before the buffer's end.
std::size_t filter_image(const PictureJob& job, PngEncoder& png) {
    const auto width = static_cast<std::size_t>(job.width);
    const std::size_t length = 3 * width;
    std::uint8_t* row = png.rows + kPngRowMargin;
    std::uint8_t* above = png.rows + kRowStride + kPngRowMargin;
    std::memset(above, 0, length); // the first row's "up" is "none"
    std::uint8_t* out = png.filtered;
    for (std::int32_t y = 0; y < job.height; ++y) {
        widen_row(job.image + 2 * static_cast<std::size_t>(y) * width, job.width, row);
        png.kernels->filter_row(row, above, length, out);
        out += 1 + length;
        std::uint8_t* done = above;
        above = row;
        row = done;
    }
    return static_cast<std::size_t>(out - png.filtered);
}

#if defined(__SSE2__)
// Whether the eight pixels at `pixels` each have the colour of the pixel before them, their
// flag bits aside.
bool same_as_left8(const std::uint8_t* pixels) {
    const __m128i colour = _mm_set1_epi16(static_cast<std::int16_t>(0xFF7F)); // high byte first
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels - 2));
    return _mm_movemask_epi8(
               _mm_cmpeq_epi16(_mm_and_si128(here, colour), _mm_and_si128(left, colour))) == 0xFFFF;
}
#endif

// The picture as rows of palette indices with the filter type "none" into `png.filtered`, and
// its colours in `png.palette` in the order they first appear; returns how many, or 0 when
// there are more than 256. The indices never reach the pixels (png_pixels_place): h(1 + w)
// bytes lie before them.
//
// Filters are of no use to indices, whose values say nothing of their colours' nearness;
// repeats of the index to the left and of rows above carry what a palette picture repeats.
int index_image(const PictureJob& job, PngEncoder& png) {
    const auto width = static_cast<std::size_t>(job.width);
    int colours = 0;
    std::uint8_t* out = png.filtered;
    std::uint8_t index = 0;
    for (std::int32_t y = 0; y < job.height; ++y) {
        const std::uint8_t* pixels = job.image + 2 * static_cast<std::size_t>(y) * width;
        *out++ = 0; // filter type "none"
        for (std::size_t x = 0; x < width; ++x) {
#if defined(__SSE2__)
            // Eight pixels that each repeat the one to their left have its index: in a drawn
            // picture most do.
            while (x > 0 && x + 8 <= width && same_as_left8(pixels + 2 * x)) {
                for (int i = 0; i < 8; ++i)
                    out[i] = index;
                out += 8;
                x += 8;
            }
            if (x == width) break;
#endif
            // Every other pixel is looked up, even one of its left neighbour's colour: a test
            // for that mispredicts at each change, and a dither changes at every pixel.
            const unsigned colour =
                static_cast<unsigned>((pixels[2 * x] & 0x7F) << 8 | pixels[2 * x + 1]);
            std::uint16_t slot = png.slots[colour];
            if (slot == 0) {
                if (colours == 256) {
                    colours = 257;
                    y = job.height;
                    break;
                }
                png.palette[colours] = static_cast<std::uint16_t>(colour);
                slot = static_cast<std::uint16_t>(++colours);
                png.slots[colour] = slot;
            }
            index = static_cast<std::uint8_t>(slot - 1);
            *out++ = index;
        }
    }
    for (int i = 0; i < colours && i < 256; ++i)
        png.slots[png.palette[i]] = 0;
    return colours <= 256 ? colours : 0;
}

} // namespace

PngEncoder* png_encoder_alloc() {
    auto* encoder = new (std::nothrow) PngEncoder{};
    if (encoder == nullptr) return nullptr;
    encoder->kernels = &png_kernels(png_best_path());
    encoder->front = page_buffer_alloc(kPngScanFront + kPngFilteredSize + kPngScanSlack, false);
    encoder->stream_size = png_deflate_bound(kPngFilteredSize);
    encoder->stream = page_buffer_alloc(encoder->stream_size, false);
    encoder->rows = page_buffer_alloc(2 * kRowStride, false);
    encoder->slots = new (std::nothrow) std::uint16_t[kPngColours]();
    encoder->repeats = new (std::nothrow) std::uint32_t[kPngKeptRepeats];
    if (encoder->front == nullptr || encoder->stream == nullptr || encoder->rows == nullptr ||
        encoder->slots == nullptr || encoder->repeats == nullptr) {
        png_encoder_free(encoder);
        return nullptr;
    }
    // Only the bytes that are read before anything is written there are zeroed, so that the
    // rest takes memory only as far as pictures use it: the scan's front and the rows' margins
    // in front of them.
    std::memset(encoder->front, 0, kPngScanFront);
    encoder->filtered = encoder->front + kPngScanFront;
    std::memset(encoder->rows, 0, kPngRowMargin);
    std::memset(encoder->rows + kRowStride, 0, kPngRowMargin);
    return encoder;
}

std::uint8_t* png_pixels_place(PngEncoder& encoder, std::int32_t width, std::int32_t height) {
    const std::size_t pixel_bytes =
        2 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return encoder.filtered + filtered_size(width, height) - pixel_bytes;
}

void png_encoder_free(PngEncoder* encoder) {
    if (encoder == nullptr) return;
    page_buffer_free(encoder->front);
    page_buffer_free(encoder->stream);
    page_buffer_free(encoder->rows);
    delete[] encoder->slots;
    delete[] encoder->repeats;
    delete encoder;
}

WriteResult write_png(PictureJob& job) {
    if (job.png == nullptr) return WriteResult::CannotCreate;
    PngEncoder& png = *job.png;
    const auto width = static_cast<std::size_t>(job.width);
    // A palette where the picture has few colours for its size: a third of the bytes to code,
    // and repeats of whole pixels at the nearest distance. Below three pixels a colour the
    // palette itself would cost more than it saves.
    int colours = index_image(job, png);
    if (static_cast<std::size_t>(colours) * 3 > width * static_cast<std::size_t>(job.height))
        colours = 0;
    std::size_t filtered = 0;
    PngRepeats repeats;
    if (colours > 0) {
        filtered = (1 + width) * static_cast<std::size_t>(job.height);
        repeats = png_repeats(1, 1 + width);
    } else {
        filtered = filter_image(job, png);
        repeats = png_repeats(3, 1 + 3 * width);
    }
    const std::size_t length =
        png_deflate(*png.kernels, png.filtered, filtered, repeats, png.repeats, png.stream);
    if (length == 0) return WriteResult::WriteFailed; // the coder's own check failed
    std::uint8_t palette[3 * 256];
    for (int i = 0; i < colours; ++i) {
        std::uint8_t pixel[2] = {static_cast<std::uint8_t>(png.palette[i] >> 8),
                                 static_cast<std::uint8_t>(png.palette[i] & 0xFF)};
        const Rgb rgb = widen_pixel(pixel);
        palette[3 * i] = rgb.red;
        palette[3 * i + 1] = rgb.green;
        palette[3 * i + 2] = rgb.blue;
    }
    png_put_header(job.out, static_cast<std::uint32_t>(job.width),
                   static_cast<std::uint32_t>(job.height), palette, colours);
    png_put_image(job.out, png.stream, length);
    return WriteResult::Ok;
}

} // namespace zidura
