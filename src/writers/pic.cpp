#include "writers/pic.h"

#include <bit>
#include <cstring>

#include "common/output_name.h"

namespace zidura {
namespace {

constexpr char kPicMagic[] = "PIC/MM/XSS:"; // the header text, without its terminator
constexpr std::uint8_t kHeaderTextEnd = 0x1A;
constexpr std::uint16_t kPicColourDepth = 15; // bits per pixel
constexpr std::uint16_t kFlag = 0x0001;       // change point not yet coded

constexpr std::uint64_t kLaneOnes = 0x0001000100010001; // 1 in each 16-bit lane
constexpr std::uint64_t kLaneHighs = 0x8000800080008000;

inline std::uint16_t pixel_at(const std::uint8_t* image, std::size_t index) {
    return static_cast<std::uint16_t>(image[2 * index] << 8 | image[2 * index + 1]);
}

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

std::size_t pixel_count(const ConverterState& state) {
    return static_cast<std::size_t>(state.width) * static_cast<std::size_t>(state.height);
}

// A step of a chain from one row to the next, in the order the candidates are tried: straight
// down first, then one column left, one right, two left, two right.
struct ChainStep {
    int offset; // column relative to the chained point in the row above
    unsigned bits;
    std::int32_t code;
};

constexpr ChainStep kChainSteps[] = {
    {0, 2, 0b10}, {-1, 2, 0b01}, {+1, 2, 0b11}, {-2, 4, 0b0010}, {+2, 4, 0b0011},
};

} // namespace

void put_length(ConverterState& state, std::uint32_t length) {
    const unsigned k = static_cast<unsigned>(std::bit_width(length + 1)) - 1;
    const std::uint32_t offset = length + 1 - (1u << k);
    const std::uint32_t prefix = (1u << k) - 2; // k - 1 ones and a zero
    if (2 * k <= 31) {
        // The same bits as two calls, for the short lengths that make up most of a file.
        put_bits(state, 2 * k, static_cast<std::int32_t>(prefix << k | offset));
        return;
    }
    put_bits(state, k, static_cast<std::int32_t>(prefix));
    put_bits(state, k, static_cast<std::int32_t>(offset));
}

void cache_init(PicColorCache& cache) {
    for (std::uint64_t& word : cache.colours)
        word = 0;
    for (int i = 0; i < kPicCacheSlots; ++i) {
        cache.previous[i] = static_cast<std::uint8_t>((i + kPicCacheSlots - 1) % kPicCacheSlots);
        cache.next[i] = static_cast<std::uint8_t>((i + 1) % kPicCacheSlots);
    }
    cache.cursor = 0;
}

int cache_lookup(const PicColorCache& cache, std::uint16_t colour) {
    const std::uint64_t wanted = kLaneOnes * colour;
    for (int w = 0; w < kPicCacheSlots / 4; ++w) {
        // A lane of `diff` is zero where the slot matches. Subtracting 1 from every lane sets
        // the high bit of a zero lane; a borrow runs upward only out of a zero lane, so the
        // lowest lane flagged is always the lowest match, whatever the lanes above it show.
        const std::uint64_t diff = cache.colours[w] ^ wanted;
        const std::uint64_t zero_lanes = (diff - kLaneOnes) & ~diff & kLaneHighs;
        if (zero_lanes != 0) return 4 * w + std::countr_zero(zero_lanes) / 16;
    }
    return kPicCacheSlots;
}

void cache_touch(PicColorCache& cache, int slot, std::uint16_t colour) {
    if (slot == kPicCacheSlots) {
        // The oldest slot takes the colour and becomes the newest: the ring stays as it is.
        const int oldest = cache.next[cache.cursor];
        const int shift = 16 * (oldest % 4);
        std::uint64_t& word = cache.colours[oldest / 4];
        word = (word & ~(std::uint64_t{0xFFFF} << shift)) | std::uint64_t{colour} << shift;
        cache.cursor = static_cast<std::uint8_t>(oldest);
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

void put_color(ConverterState& state, PicColorCache& cache, std::uint16_t colour) {
    const int slot = cache_lookup(cache, colour);
    cache_touch(cache, slot, colour);
    if (slot < kPicCacheSlots) {
        put_bits(state, 8, 128 + slot);
    } else {
        put_bits(state, 16, colour >> 1);
    }
}

void convert_to_pic_colours(ConverterState& state) {
    std::uint8_t* p = state.image;
    const std::size_t pixels = pixel_count(state);
    for (std::size_t i = 0; i < pixels; ++i, p += 2) {
        const std::uint16_t colour = pic_colour(static_cast<std::uint16_t>(p[0] << 8 | p[1]));
        std::uint8_t* at = p;
        put_be16(at, colour);
    }
}

void mark_change_points(ConverterState& state) {
    std::uint8_t* p = state.image;
    const std::size_t pixels = pixel_count(state);
    unsigned previous = 0;
    for (std::size_t i = 0; i < pixels; ++i, p += 2) {
        const unsigned colour = (p[0] << 8 | p[1]) & ~unsigned{kFlag} & 0xFFFF;
        if (colour != previous) p[1] |= kFlag;
        previous = colour;
    }
}

void follow_chain(ConverterState& state, std::int32_t x, std::int32_t y, std::uint16_t point) {
    const std::int32_t width = state.width;
    const std::uint8_t* const end = state.image + 2 * pixel_count(state);
    const auto high = static_cast<std::uint8_t>(point >> 8);
    const auto low = static_cast<std::uint8_t>(point & 0xFF); // holds the flag: tested first
    std::int32_t column = x;
    bool empty = true;
    for (std::uint8_t* row = state.image + 2 * (static_cast<std::size_t>(y) + 1) * width; row < end;
         row += 2 * static_cast<std::size_t>(width)) {
        const auto is_point = [&](std::int32_t c) {
            return row[2 * c + 1] == low && row[2 * c] == high;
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
        if (empty) put_bits(state, 1, 1);
        put_bits(state, step->bits, step->code);
        empty = false;
    }
    if (empty) {
        put_bits(state, 1, 0);
    } else {
        put_bits(state, 3, 0);
    }
}

bool write_pic(ConverterState& state, const char* prefix, std::uint32_t entry) {
    convert_to_pic_colours(state);

    char name[kOutputNameSize];
    output_name(name, prefix, entry, ".PIC");
    if (!writer_begin(state, name)) return false;

    state.bits = PicBitWriter{};
    PicColorCache cache;
    cache_init(cache);

    const std::int32_t width = state.width;
    const std::int32_t height = state.height;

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
    output_write(state.out, header, sizeof header);

    mark_change_points(state);

    // Lengths run across row ends: each counts the pixels after the last point up to this one,
    // this one included. The first counts from before pixel 0, so a leading black run is free.
    std::uint8_t* image = state.image;
    const std::size_t total = pixel_count(state);
    const std::uint64_t flags = four_flags();
    std::size_t counted = 0; // pixels covered by the lengths so far
    const auto row_size = static_cast<std::size_t>(width);
    std::size_t row_start = 0;
    std::int32_t y = 0;
    for (std::size_t i = 0;; ++i) {
        while (i + 4 <= total && (load_four(image + 2 * i) & flags) == 0)
            i += 4;
        while (i < total && (image[2 * i + 1] & kFlag) == 0)
            ++i;
        if (i == total) break;
        for (; i - row_start >= row_size; row_start += row_size)
            ++y;
        const auto x = static_cast<std::int32_t>(i - row_start);
        const std::uint16_t point = pixel_at(image, i);
        put_length(state, static_cast<std::uint32_t>(i + 1 - counted));
        put_color(state, cache, static_cast<std::uint16_t>(point & ~kFlag));
        follow_chain(state, x, y, point);
        image[2 * i + 1] &= ~kFlag & 0xFF;
        counted = i + 1;
    }
    put_length(state, static_cast<std::uint32_t>(total - counted + 1));
    put_bits(state, 8, 0);
    flush_bits(state);
    return writer_end(state);
}

} // namespace zidura
