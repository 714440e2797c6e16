// The PIC writer: 15-bit PIC files built from colour change points, chains and a colour cache.
//
// A PIC file lists the pixels whose colour differs from the pixel before them in raster order
// (the change points). Each gets the distance from the previous point as a length code, its
// colour as a cache code, and a chain that carries the same colour down through the rows below,
// at most two columns aside from one row to the next, so that the points a chain reaches need
// no code of their own. The encoder works in the job's pixels themselves: it rewrites every
// pixel into the PIC colour layout, whose bit 0 is free, and uses that bit as the change-point
// flag while it works.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "pictures/picture_job.h"
#include "pictures/picture_write.h"

namespace zidura {

// ---- Bit stream ---------------------------------------------------------------------------
// The pending bits live in `job.bits` (see PicBitWriter). A call that brings the count to 32
// or beyond completes a word: the word goes to the output at once, most significant byte
// first, and the bits that did not fit stay behind as the new pending bits.

inline void pic_put_word(OutputFile& out, std::uint32_t word) {
    std::uint8_t* at = output_reserve(out, 4);
    put_be32(at, word);
    output_advance(out, 4);
}

// Appends the low `n` bits of `value` (1 <= n <= 31; a negative value in two's complement),
// most significant of them first.
inline void put_bits(PictureJob& job, unsigned n, std::int32_t value) {
    PicBitWriter& bits = job.bits;
    const auto v = static_cast<std::uint32_t>(value);
    const unsigned total = bits.count + n;
    if (total < 32) {
        bits.accumulator = bits.accumulator << n | (v & ((1u << n) - 1));
        bits.count = total;
        return;
    }
    // n is at most 31, so at least one bit was pending: both shifts stay below 32.
    const unsigned room = 32 - bits.count;
    const unsigned rest = total - 32;
    pic_put_word(job.out, bits.accumulator << room | (v >> rest & ((1u << room) - 1)));
    bits.accumulator = v & ((1u << rest) - 1);
    bits.count = rest;
}

// Appends the length code of `length` (1 <= length < 2^31): k - 1 one-bits and a zero-bit, then
// length - (2^k - 1) in k bits, for the k with 2^k <= length + 1 < 2^(k + 1).
inline void put_length(PictureJob& job, std::uint32_t length) {
    const unsigned k = static_cast<unsigned>(std::bit_width(length + 1)) - 1;
    const std::uint32_t offset = length + 1 - (1u << k);
    const std::uint32_t prefix = (1u << k) - 2; // k - 1 ones and a zero
    if (2 * k <= 31) {
        // The same bits as two calls, for the short lengths that make up most of a file.
        put_bits(job, 2 * k, static_cast<std::int32_t>(prefix << k | offset));
        return;
    }
    put_bits(job, k, static_cast<std::int32_t>(prefix));
    put_bits(job, k, static_cast<std::int32_t>(offset));
}

// Pads the pending bits with zeros to a whole word and writes it; nothing when none is pending.
// The last call for a file. The 31 zero bits it appends complete that word; those beyond it
// are never written, and the writer is left empty rather than holding them.
inline void flush_bits(PictureJob& job) {
    put_bits(job, 31, 0);
    job.bits = PicBitWriter{};
}

// ---- Colour cache -------------------------------------------------------------------------
// The 128 most recently used colours, in slots linked into one ring by `previous` and `next`.
// The cursor is the newest slot and its next the oldest; a miss overwrites the oldest. A reader
// keeps the same ring, so a colour found in slot s is coded by s alone.
//
// Only black can be held in more than one slot (every slot starts black; any other colour
// enters only when it is not held), and a colour's code is always its lowest slot. So black is
// found through a bit per slot, whose lowest set bit is the lowest black slot, and every other
// colour through the slot it last entered: a colour never moves between slots, so it is held
// exactly when that slot still holds it. The cache's colours are PIC colours, whose bit 0 is
// always clear, so their other 15 bits index that table.
struct PicColorCache {
    std::uint16_t colours[kPicCacheSlots];
    std::uint8_t previous[kPicCacheSlots];
    std::uint8_t next[kPicCacheSlots];
    std::uint8_t cursor;
    std::uint64_t black[kPicCacheSlots / 64]; // bit s % 64 of word s / 64: slot s holds black
    std::uint8_t entered[1 << 15];            // by colour >> 1: the slot it last entered
};

// Every colour 0 (black), slot i linked to i - 1 and i + 1 around the ring, cursor 0.
void cache_init(PicColorCache& cache);

// The lowest slot holding `colour`, or kPicCacheSlots when none does: what a scan from slot 0
// upward finds.
int cache_lookup(const PicColorCache& cache, std::uint16_t colour);

// Brings the ring up to date after cache_lookup gave `slot` for `colour`.
void cache_touch(PicColorCache& cache, int slot, std::uint16_t colour);

// Looks `colour` up, updates the ring and appends its code: 1 and the slot in 7 bits for a hit,
// 0 and the colour's 15 bits (bit 0 dropped) for a miss.
void put_color(PictureJob& job, PicColorCache& cache, std::uint16_t colour);

// ---- Encoder ------------------------------------------------------------------------------

// A decoded pixel (blue in bits 14-10, green 9-5, red 4-0; bit 15 ignored) in the PIC colour
// layout: green in bits 15-11, red 10-6, blue 5-1, bit 0 clear.
inline std::uint16_t pic_colour(std::uint16_t pixel) {
    return static_cast<std::uint16_t>((pixel & 0x03FF) << 6 | (pixel & 0x7C00) >> 9);
}

// Rewrites `pixels` decoded pixels into the PIC colour layout, in place: what the PIC writer
// leaves of a picture once it is written.
void convert_to_pic_colours(std::uint8_t* image, std::size_t pixels);

// convert_to_pic_colours, and in the same pass the pixels as they were into `copy`, with stores
// that go past the processor caches; both start on a page boundary. A picture handed to an
// output worker so is read once where a copy and then the conversion read it twice.
void convert_to_pic_colours_copying(std::uint8_t* image, std::uint8_t* copy, std::size_t pixels);

// Rewrites the pixels into the PIC colour layout as convert_to_pic_colours does and, in the same
// pass, sets bit 0 of every pixel whose colour differs from the pixel before it in raster
// order; the pixel before pixel 0 counts as black.
void mark_change_points(PictureJob& job);

// Codes the chain below the change point at column `x` of row `y`, whose full value (colour
// and flag) is `point`, and clears the flags of the points the chain takes in.
void follow_chain(PictureJob& job, std::int32_t x, std::int32_t y, std::uint16_t point);

} // namespace zidura
