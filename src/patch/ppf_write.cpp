// PPF 3.0, as the format's description for developers (PPF3.txt, "Playstation Patch File
// version 3.0 file-structure") lays it out: a 60-byte header, the 1024 bytes of the source at
// 0x9320 that a patcher compares before it patches a BIN image, then records of an 8-byte
// little-endian offset, a length of 1 to 255 and that many bytes. No undo data and no
// FILE_ID.DIZ. A record only overwrites bytes, so a PPF patch cannot make a file longer.
#include <cstring>

#include "patch/patch.h"

namespace zidura {
namespace {

constexpr std::size_t kHeaderSize = 60;
constexpr std::size_t kRecordMost = 255; // bytes one record carries
constexpr std::size_t kRecordHead = 9;   // its offset and length

// Record bytes go to the file once the header is out, else are held until it is.
void put(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    if (writer.header_written) {
        output_write(writer.out, bytes, length);
        return;
    }
    if (writer.held_used + length > kPpfHeldSize) {
        writer.failed = true;
        return;
    }
    std::memcpy(writer.held + writer.held_used, bytes, length);
    writer.held_used += length;
}

void write_header(PatchWriter& writer, bool block_check) {
    std::uint8_t header[kHeaderSize];
    std::memcpy(header, "PPF30", 5);  // 0x00: magic
    header[5] = 0x02;                 // 0x05: encoding method, PPF 3.0
    std::memset(header + 6, ' ', 50); // 0x06: description, 50 bytes
    std::memcpy(header + 6, "zidura", 6);
    header[56] = 0x00;                // 0x38: image type, BIN
    header[57] = block_check ? 1 : 0; // 0x39: block check
    header[58] = 0x00;                // 0x3A: undo data, none
    header[59] = 0x00;                // 0x3B: unused
    output_write(writer.out, header, sizeof header);
    if (block_check) output_write(writer.out, writer.block, kPpfBlockSize); // 0x3C: the block
    writer.header_written = true;
    output_write(writer.out, writer.held, writer.held_used);
    writer.held_used = 0;
}

void flush_literal(PatchWriter& writer) {
    std::uint64_t offset = writer.literal_target;
    const std::uint8_t* bytes = writer.literal;
    std::size_t left = writer.literal_length;
    while (left > 0) {
        const std::size_t n = left < kRecordMost ? left : kRecordMost;
        std::uint8_t head[kRecordHead];
        for (int i = 0; i < 8; ++i)
            head[i] = static_cast<std::uint8_t>(offset >> (8 * i));
        head[8] = static_cast<std::uint8_t>(n);
        put(writer, head, sizeof head);
        put(writer, bytes, n);
        offset += n;
        bytes += n;
        left -= n;
    }
    writer.literal_length = 0;
}

} // namespace

void ppf_begin(PatchWriter& writer) {
    // The header waits for the check block, which comes with the source's bytes.
    writer.header_written = false;
    writer.block_have = 0;
    writer.held_used = 0;
}

void ppf_source(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    const std::uint64_t at = writer.source_at;
    const std::uint64_t block_end = kPpfBlockAt + kPpfBlockSize;
    if (writer.header_written || at + length <= kPpfBlockAt || at >= block_end) return;
    const std::uint64_t from = at > kPpfBlockAt ? at : kPpfBlockAt;
    const std::uint64_t to = at + length < block_end ? at + length : block_end;
    std::memcpy(writer.block + (from - kPpfBlockAt), bytes + (from - at),
                static_cast<std::size_t>(to - from));
    writer.block_have += static_cast<std::size_t>(to - from);
    if (writer.block_have == kPpfBlockSize) write_header(writer, true);
}

void ppf_copy(PatchWriter& writer) {
    flush_literal(writer);
}

void ppf_literal(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    if (writer.literal_length > 0 &&
        writer.literal_target + writer.literal_length != writer.target_at)
        flush_literal(writer);
    std::uint64_t target = writer.target_at;
    while (length > 0) {
        if (writer.literal_length == kPatchLiteralSize) flush_literal(writer);
        if (writer.literal_length == 0) writer.literal_target = target;
        std::size_t n = kPatchLiteralSize - writer.literal_length;
        if (length < n) n = length;
        std::memcpy(writer.literal + writer.literal_length, bytes, n);
        writer.literal_length += n;
        target += n;
        bytes += n;
        length -= n;
    }
}

void ppf_end(PatchWriter& writer) {
    flush_literal(writer);
    // A source too short to hold the check block is patched unchecked.
    if (!writer.header_written) write_header(writer, false);
}

} // namespace zidura
