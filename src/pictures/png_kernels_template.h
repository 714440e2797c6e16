// The body of the PNG coder's kernels, included by each file that builds them for an instruction
// set. That file defines, after including this, the three functions declared below; everything
// here has internal linkage, so that a copy built for AVX2 can never stand in for another.
//
// Only compiler builtins and plain code, no library function, so that nothing built for AVX2 is
// shared.

#include "pictures/png_deflate.h"

namespace zidura {
namespace {

constexpr std::size_t kMinRepeat = kPngMinRepeat;
constexpr std::size_t kMaxRepeat = 258;

// ---- What the including file defines -------------------------------------------------------

// The estimated cost of filtering one row with "sub", "up" and "paeth", in that order: the sum of
// the filtered bytes' distances from zero, each taken as a signed byte.
void row_costs(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
               std::uint64_t cost[kPngFilterTypes]);
// The row's bytes filtered with `type` into `out`.
void apply_filter(PngFilter type, const std::uint8_t* row, const std::uint8_t* above,
                  std::size_t length, std::uint8_t* out);
constexpr std::size_t kScanWindow = 4096; // bytes whose repeats are looked for in one go
constexpr std::size_t kMaskWords = (kScanWindow + kMaxRepeat) / 64 + 2;
using RepeatMasks = std::uint64_t[kPngRepeatSlots][kMaskWords];
// Bit b of word k of masks[s]: whether byte from + 64k + b equals the byte
// repeats.distance[s] before it, for `count` bytes (a multiple of 64).
void repeat_masks(const std::uint8_t* data, std::size_t from, std::size_t count,
                  const PngRepeats& repeats, RepeatMasks& masks);

// ---- Plain code that every build shares ----------------------------------------------------

inline std::uint8_t paeth_predict(unsigned a, unsigned b, unsigned c) {
    const int pa = b > c ? static_cast<int>(b - c) : static_cast<int>(c - b);
    const int pb = a > c ? static_cast<int>(a - c) : static_cast<int>(c - a);
    const int sum = static_cast<int>(a + b) - 2 * static_cast<int>(c);
    const int pc = sum < 0 ? -sum : sum;
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

inline unsigned byte_cost(std::uint8_t value) {
    return value < 128 ? value : 256u - value;
}

// Filtered bytes `from` to `length` of a row, one at a time: the vector builds' last bytes.
inline void filter_plain(PngFilter type, const std::uint8_t* row, const std::uint8_t* above,
                         std::size_t from, std::size_t length, std::uint8_t* out) {
    for (std::size_t i = from; i < length; ++i) {
        // The three bytes before a row's first pixel lie in front of it (zeros for the row,
        // the row above's own for `above`): reached from the pixel, never by an index that
        // would wrap below zero.
        const std::uint8_t a = *(row + i - 3), b = above[i], c = *(above + i - 3);
        const std::uint8_t predicted = type == kPngSub  ? a
                                       : type == kPngUp ? b
                                                        : paeth_predict(a, b, c);
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
}

inline void costs_plain(const std::uint8_t* row, const std::uint8_t* above, std::size_t from,
                        std::size_t length, std::uint64_t cost[kPngFilterTypes]) {
    for (std::size_t i = from; i < length; ++i) {
        // The three bytes before a row's first pixel lie in front of it (zeros for the row,
        // the row above's own for `above`): reached from the pixel, never by an index that
        // would wrap below zero.
        const std::uint8_t a = *(row + i - 3), b = above[i], c = *(above + i - 3);
        cost[0] += byte_cost(static_cast<std::uint8_t>(row[i] - a));
        cost[1] += byte_cost(static_cast<std::uint8_t>(row[i] - b));
        cost[2] += byte_cost(static_cast<std::uint8_t>(row[i] - paeth_predict(a, b, c)));
    }
}

// Byte order only through shifts; the compiler makes it one store.
inline void store_le64(std::uint8_t* at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<std::uint8_t>(value >> 8 * i);
}

// ---- The kernels -----------------------------------------------------------------------------

// Of equal estimates the first of "sub", "up", "paeth": every build chooses alike.
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
                std::uint8_t* out) {
    std::uint64_t cost[kPngFilterTypes] = {0, 0, 0};
    row_costs(row, above, length, cost);
    PngFilter type = kPngSub;
    std::uint64_t best = cost[0];
    if (cost[1] < best) {
        type = kPngUp;
        best = cost[1];
    }
    if (cost[2] < best) type = kPngPaeth;
    out[0] = type;
    apply_filter(type, row, above, length, out + 1);
}

// How many bits are set from bit `at` of `mask` on, up to `limit`.
inline std::size_t ones_from(const std::uint64_t* mask, std::size_t at, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit) {
        const std::size_t bit = (at + n) & 63;
        const std::uint64_t clear = ~mask[(at + n) >> 6] >> bit;
        if (clear != 0) {
            n += static_cast<std::size_t>(__builtin_ctzll(clear));
            break;
        }
        n += 64 - bit;
    }
    return n < limit ? n : limit;
}

// The bits of `words` from bit `shift` (1 to 63) of word k on.
inline std::uint64_t bits_from(const std::uint64_t* words, std::size_t k, unsigned shift) {
    return words[k] >> shift | words[k + 1] << (64 - shift);
}

// Bit b of word k of `starts`: whether byte 64k + b starts a repeat of kMinRepeat (6) bytes or
// more at any of the distances, found as a run of six set bits in a mask: pairs, then pairs of
// pairs, then those with the pair after them. The scan then goes straight from one repeat to
// the next. Each mask's word `words` is zero, so a run is cut there.
void repeat_starts(RepeatMasks& masks, std::size_t words, std::uint64_t* starts) {
    static_assert(kMinRepeat == 6, "the runs looked for are of six bits");
    std::uint64_t pairs[kMaskWords];
    for (std::size_t k = 0; k < words; ++k)
        starts[k] = 0;
    for (auto& mask : masks) {
        mask[words] = 0;
        for (std::size_t k = 0; k < words; ++k)
            pairs[k] = mask[k] & bits_from(mask, k, 1);
        pairs[words] = 0;
        for (std::size_t k = 0; k < words; ++k)
            starts[k] |= pairs[k] & bits_from(pairs, k, 2) & bits_from(pairs, k, 4);
    }
}

// The first bit from `at` up to `end` set in `starts`, or `end`.
inline std::size_t next_set(const std::uint64_t* starts, std::size_t at, std::size_t end) {
    while (at < end) {
        const std::uint64_t word = starts[at >> 6] & ~std::uint64_t{0} << (at & 63);
        if (word != 0) {
            const std::size_t found =
                (at & ~std::size_t{63}) + static_cast<std::size_t>(__builtin_ctzll(word));
            return found < end ? found : end;
        }
        at = (at & ~std::size_t{63}) + 64;
    }
    return end;
}

// The symbols of a filtered image, handed to `sink` in order: runs of literal bytes, and
// repeats of kMinRepeat bytes or more at the repeats' distances. Counting and coding walk the
// image with this one function, so that the code is made for exactly the symbols coded.
//
// Where each byte repeats at each distance is worked out for a window of bytes at a time, as
// bit masks; the runs of set bits are the repeats. Of the distances, every build takes the
// first of the longest at the first byte where one is kMinRepeat long.
//
// From `from` on, where a repeat ended or at the start: nothing the scan finds depends on where
// it began, for neither do the masks of a byte depend on the window they were worked out in.
template <class Sink>
void scan(const std::uint8_t* data, std::size_t from, std::size_t length, const PngRepeats& repeats,
          Sink& sink) {
    RepeatMasks masks;
    std::uint64_t starts[kMaskWords];
    // No byte before the nearest distance repeats.
    std::size_t i = from > repeats.distance[0] ? from : repeats.distance[0];
    std::size_t literals = from; // where the literal bytes not yet handed over begin
    while (i < length) {
        // A window's masks reach a longest repeat past its end.
        const std::size_t base = i;
        const std::size_t stop = length - base < kScanWindow ? length : base + kScanWindow;
        const std::size_t reach =
            length - base < kScanWindow + kMaxRepeat ? length - base : kScanWindow + kMaxRepeat;
        const std::size_t words = (reach + 63) / 64;
        repeat_masks(data, base, 64 * words, repeats, masks);
        repeat_starts(masks, words, starts);
        while (i < stop) {
            i = base + next_set(starts, i - base, stop - base);
            if (i >= stop) break;
            const std::size_t left = length - i;
            const std::size_t limit = left < kMaxRepeat ? left : kMaxRepeat;
            std::size_t best = 0, shortest = limit;
            int slot = 0;
            for (int s = 0; s < kPngRepeatSlots; ++s) {
                if (repeats.distance[s] > i) continue; // it would reach before the image
                const std::size_t n = ones_from(masks[s], i - base, limit);
                if (n > best) {
                    best = n;
                    slot = s;
                }
                if (n < shortest) shortest = n;
            }
            if (best < kMinRepeat) {
                // At the image's end, or at a distance that would reach before its start: too
                // short, and so is every repeat from the bytes up to the one that ends the
                // shortest.
                i += shortest + 1;
                continue;
            }
            sink.literals(data, literals, i);
            sink.repeat(i, best, slot);
            i += best;
            literals = i;
        }
    }
    sink.literals(data, literals, length);
}

// Four tables of literal counts, each byte going to the next: in a picture of few byte values
// one table would have each count wait for the last one's store.
struct CountSink {
    std::uint32_t literal[4][256];
    PngCounts& counts;
    std::uint32_t* found;
    std::size_t found_count;

    void literals(const std::uint8_t* data, std::size_t from, std::size_t to) {
        std::size_t i = from;
        for (; i + 4 <= to; i += 4) {
            ++literal[0][data[i]];
            ++literal[1][data[i + 1]];
            ++literal[2][data[i + 2]];
            ++literal[3][data[i + 3]];
        }
        for (; i < to; ++i)
            ++literal[0][data[i]];
    }
    void repeat(std::size_t at, std::size_t n, int slot) {
        ++counts.length[n];
        ++counts.distance[slot];
        if (found_count < kPngKeptRepeats) found[found_count] = png_repeat(at, n, slot);
        ++found_count;
    }
};

std::size_t count(const std::uint8_t* data, std::size_t length, const PngRepeats& repeats,
                  PngCounts& counts, std::uint32_t* found) {
    CountSink sink{{}, counts, found, 0};
    scan(data, 0, length, repeats, sink);
    for (int b = 0; b < 256; ++b)
        counts.literal[b] +=
            sink.literal[0][b] + sink.literal[1][b] + sink.literal[2][b] + sink.literal[3][b];
    return sink.found_count;
}

// The bit writer of PngBits: after each store of the whole 64 bits only the whole bytes among
// them are passed over, so that at most 7 bits stay behind; then three literals of up to 15
// bits, or one symbol of up to 24, always fit. Held in locals while a run of literals is coded:
// kept in the sink, every symbol would wait for the last one's count to come back from memory,
// for a byte stored may be any object.
inline void add_symbol(std::uint64_t& bits, unsigned& count, std::uint32_t entry) {
    bits |= static_cast<std::uint64_t>(entry >> 8) << count;
    count += entry & 0xFF;
}

inline void flush_bytes(std::uint64_t& bits, unsigned& count, std::uint8_t*& at) {
    store_le64(at, bits);
    at += count >> 3;
    bits >>= count & ~7u;
    count &= 7;
}

struct CodeSink {
    const PngCodes& codes;
    PngBits out;

    void literals(const std::uint8_t* data, std::size_t from, std::size_t to) {
        std::uint64_t bits = out.bits;
        unsigned count = out.count;
        std::uint8_t* at = out.at;
        const std::uint32_t* literal = codes.literal;
        std::size_t i = from;
        for (; i + 3 <= to; i += 3) {
            add_symbol(bits, count, literal[data[i]]);
            add_symbol(bits, count, literal[data[i + 1]]);
            add_symbol(bits, count, literal[data[i + 2]]);
            flush_bytes(bits, count, at);
        }
        for (; i < to; ++i) {
            add_symbol(bits, count, literal[data[i]]);
            flush_bytes(bits, count, at);
        }
        out = {bits, count, at};
    }
    void repeat(std::size_t, std::size_t n, int slot) {
        std::uint64_t bits = out.bits;
        unsigned count = out.count;
        std::uint8_t* at = out.at;
        add_symbol(bits, count, codes.length[n]);
        flush_bytes(bits, count, at);
        add_symbol(bits, count, codes.distance[slot]);
        flush_bytes(bits, count, at);
        add_symbol(bits, count, codes.distance_extra[slot]);
        flush_bytes(bits, count, at);
        out = {bits, count, at};
    }
};

// The scan is not made again as far as the count's repeats were kept: they say where the
// literals lie.
void code(const std::uint8_t* data, std::size_t length, const PngRepeats& repeats,
          const std::uint32_t* kept, std::size_t found_count, const PngCodes& codes, PngBits& out) {
    CodeSink sink{codes, out};
    std::size_t literals = 0;
    const std::size_t count = found_count < kPngKeptRepeats ? found_count : kPngKeptRepeats;
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t at = png_repeat_at(kept[r]);
        sink.literals(data, literals, at);
        sink.repeat(at, png_repeat_length(kept[r]), png_repeat_slot(kept[r]));
        literals = at + png_repeat_length(kept[r]);
    }
    if (found_count > count) {
        scan(data, literals, length, repeats, sink);
    } else {
        sink.literals(data, literals, length);
    }
    out = sink.out;
}

constexpr PngKernels kKernels = {filter_row, count, code};

} // namespace
} // namespace zidura
