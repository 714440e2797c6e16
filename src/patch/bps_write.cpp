// BPS, as its author's public description of the format lays it out: "BPS1", the source's,
// the target's and the metadata's sizes, then actions, each a number holding its length and
// kind (SourceRead, TargetRead, SourceCopy, TargetCopy), and at the end the CRC-32 of the
// source, of the target and of the patch up to there. A patcher refuses a source whose CRC-32
// differs, so a patch never turns the wrong file into garbage.
//
// Copies at the target's own offset are SourceRead, the shortest action; once the target has
// grown, the source's bytes lie further on in it and are copied by SourceCopy. TargetCopy is
// never used.
//
// The header gives the target's size before any action. Where the target may grow (a grown
// archive), the header leaves room for a larger size: the size's number and the metadata's
// fill a fixed stretch, padded by metadata of blanks, and are written again at the end. The
// patch's CRC-32 then joins the header's to the rest's, computed as it went.
#include <cstring>
#include <limits>

#include <libdeflate.h>
#include <zlib.h>

#include "patch/patch.h"

namespace zidura {
namespace {

enum : std::uint64_t { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2 };

void put(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    writer.patch_crc = libdeflate_crc32(writer.patch_crc, bytes, length);
    writer.body_length += length;
    output_write(writer.out, bytes, length);
}

// BPS numbers: seven bits at a time, the least significant first, the last with its top bit
// set, and each further digit counting from one more, so that every number has one spelling.
std::size_t encode_number(std::uint8_t* bytes, std::uint64_t value) {
    std::size_t n = 0;
    for (;;) {
        const std::uint8_t digit = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        if (value == 0) {
            bytes[n++] = static_cast<std::uint8_t>(0x80 | digit);
            return n;
        }
        bytes[n++] = digit;
        --value;
    }
}

void put_number(PatchWriter& writer, std::uint64_t value) {
    std::uint8_t bytes[10];
    put(writer, bytes, encode_number(bytes, value));
}

// The header for a target of `target_size` bytes into `writer.header`. With `room`, the target's
// size and the metadata fill `room` bytes after the source's size. False when they cannot.
bool make_header(PatchWriter& writer, std::uint64_t target_size, std::size_t room) {
    std::uint8_t* h = writer.header;
    std::memcpy(h, "BPS1", 4);
    std::size_t n = 4;
    n += encode_number(h + n, writer.source_size); // source size
    const std::size_t sizes_at = n;
    n += encode_number(h + n, target_size); // target size
    if (room == 0) {
        n += encode_number(h + n, 0); // metadata size: none
        writer.header_length = n;
        return true;
    }
    const std::size_t used = n - sizes_at;
    if (used + 1 > room) return false;
    const std::size_t metadata = room - used - 1; // at most a few bytes: a one-byte number
    n += encode_number(h + n, metadata);          // metadata size
    std::memset(h + n, ' ', metadata);            // metadata: blanks
    writer.header_length = n + metadata;
    return true;
}

// Room left for the target's size and the metadata where the target may grow: one byte more
// than the source's size takes, for a target up to 128 times larger, and the metadata's size.
std::size_t grow_room(const PatchWriter& writer) {
    std::uint8_t bytes[10];
    return encode_number(bytes, writer.source_size) + 2;
}

void put_le32(PatchWriter& writer, std::uint32_t value) {
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    put(writer, bytes, 4);
}

void flush_literal(PatchWriter& writer) {
    if (writer.literal_length == 0) return;
    put_number(writer, (writer.literal_length - 1) << 2 | kTargetRead);
    put(writer, writer.literal, writer.literal_length);
    writer.literal_length = 0;
}

void flush_copy(PatchWriter& writer) {
    const std::uint64_t length = writer.copy_length;
    if (length == 0) return;
    if (writer.copy_source == writer.copy_target) {
        put_number(writer, (length - 1) << 2 | kSourceRead);
    } else {
        put_number(writer, (length - 1) << 2 | kSourceCopy);
        // The offset from where the last SourceCopy ended, its sign in the lowest bit.
        const bool back = writer.copy_source < writer.source_relative;
        const std::uint64_t distance = back ? writer.source_relative - writer.copy_source
                                            : writer.copy_source - writer.source_relative;
        put_number(writer, distance << 1 | (back ? 1 : 0));
        writer.source_relative = writer.copy_source + length;
    }
    writer.copy_length = 0;
}

} // namespace

void bps_begin(PatchWriter& writer) {
    make_header(writer, writer.source_size, writer.may_grow ? grow_room(writer) : 0);
    output_write(writer.out, writer.header, writer.header_length);
    writer.patch_crc = 0;
    writer.body_length = 0;
}

void bps_source(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    writer.source_crc = libdeflate_crc32(writer.source_crc, bytes, length);
}

void bps_copy(PatchWriter& writer, std::uint64_t source, const std::uint8_t* bytes,
              std::size_t length) {
    writer.target_crc = libdeflate_crc32(writer.target_crc, bytes, length);
    flush_literal(writer);
    // A copy continues the pending one where both its source and its target follow on.
    if (writer.copy_length > 0 && (writer.copy_source + writer.copy_length != source ||
                                   writer.copy_target + writer.copy_length != writer.target_at))
        flush_copy(writer);
    if (writer.copy_length == 0) {
        writer.copy_source = source;
        writer.copy_target = writer.target_at;
    }
    writer.copy_length += length;
}

void bps_literal(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    writer.target_crc = libdeflate_crc32(writer.target_crc, bytes, length);
    flush_copy(writer);
    while (length > 0) {
        if (writer.literal_length == kPatchLiteralSize) flush_literal(writer);
        std::size_t n = kPatchLiteralSize - writer.literal_length;
        if (length < n) n = length;
        std::memcpy(writer.literal + writer.literal_length, bytes, n);
        writer.literal_length += n;
        bytes += n;
        length -= n;
    }
}

void bps_end(PatchWriter& writer) {
    flush_literal(writer);
    flush_copy(writer);
    put_le32(writer, writer.source_crc);
    put_le32(writer, writer.target_crc);
    if (writer.target_at != writer.source_size) {
        // The target's size in the room the header left for it.
        const std::size_t old_length = writer.header_length;
        if (!writer.may_grow || !make_header(writer, writer.target_at, grow_room(writer)) ||
            writer.header_length != old_length ||
            !output_write_at(writer.out, 0, writer.header, writer.header_length)) {
            writer.failed = true;
            return;
        }
    }
    // The patch's own CRC-32 covers every byte before it: the header's joined to the rest's.
    // zlib takes the rest's length as a z_off_t, a long of 32 bits on Windows: far more than a
    // CD image's patch takes, and a longer one fails rather than carry a wrong CRC-32.
    if (writer.body_length > static_cast<std::uint64_t>(std::numeric_limits<z_off_t>::max())) {
        writer.failed = true;
        return;
    }
    const std::uint32_t header_crc = libdeflate_crc32(0, writer.header, writer.header_length);
    const std::uint32_t patch_crc = static_cast<std::uint32_t>(
        crc32_combine(header_crc, writer.patch_crc, static_cast<z_off_t>(writer.body_length)));
    put_le32(writer, patch_crc);
}

} // namespace zidura
