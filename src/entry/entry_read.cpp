#include "entry/entry_read.h"

#include <cstring>

namespace zidura {
namespace {

// A run is moved in 16-byte pieces, each a plain load and store, which for the short runs most
// pictures are made of costs far less than a call of memmove; long runs still go to memmove.
// The last piece may write up to 14 bytes past the run: those bytes are saved before and put
// back after, so the pixels after the run keep what an earlier picture left there.
constexpr std::size_t kPiece = 16;       // bytes
constexpr std::uint32_t kPieceSlack = 8; // pixels the last piece may reach past a run
constexpr std::size_t kPieceRun = 64;    // bytes: longer runs go to memmove

// Moves `bytes` from `from` to `to` in pieces, each read before it is written. Exact when every
// piece reads only bytes that earlier pieces, or nothing, have written: a source at least one
// piece behind the target, or one that does not overlap it at all.
void move_pieces(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
    std::uint8_t* end = to + bytes;
    std::uint8_t after[kPiece];
    std::memcpy(after, end, kPiece);
    for (std::size_t i = 0; i < bytes; i += kPiece) {
        std::uint8_t piece[kPiece];
        std::memcpy(piece, from + i, kPiece);
        std::memcpy(to + i, piece, kPiece);
    }
    std::memcpy(end, after, kPiece);
}

// Writes the pixel `high`, `low` over `bytes` from `to`, in pieces.
void fill_pieces(std::uint8_t* to, std::uint8_t high, std::uint8_t low, std::size_t bytes) {
    std::uint8_t* end = to + bytes;
    std::uint8_t after[kPiece];
    std::memcpy(after, end, kPiece);
    std::uint8_t piece[kPiece];
    for (std::size_t i = 0; i < kPiece; i += 2) {
        piece[i] = high;
        piece[i + 1] = low;
    }
    for (std::size_t i = 0; i < bytes; i += kPiece)
        std::memcpy(to + i, piece, kPiece);
    std::memcpy(end, after, kPiece);
}

// Copies `count` pixels from pixel `source` to pixel `target` with the effect of copying them
// one at a time in increasing order, so that a source just behind the target repeats the pixels
// being written.
void copy_pixels(std::uint8_t* image, std::uint32_t target, std::uint32_t source,
                 std::uint32_t count) {
    if (source == target) return;
    std::uint8_t* to = image + 2 * static_cast<std::size_t>(target);
    const std::uint8_t* from = image + 2 * static_cast<std::size_t>(source);
    const std::size_t bytes = 2 * static_cast<std::size_t>(count);
    if (source > target) {
        // A source ahead of the target: every source pixel is read before it is overwritten,
        // exactly as a forward copy would.
        std::memmove(to, from, bytes);
        return;
    }
    const std::uint32_t distance = target - source;
    // The pieces' reach past the run must stay inside the buffer.
    const bool room = target + count + kPieceSlack <= kMaxPixels;
    if (room && bytes <= kPieceRun && (distance >= count || 2 * distance >= kPiece)) {
        move_pieces(to, from, bytes);
        return;
    }
    if (distance >= count) {
        std::memmove(to, from, bytes); // no overlap
        return;
    }
    if (distance == 1) {
        // The commonest overlapping run: the last pixel repeated.
        if (room) {
            fill_pieces(to, from[0], from[1], bytes);
            return;
        }
        for (std::size_t i = 0; i < bytes; i += 2) {
            to[i] = from[0];
            to[i + 1] = from[1];
        }
        return;
    }
    // The source is behind the target and overlaps it: the (target - source) pixels before the
    // target repeat. Each copy doubles the stretch of repeated pattern behind the next one, so
    // no copy overlaps its own source and a run takes a handful of copies.
    std::uint8_t* end = to + bytes;
    while (to < end) {
        std::size_t stretch = static_cast<std::size_t>(to - from);
        std::size_t n = stretch < static_cast<std::size_t>(end - to) ? stretch : end - to;
        std::memcpy(to, from, n);
        to += n;
    }
}

} // namespace

bool is_candidate(const std::uint8_t* probe) {
    if ((probe[0] | probe[1] | probe[2] | probe[4] | probe[8]) != 0) return false;
    std::uint8_t any = 0;
    for (std::size_t i = 20; i < kEntryHeaderSize; ++i)
        any |= probe[i];
    return any == 0;
}

EntryKind entry_kind(const std::uint8_t* probe) {
    std::uint8_t b32 = probe[32], b33 = probe[33], b34 = probe[34];
    if ((b32 ^ b33) == kDirectCheck && (b32 ^ b34 ^ kBlockMagic) < kWidthHighLimit)
        return EntryKind::Direct;
    if (b32 == kPrefixByte0 && b33 == kPrefixByte1) return EntryKind::Prefixed;
    return EntryKind::None;
}

bool expand_tokens(const std::uint8_t* record, std::size_t start, std::size_t end,
                   std::uint8_t* image, std::int32_t width, std::uint32_t pixels,
                   std::uint32_t& position) {
    std::uint32_t out = 0;
    bool ok = true;
    for (std::size_t at = start; at < end && out < pixels; at += 2) {
        // An odd stream ending at the buffer's very end has no second byte: it is ignored.
        if (at + 1 >= kRecordBufferSize) break;
        std::uint8_t b0 = record[at];
        std::uint8_t b1 = record[at + 1];
        if (b0 & 0x80) {
            image[2 * static_cast<std::size_t>(out)] = b0 & 0x7F;
            image[2 * static_cast<std::size_t>(out) + 1] = b1;
            ++out;
            continue;
        }
        if (b0 == 0) continue;
        std::int64_t source = static_cast<std::int64_t>(out) + copy_distance(b1, width);
        // Writing stops at the end of the picture; the position still counts the whole run.
        std::uint32_t count = b0 < pixels - out ? b0 : pixels - out;
        if (source < 0 || source + count > static_cast<std::int64_t>(kMaxPixels)) {
            ok = false;
            break;
        }
        copy_pixels(image, out, static_cast<std::uint32_t>(source), count);
        out += b0;
    }
    position = out;
    return ok;
}

} // namespace zidura
