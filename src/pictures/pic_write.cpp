#include "pictures/pic.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zidura {
namespace {

constexpr char kPicMagic[] = "PIC/MM/XSS:"; // the header text, without its terminator
constexpr std::uint8_t kHeaderTextEnd = 0x1A;
constexpr std::uint16_t kPicColourDepth = 15; // bits per pixel
constexpr std::uint16_t kFlag = 0x0001;       // change point not yet coded

inline std::uint16_t pixel_at(const std::uint8_t* image, std::size_t index) {
    return static_cast<std::uint16_t>(image[2 * index] << 8 | image[2 * index + 1]);
}

#if defined(__SSE2__)
// Eight pixels at a time in the SSE2 registers that every x86-64 processor has; the passes over
// every pixel take most of the time of a picture with few change points. A 16-bit lane of a
// load holds a pixel with its bytes the wrong way round (x86 is little-endian).
constexpr std::size_t kMarkGroup = 8; // pixels

inline __m128i swap_bytes(__m128i lanes) {
    return _mm_or_si128(_mm_slli_epi16(lanes, 8), _mm_srli_epi16(lanes, 8));
}

// pic_colour in every lane of pixel values.
inline __m128i pic_colours(__m128i values) {
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x03FF)), 6),
                        _mm_srli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x7C00)), 9));
}

// Converts and flags the group at `at`, whose predecessor is still as decoded.
inline void mark_group(std::uint8_t* at) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 2));
    // 0x7FFF with its bytes the wrong way round: the colour bits, as loaded.
    const __m128i colour_bits = _mm_set1_epi16(static_cast<short>(0xFF7F));
    const __m128i same = _mm_cmpeq_epi16(_mm_and_si128(_mm_xor_si128(here, before), colour_bits),
                                         _mm_setzero_si128());
    const __m128i changed = _mm_andnot_si128(same, _mm_set1_epi16(kFlag));
    const __m128i colours = pic_colours(swap_bytes(here));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), swap_bytes(_mm_or_si128(colours, changed)));
}

// The first flagged pixel from `i` on, or `total` when none is.
inline std::size_t next_flagged(const std::uint8_t* image, std::size_t i, std::size_t total) {
    // The flag is bit 0 of each pixel's second byte: the odd bytes of a load.
    const __m128i flags = _mm_set1_epi16(static_cast<short>(kFlag << 8));
    for (; i + 8 <= total; i += 8) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(image + 2 * i));
        const unsigned set = static_cast<unsigned>(_mm_movemask_epi8(
                                 _mm_cmpeq_epi8(_mm_and_si128(pixels, flags), flags))) &
                             0xAAAA;
        if (set != 0) return i + static_cast<std::size_t>(std::countr_zero(set)) / 2;
    }
    while (i < total && (image[2 * i + 1] & kFlag) == 0)
        ++i;
    return i;
}
#else
// Four pixels as they lie in memory, and the flag bits of four pixels loaded the same way, so
// that one test finds whether any of the four is flagged whatever the machine's byte order.
inline std::uint64_t load_four(const std::uint8_t* pixels) {
    std::uint64_t word;
    std::memcpy(&word, pixels, sizeof word);
    return word;
}

inline std::uint64_t four_flags() {
    static constexpr std::uint8_t kLowBytes[8] = {0, kFlag, 0, kFlag, 0, kFlag, 0, kFlag};
    return load_four(kLowBytes);
}

// Four pixels as the 16-bit lanes of a word, each lane a pixel's value. A plain load on a
// little-endian machine has each lane's two bytes the wrong way round; swapping them inside the
// lanes puts that right, and swapping again before the store undoes it. Which lane holds which
// of the four pixels differs between byte orders, but every step below works lane by lane.
static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);

inline std::uint64_t swap_lane_bytes(std::uint64_t word) {
    return (word & 0x00FF00FF00FF00FF) << 8 | (word >> 8 & 0x00FF00FF00FF00FF);
}

inline std::uint64_t load_values(const std::uint8_t* pixels) {
    const std::uint64_t word = load_four(pixels);
    if constexpr (std::endian::native == std::endian::little) return swap_lane_bytes(word);
    return word;
}

inline void store_values(std::uint8_t* pixels, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) word = swap_lane_bytes(word);
    std::memcpy(pixels, &word, sizeof word);
}

constexpr std::uint64_t lanes(std::uint16_t value) {
    return std::uint64_t{0x0001000100010001} * value;
}

// pic_colour in every lane.
inline std::uint64_t pic_colours(std::uint64_t values) {
    return (values & lanes(0x03FF)) << 6 | (values & lanes(0x7C00)) >> 9;
}

constexpr std::size_t kMarkGroup = 4; // pixels

// Converts and flags the group at `at`, whose predecessor is still as decoded.
inline void mark_group(std::uint8_t* at) {
    const std::uint64_t pixels_here = load_values(at);
    const std::uint64_t pixels_before = load_values(at - 2); // one pixel earlier
    const std::uint64_t differ = ((pixels_here ^ pixels_before) & lanes(0x7FFF)) + lanes(0x7FFF);
    store_values(at, pic_colours(pixels_here) | (differ & lanes(0x8000)) >> 15);
}

// The first flagged pixel from `i` on, or `total` when none is.
inline std::size_t next_flagged(const std::uint8_t* image, std::size_t i, std::size_t total) {
    const std::uint64_t flags = four_flags();
    while (i + 4 <= total && (load_four(image + 2 * i) & flags) == 0)
        i += 4;
    while (i < total && (image[2 * i + 1] & kFlag) == 0)
        ++i;
    return i;
}
#endif

// Converts and flags pixel `i`, whose predecessor is still as decoded.
inline void mark_one(std::uint8_t* image, std::size_t i) {
    const std::uint16_t value = pixel_at(image, i);
    const std::uint16_t before = i == 0 ? 0 : pixel_at(image, i - 1);
    const unsigned changed = ((value ^ before) & 0x7FFF) != 0 ? kFlag : 0;
    std::uint8_t* at = image + 2 * i;
    put_be16(at, pic_colour(value) | changed);
}

std::size_t pixel_count(const PictureJob& job) {
    return static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height);
}

// A step of a chain from one row to the next, in the order the candidates are tried: straight
// down first, then one column left, one right, two left, two right.
struct ChainStep {
    int offset; // column relative to the chained point in the row above
    unsigned bits;
    std::uint32_t code;
};

constexpr ChainStep kChainSteps[] = {
    {0, 2, 0b10}, {-1, 2, 0b01}, {+1, 2, 0b11}, {-2, 4, 0b0010}, {+2, 4, 0b0011},
};

} // namespace

void cache_init(PicColorCache& cache) {
    for (int i = 0; i < kPicCacheSlots; ++i) {
        cache.colours[i] = 0;
        cache.previous[i] = static_cast<std::uint8_t>((i + kPicCacheSlots - 1) % kPicCacheSlots);
        cache.next[i] = static_cast<std::uint8_t>((i + 1) % kPicCacheSlots);
    }
    cache.cursor = 0;
    for (std::uint64_t& word : cache.black)
        word = ~std::uint64_t{0};
    // Any slot will do: a colour not yet entered is not held by the slot its entry names.
    std::memset(cache.entered, 0, sizeof cache.entered);
}

namespace {

// cache_lookup, cache_touch and put_color, and below follow_chain, as write_pic calls them:
// inline there, so that the bit writer's state can stay in registers from one code to the next
// instead of going through memory at every call, which took a good part of the time of a
// picture with many change points.

inline int find_slot(const PicColorCache& cache, std::uint16_t colour) {
    if (colour == 0) {
        for (int w = 0; w < kPicCacheSlots / 64; ++w)
            if (cache.black[w] != 0) return 64 * w + std::countr_zero(cache.black[w]);
        return kPicCacheSlots;
    }
    const int slot = cache.entered[colour >> 1];
    return cache.colours[slot] == colour ? slot : kPicCacheSlots;
}

inline void touch_ring(PicColorCache& cache, int slot, std::uint16_t colour) {
    if (slot == kPicCacheSlots) {
        // The oldest slot takes the colour and becomes the newest: the ring stays as it is.
        const std::uint8_t oldest = cache.next[cache.cursor];
        const std::uint64_t bit = std::uint64_t{1} << (oldest % 64);
        if (cache.colours[oldest] == 0) cache.black[oldest / 64] &= ~bit;
        cache.colours[oldest] = colour;
        if (colour == 0) {
            cache.black[oldest / 64] |= bit;
        } else {
            cache.entered[colour >> 1] = oldest;
        }
        cache.cursor = oldest;
        return;
    }
    if (slot == cache.cursor) return;
    const auto s = static_cast<std::uint8_t>(slot);
    const std::uint8_t before = cache.previous[s];
    const std::uint8_t after = cache.next[s];
    cache.next[before] = after;
    cache.previous[after] = before;
    // The cursor's next is read after the unlinking: when the slot was the oldest, it goes
    // straight back where it was.
    const std::uint8_t oldest = cache.next[cache.cursor];
    cache.previous[oldest] = s;
    cache.next[s] = oldest;
    cache.next[cache.cursor] = s;
    cache.previous[s] = cache.cursor;
    cache.cursor = s;
}

inline void code_colour(PictureJob& job, PicColorCache& cache, std::uint16_t colour) {
    const int slot = find_slot(cache, colour);
    touch_ring(cache, slot, colour);
    if (slot < kPicCacheSlots) {
        put_bits(job, 8, 128 + slot);
    } else {
        put_bits(job, 16, colour >> 1);
    }
}

} // namespace

int cache_lookup(const PicColorCache& cache, std::uint16_t colour) {
    return find_slot(cache, colour);
}

void cache_touch(PicColorCache& cache, int slot, std::uint16_t colour) {
    touch_ring(cache, slot, colour);
}

void put_color(PictureJob& job, PicColorCache& cache, std::uint16_t colour) {
    code_colour(job, cache, colour);
}

void convert_to_pic_colours(std::uint8_t* image, std::size_t pixels) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + kMarkGroup <= pixels; i += kMarkGroup) {
        auto* at = reinterpret_cast<__m128i*>(image + 2 * i);
        _mm_storeu_si128(at, swap_bytes(pic_colours(swap_bytes(_mm_loadu_si128(at)))));
    }
#endif
    for (; i < pixels; ++i) {
        std::uint8_t* at = image + 2 * i;
        put_be16(at, pic_colour(pixel_at(image, i)));
    }
}

void convert_to_pic_colours_copying(std::uint8_t* image, std::uint8_t* copy, std::size_t pixels) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + kMarkGroup <= pixels; i += kMarkGroup) {
        auto* at = reinterpret_cast<__m128i*>(image + 2 * i);
        const __m128i loaded = _mm_load_si128(at);
        _mm_stream_si128(reinterpret_cast<__m128i*>(copy + 2 * i), loaded);
        _mm_store_si128(at, swap_bytes(pic_colours(swap_bytes(loaded))));
    }
#endif
    std::memcpy(copy + 2 * i, image + 2 * i, 2 * (pixels - i));
    for (; i < pixels; ++i) {
        std::uint8_t* at = image + 2 * i;
        put_be16(at, pic_colour(pixel_at(image, i)));
    }
#if defined(__SSE2__)
    // The streamed bytes are seen by the thread that reads `copy` once they are all stored.
    _mm_sfence();
#endif
}

void mark_change_points(PictureJob& job) {
    // Each pixel is compared with the one before it as decoded: pic_colour keeps all 15 colour
    // bits, so two pixels differ in PIC colour exactly when they differ in those bits. The walk
    // goes from the last pixel to the first, so the pixel before is still as decoded when it is
    // read, and takes a group of pixels at a time between a few single ones at either end.
    std::uint8_t* image = job.image;
    const std::size_t pixels = pixel_count(job);
    const std::size_t groups = pixels / kMarkGroup;
    const std::size_t head = pixels < kMarkGroup ? pixels : kMarkGroup;
    const std::size_t tail = kMarkGroup * groups > head ? kMarkGroup * groups : head;
    for (std::size_t i = pixels; i-- > tail;)
        mark_one(image, i);
    for (std::size_t g = groups; g-- > 1;)
        mark_group(image + 2 * kMarkGroup * g);
    for (std::size_t i = head; i-- > 0;)
        mark_one(image, i);
}

namespace {

inline void code_chain(PictureJob& job, std::int32_t x, std::int32_t y, std::uint16_t point) {
    const std::int32_t width = job.width;
    const std::uint8_t* const end = job.image + 2 * pixel_count(job);
    // Pixels are compared as two bytes loaded together, with the point's bytes loaded the same
    // way: the full value, flag included, whatever the machine's byte order.
    const std::uint8_t point_bytes[2] = {static_cast<std::uint8_t>(point >> 8),
                                         static_cast<std::uint8_t>(point & 0xFF)};
    std::uint16_t wanted;
    std::memcpy(&wanted, point_bytes, sizeof wanted);
    // The codes gather here and go to the bit stream a few at a time.
    std::uint32_t codes = 0;
    unsigned count = 0;
    std::int32_t column = x;
    for (std::uint8_t* row = job.image + 2 * (static_cast<std::size_t>(y) + 1) * width; row < end;
         row += 2 * static_cast<std::size_t>(width)) {
        const auto is_point = [&](std::int32_t c) {
            std::uint16_t bytes;
            std::memcpy(&bytes, row + 2 * c, sizeof bytes);
            return bytes == wanted;
        };
        const ChainStep* step = nullptr;
        if (is_point(column)) {
            step = &kChainSteps[0];
        } else if (column >= 1 && is_point(column - 1)) {
            step = &kChainSteps[1];
        } else if (column + 1 < width && is_point(column + 1)) {
            step = &kChainSteps[2];
        } else if (column >= 2 && is_point(column - 2)) {
            step = &kChainSteps[3];
        } else if (column + 2 < width && is_point(column + 2)) {
            step = &kChainSteps[4];
        } else {
            break;
        }
        column += step->offset;
        row[2 * column + 1] &= ~kFlag & 0xFF;
        if (count == 0) {
            codes = 1; // the chain is not empty
            count = 1;
        } else if (count > 31 - 4) {
            put_bits(job, count, static_cast<std::int32_t>(codes));
            codes = 0;
            count = 0;
        }
        codes = codes << step->bits | step->code;
        count += step->bits;
    }
    if (count == 0) {
        put_bits(job, 1, 0); // no chain
        return;
    }
    put_bits(job, count, static_cast<std::int32_t>(codes));
    put_bits(job, 3, 0); // its end
}

} // namespace

void follow_chain(PictureJob& job, std::int32_t x, std::int32_t y, std::uint16_t point) {
    code_chain(job, x, y, point);
}

WriteResult write_pic(PictureJob& job) {
    job.bits = PicBitWriter{};
    PicColorCache cache;
    cache_init(cache);

    const std::int32_t width = job.width;
    const std::int32_t height = job.height;

    std::uint8_t header[kPicHeaderSize];
    std::uint8_t* at = header;
    std::memcpy(at, kPicMagic, sizeof kPicMagic - 1); // header text
    at += sizeof kPicMagic - 1;
    *at++ = kHeaderTextEnd;                           // end of the header text
    *at++ = 0;                                        // end of the dummy area
    *at++ = 0;                                        // reserved
    *at++ = 0;                                        // machine type
    put_be16(at, kPicColourDepth);                    // bits per pixel
    put_be16(at, static_cast<std::uint32_t>(width));  // width
    put_be16(at, static_cast<std::uint32_t>(height)); // height
    output_write(job.out, header, sizeof header);

    mark_change_points(job); // converts the pixels as well

    // Lengths run across row ends: each counts the pixels after the last point up to this one,
    // this one included. The first counts from before pixel 0, so a leading black run is free.
    std::uint8_t* image = job.image;
    const std::size_t total = pixel_count(job);
    std::size_t counted = 0; // pixels covered by the lengths so far
    const auto row_size = static_cast<std::size_t>(width);
    std::size_t row_start = 0;
    std::int32_t y = 0;
    for (std::size_t i = 0;; ++i) {
        i = next_flagged(image, i, total);
        if (i == total) break;
        for (; i - row_start >= row_size; row_start += row_size)
            ++y;
        const auto x = static_cast<std::int32_t>(i - row_start);
        const std::uint16_t point = pixel_at(image, i);
        put_length(job, static_cast<std::uint32_t>(i + 1 - counted));
        code_colour(job, cache, static_cast<std::uint16_t>(point & ~kFlag));
        code_chain(job, x, y, point);
        image[2 * i + 1] &= ~kFlag & 0xFF;
        counted = i + 1;
    }
    put_length(job, static_cast<std::uint32_t>(total - counted + 1));
    put_bits(job, 8, 0);
    flush_bits(job);
    return WriteResult::Ok;
}

} // namespace zidura
