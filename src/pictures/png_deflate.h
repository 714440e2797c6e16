// The PNG writer's own coder: rows filtered with one predictor each, chosen by a cheap estimate,
// and the filtered image coded as one zlib stream of a single deflate block with a Huffman code
// made for the picture. The only matches are repeats at a few fixed distances: the pixel to the
// left, which carries flat areas, repeated rows (filtered to zeros) and even gradients; four
// pixels to the left and one and four rows up, which carry ordered dithers and patterns.
// With no search for other matches the coding costs a few processor cycles a byte.
//
// The row filters and the scan for repeats are built three times, one set of kernels each: plain
// code, SSE2 (every x86-64 processor) and AVX2 (taken where the processor has it). All three
// give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constants.h"

namespace zidura {

// Bytes a picture row of RGB levels has in front of it and past its end, read as zero-filled
// neighbours by the filters' whole-vector loads.
inline constexpr std::size_t kPngRowMargin = 32;
// Bytes past a filtered image that the scan for repeats may load and the bit writer may store
// into, and bytes before it that the scan may load as the farthest distance's neighbours of
// its first bytes; their contents never change the result.
inline constexpr std::size_t kPngScanSlack = 320;
inline constexpr std::size_t kPngScanFront = 32768 + 64;

// The distances a repeat may have, in bytes, the nearest first; where two repeats are as long,
// the first in this order is taken. Distances beyond deflate's window of 32 KiB are never
// given.
inline constexpr int kPngRepeatSlots = 4;
struct PngRepeats {
    std::size_t distance[kPngRepeatSlots];
};

// The shortest repeat worth a match: shorter ones cost about as many bits as their literals,
// and each match found is a detour of the scan.
inline constexpr std::size_t kPngMinRepeat = 6;

// A repeat found, in 32 bits: where it starts (bits 11 and up, below 2^21 bytes), its length
// (bits 2 to 10, up to 258) and its distance's slot (bits 0 and 1). These have internal
// linkage, like the kernels' bodies, so that the AVX2 file's copies stay its own.
static_assert(4 * kMaxPixels < (1u << 21), "a repeat's start fits its bits");
static inline std::uint32_t png_repeat(std::size_t at, std::size_t length, int slot) {
    return static_cast<std::uint32_t>(at << 11 | length << 2 | static_cast<unsigned>(slot));
}
static inline std::size_t png_repeat_at(std::uint32_t repeat) {
    return repeat >> 11;
}
static inline std::size_t png_repeat_length(std::uint32_t repeat) {
    return repeat >> 2 & 0x1FF;
}
static inline int png_repeat_slot(std::uint32_t repeat) {
    return static_cast<int>(repeat & 3);
}
// The repeats the counting keeps for the coding, which scans again only past them: all of
// nearly every picture's, in 128 KiB, where every repeat of the largest picture could take
// 800 KiB a worker; with 8192 kept, the rescans cost a tenth of the disc's coding time.
inline constexpr std::size_t kPngKeptRepeats = 32768;

// The filter types a row may have: "none" is only ever the first row's "up".
inline constexpr int kPngFilterTypes = 3;
enum PngFilter : std::uint8_t { kPngSub = 1, kPngUp = 2, kPngPaeth = 4 };

// A Huffman code for one picture, each entry its bits in the order they are written (first
// bit lowest) shifted up by 8, and its bit count in the low byte.
struct PngCodes {
    std::uint32_t literal[256];
    std::uint32_t length[259];               // a repeat's length code and the length's extra bits
    std::uint32_t distance[kPngRepeatSlots]; // the distance code of each slot's distance
    std::uint32_t distance_extra[kPngRepeatSlots]; // and its extra bits
    std::uint32_t end;
};

// How often each symbol occurs in a filtered image: literal bytes, repeat lengths 3 to 258 and
// the repeats of each distance.
struct PngCounts {
    std::uint32_t literal[256];
    std::uint32_t length[259];
    std::uint32_t distance[kPngRepeatSlots];
};

// The bit writer: `bits` holds `count` bits not yet stored (0 to 7 between symbols), the first
// of them lowest; `at` is the next byte of the stream.
struct PngBits {
    std::uint64_t bits;
    unsigned count;
    std::uint8_t* at;
};

struct PngKernels {
    // Filters one row of `length` RGB bytes against the row above (zeros above the first): the
    // filter type, then the filtered bytes, into `out`. Both rows have kPngRowMargin zero bytes
    // in front of them.
    void (*filter_row)(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
                       std::uint8_t* out);
    // Adds the symbols of `length` filtered bytes to `counts`, and puts the first
    // kPngKeptRepeats repeats into `kept`, in order, as PngRepeat values; returns how many
    // repeats there are, kept or not.
    std::size_t (*count)(const std::uint8_t* data, std::size_t length, const PngRepeats& repeats,
                         PngCounts& counts, std::uint32_t* kept);
    // Codes the same symbols with `codes`, the end-of-block code not included: the literal
    // bytes between the repeats kept, the repeats, and what follows the last one kept scanned
    // again.
    void (*code)(const std::uint8_t* data, std::size_t length, const PngRepeats& repeats,
                 const std::uint32_t* kept, std::size_t repeat_count, const PngCodes& codes,
                 PngBits& out);
};

enum class PngPath { Plain, Sse2, Avx2 };

// Each build's kernels, one file each; png_avx2_kernels is only called where the processor has
// AVX2, and is the SSE2 build again where no AVX2 build was made (kPngAvx2Built).
const PngKernels& png_plain_kernels();
const PngKernels& png_sse2_kernels();
const PngKernels& png_avx2_kernels();
extern const bool kPngAvx2Built;

// The kernels of a path; Avx2 only where png_path_available says so.
const PngKernels& png_kernels(PngPath path);
bool png_path_available(PngPath path);
// The fastest path this processor has.
PngPath png_best_path();

// The longest zlib stream png_deflate writes for `length` filtered bytes: the stored form's,
// which it falls back to, plus room for the bit writer's last whole-word store.
std::size_t png_deflate_bound(std::size_t length);

// The distances of repeats for rows of `row_bytes` (filter type included) and pixels of
// `pixel_bytes`: the pixel to the left and four pixels to the left (the period of an ordered
// dither), one row up and four rows up where the window reaches them, else the pixel to the
// left again.
PngRepeats png_repeats(std::size_t pixel_bytes, std::size_t row_bytes);

// The zlib stream of `length` filtered bytes (kPngScanFront readable bytes before them,
// kPngScanSlack past them) into `stream`, which has png_deflate_bound(length) bytes, with room
// for kPngKeptRepeats in `scratch`; returns its length, or 0 when the coder found itself at
// fault.
std::size_t png_deflate(const PngKernels& kernels, const std::uint8_t* data, std::size_t length,
                        const PngRepeats& repeats, std::uint32_t* scratch, std::uint8_t* stream);

} // namespace zidura
