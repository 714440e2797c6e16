// The body of the PNG coder's kernels, included by each file that builds them for an instruction
// set. That file defines, after including this, the three functions declared below; everything
// here has internal linkage, so that a copy built for AVX2 can never stand in for another.
//
// Only compiler builtins and plain code, no library function, so that nothing built for AVX2 is
// shared.

#include "writers/png_deflate.h"

namespace zidura {
namespace {

// The shortest repeat worth a match: shorter ones cost about as many bits as their literals,
// and each match found is a detour of the scan.
constexpr std::size_t kMinRepeat = 6;
constexpr std::size_t kMaxRepeat = 258;
constexpr std::size_t kPixelBytes = 3; // the distance of every repeat

// ---- What the including file defines -------------------------------------------------------

// The estimated cost of filtering one row with "sub", "up" and "paeth", in that order: the sum of
// the filtered bytes' distances from zero, each taken as a signed byte.
void row_costs(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
               std::uint64_t cost[kPngFilterTypes]);
// The row's bytes filtered with `type` into `out`.
void apply_filter(PngFilter type, const std::uint8_t* row, const std::uint8_t* above,
                  std::size_t length, std::uint8_t* out);
// The first position from `from` (3 or more) whose byte equals the byte at one of the
// repeats' distances before it, or `length` when there is none.
std::size_t next_repeat(const std::uint8_t* data, std::size_t from, std::size_t length,
                        const PngRepeats& repeats);
// How many bytes from `at` equal the bytes `distance` before them, up to `limit`.
std::size_t repeat_length(const std::uint8_t* data, std::size_t at, std::size_t distance,
                          std::size_t limit);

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
        const std::uint8_t a = row[i - 3], b = above[i], c = above[i - 3];
        const std::uint8_t predicted = type == kPngSub  ? a
                                       : type == kPngUp ? b
                                                        : paeth_predict(a, b, c);
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
}

inline void costs_plain(const std::uint8_t* row, const std::uint8_t* above, std::size_t from,
                        std::size_t length, std::uint64_t cost[kPngFilterTypes]) {
    for (std::size_t i = from; i < length; ++i) {
        const std::uint8_t a = row[i - 3], b = above[i], c = above[i - 3];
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

// The symbols of a filtered image, handed to `sink` in order: runs of literal bytes, and
// repeats of kMinRepeat bytes or more at the repeats' distances. Counting and coding walk the
// image with this one function, so that the code is made for exactly the symbols coded.
template <class Sink>
void scan(const std::uint8_t* data, std::size_t length, const PngRepeats& repeats, Sink& sink) {
    std::size_t i = repeats.distance[0]; // the nearest distance: no byte before it repeats
    std::size_t literals = 0;            // where the literal bytes not yet handed over begin
    while (i < length) {
        i = next_repeat(data, i, length, repeats);
        if (i >= length) break;
        const std::size_t left = length - i;
        const std::size_t limit = left < kMaxRepeat ? left : kMaxRepeat;
        std::size_t best = 0, shortest = limit;
        int slot = 0;
        for (int s = 0; s < kPngRepeatSlots; ++s) {
            if (repeats.distance[s] > i) continue; // it would reach before the image
            const std::size_t n = repeat_length(data, i, repeats.distance[s], limit);
            if (n > best) {
                best = n;
                slot = s;
            }
            if (n < shortest) shortest = n;
        }
        if (best < kMinRepeat) {
            // Too short; so is every repeat from the bytes up to the one that ends the
            // shortest.
            i += shortest + 1;
            continue;
        }
        sink.literals(data, literals, i);
        sink.repeat(best, slot);
        i += best;
        literals = i;
    }
    sink.literals(data, literals, length);
}

struct CountSink {
    PngCounts& counts;
    void literals(const std::uint8_t* data, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            ++counts.literal[data[i]];
    }
    void repeat(std::size_t n, int slot) {
        ++counts.length[n];
        ++counts.distance[slot];
    }
};

void count(const std::uint8_t* data, std::size_t length, const PngRepeats& repeats,
           PngCounts& counts) {
    CountSink sink{counts};
    scan(data, length, repeats, sink);
}

// The bit writer of PngBits, held in locals while a picture is coded: after each symbol the
// whole 64 bits are stored and only the whole bytes among them passed over, so that at most 7
// bits stay behind and a symbol of up to 24 bits always fits.
struct CodeSink {
    const PngCodes& codes;
    std::uint64_t bits;
    unsigned count;
    std::uint8_t* at;

    void put(std::uint32_t entry) {
        bits |= static_cast<std::uint64_t>(entry >> 8) << count;
        count += entry & 0xFF;
        store_le64(at, bits);
        at += count >> 3;
        bits >>= count & ~7u;
        count &= 7;
    }
    void literals(const std::uint8_t* data, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            put(codes.literal[data[i]]);
    }
    void repeat(std::size_t n, int slot) {
        put(codes.length[n]);
        put(codes.distance[slot]);
        put(codes.distance_extra[slot]);
    }
};

void code(const std::uint8_t* data, std::size_t length, const PngRepeats& repeats,
          const PngCodes& codes, PngBits& out) {
    CodeSink sink{codes, out.bits, out.count, out.at};
    scan(data, length, repeats, sink);
    out = {sink.bits, sink.count, sink.at};
}

constexpr PngKernels kKernels = {filter_row, count, code};

} // namespace
} // namespace zidura
