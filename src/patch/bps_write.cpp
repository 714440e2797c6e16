// BPS, as its author's public description of the format lays it out: "BPS1", the source's,
// the target's and the metadata's sizes, then actions, each a number holding its length and
// kind (SourceRead, TargetRead, SourceCopy, TargetCopy), and at the end the CRC-32 of the
// source, of the target and of the patch up to there. A patcher refuses a source whose CRC-32
// differs, so a patch never turns the wrong file into garbage.
//
// The target never differs from its source in length (a grown archive is refused before), so
// every copy is at the target's own offset: SourceRead, the shortest action. SourceCopy and
// TargetCopy are never needed.
#include <cstring>

#include <libdeflate.h>

#include "patch/patch.h"

namespace zidura {
namespace {

enum : std::uint64_t { kSourceRead = 0, kTargetRead = 1 };

void put(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    writer.patch_crc = libdeflate_crc32(writer.patch_crc, bytes, length);
    output_write(writer.out, bytes, length);
}

// BPS numbers: seven bits at a time, the least significant first, the last with its top bit
// set, and each further digit counting from one more, so that every number has one spelling.
void put_number(PatchWriter& writer, std::uint64_t value) {
    std::uint8_t bytes[10];
    std::size_t n = 0;
    for (;;) {
        const std::uint8_t digit = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
        if (value == 0) {
            bytes[n++] = static_cast<std::uint8_t>(0x80 | digit);
            break;
        }
        bytes[n++] = digit;
        --value;
    }
    put(writer, bytes, n);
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
    if (writer.copy_length == 0) return;
    put_number(writer, (writer.copy_length - 1) << 2 | kSourceRead);
    writer.copy_length = 0;
}

} // namespace

void bps_begin(PatchWriter& writer) {
    const std::uint8_t magic[4] = {'B', 'P', 'S', '1'};
    put(writer, magic, sizeof magic);
    put_number(writer, writer.source_size); // source size
    put_number(writer, writer.source_size); // target size: never other than the source's
    put_number(writer, 0);                  // metadata size: none
}

void bps_source(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    writer.source_crc = libdeflate_crc32(writer.source_crc, bytes, length);
}

void bps_copy(PatchWriter& writer, std::uint64_t, const std::uint8_t* bytes, std::size_t length) {
    writer.target_crc = libdeflate_crc32(writer.target_crc, bytes, length);
    flush_literal(writer);
    // Copies follow on in the source as in the target: one SourceRead for all of them.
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
    // The patch's own CRC-32 covers every byte before it, the two above included.
    const std::uint32_t patch_crc = writer.patch_crc;
    put_le32(writer, patch_crc);
}

} // namespace zidura
