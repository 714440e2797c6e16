// Follows EZB Systems' published description of the ISZ file format (version 1.00, 2006), with what
// files made by UltraISO show beside it (a forum thread of EZB Systems on the format): a header
// that may be longer than the description's 48 bytes, its `header_size` saying how long, and a
// chunk table whose bytes are coded by XOR with the repeating key B6 8C A5 DE.
//
//   0   "IsZ!"                     17  segment size (8 bytes; 0: one file)
//   4   header size                25  number of chunks (4)
//   5   version                    29  chunk size in bytes (4), a multiple of the sector size
//   6   volume serial number (4)   33  bytes of each chunk table entry
//   10  sector size (2)            34  segment number
//   12  sectors of the image (4)   35  offset of the chunk table (4; 0: none)
//   16  password protection        39  offset of the segment table (4; 0: none)
//                                  43  offset of the first chunk's data (4)
//
// All little-endian. Each chunk table entry, read as a little-endian number of its size, holds
// the chunk's kind in its top two bits (0 zeros, 1 stored, 2 zlib, 3 bzip2) and the bytes it
// takes in the file below them; the chunks lie one after another from the data offset, and
// each but the last decodes to the chunk size.
#include "disc/isz/isz_read.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <zlib.h>

#include "platform/host_file.h"

namespace zidura {
namespace {

constexpr std::uint8_t kKey[4] = {0xB6, 0x8C, 0xA5, 0xDE};
constexpr std::size_t kHeaderSize = 48;
// Chunks larger than this are refused: UltraISO writes 128 KiB, and the two buffers stay small.
constexpr std::size_t kMaxChunk = 4 * 1024 * 1024;

enum ChunkKind : std::uint8_t { Zeros = 0, Stored = 1, Zlib = 2, Bzip2 = 3 };

struct IszHeader {
    std::uint16_t sector_size;
    std::uint32_t sectors;
    std::uint32_t chunks;
    std::uint32_t chunk_size;
    std::uint8_t entry_size;
    std::uint32_t table_at;
    std::uint32_t data_at;
};

struct IszBuffers {
    std::uint8_t stored[kMaxChunk];  // a chunk as the file holds it
    std::uint8_t decoded[kMaxChunk]; // and as the image holds it
};

std::uint64_t le(const std::uint8_t* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes; i > 0; --i)
        value = value << 8 | at[i - 1];
    return value;
}

// What the header says, checked for what this reader takes; false for anything else.
bool read_header(const std::uint8_t (&bytes)[kHeaderSize], IszHeader& header) {
    if (std::memcmp(bytes, "IsZ!", 4) != 0 || bytes[4] < kHeaderSize) return false;
    header.sector_size = static_cast<std::uint16_t>(le(bytes + 10, 2));
    header.sectors = static_cast<std::uint32_t>(le(bytes + 12, 4));
    const bool password = bytes[16] != 0;
    const std::uint64_t segment_size = le(bytes + 17, 8);
    header.chunks = static_cast<std::uint32_t>(le(bytes + 25, 4));
    header.chunk_size = static_cast<std::uint32_t>(le(bytes + 29, 4));
    header.entry_size = bytes[33];
    header.table_at = static_cast<std::uint32_t>(le(bytes + 35, 4));
    const std::uint32_t segments_at = static_cast<std::uint32_t>(le(bytes + 39, 4));
    header.data_at = static_cast<std::uint32_t>(le(bytes + 43, 4));
    if (password || segment_size != 0 || segments_at != 0 || header.table_at == 0) return false;
    if (header.sector_size == 0 || header.chunk_size == 0 || header.chunk_size > kMaxChunk ||
        header.chunk_size % header.sector_size != 0 || header.entry_size < 2 ||
        header.entry_size > 8)
        return false;
    const std::uint64_t bytes_total = std::uint64_t{header.sectors} * header.sector_size;
    return header.chunks == (bytes_total + header.chunk_size - 1) / header.chunk_size;
}

bool inflate_chunk(const std::uint8_t* stored, std::size_t length, std::uint8_t* decoded,
                   std::size_t size) {
    uLongf got = static_cast<uLongf>(size);
    return uncompress(decoded, &got, stored, static_cast<uLong>(length)) == Z_OK && got == size;
}

// bzip2 through libarchive's filter, from memory. The chunk's stream is read with the magic
// "BZh" in front, whatever its first three bytes hold.
bool bunzip_chunk(std::uint8_t* stored, std::size_t length, std::uint8_t* decoded,
                  std::size_t size) {
    if (length < 4) return false;
    std::memcpy(stored, "BZh", 3);
    archive* a = archive_read_new();
    if (a == nullptr) return false;
    archive_read_support_filter_bzip2(a);
    archive_read_support_format_raw(a);
    archive_entry* entry;
    std::size_t got = 0;
    bool good = archive_read_open_memory(a, stored, length) == ARCHIVE_OK &&
                archive_read_next_header(a, &entry) == ARCHIVE_OK;
    while (good && got < size) {
        la_ssize_t n = archive_read_data(a, decoded + got, size - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Exactly the chunk's size: nothing may follow.
    std::uint8_t more;
    good = good && got == size && archive_read_data(a, &more, 1) == 0;
    archive_read_free(a);
    return good;
}

UnpackResult decode_chunks(std::FILE* in, std::FILE* out, const IszHeader& header,
                           std::uint64_t limit, std::uint64_t& written) {
    static IszBuffers buffers; // one decoding at a time: the image opener's thread
    const std::uint64_t total = std::uint64_t{header.sectors} * header.sector_size;
    if (total > limit) return UnpackResult::TooLarge;
    std::uint64_t data_at = header.data_at;
    for (std::uint32_t n = 0; n < header.chunks; ++n) {
        std::uint8_t entry[8];
        if (!host_fseek(in, header.table_at + std::uint64_t{n} * header.entry_size) ||
            std::fread(entry, 1, header.entry_size, in) != header.entry_size)
            return UnpackResult::CutShort;
        for (std::uint8_t i = 0; i < header.entry_size; ++i)
            entry[i] ^= kKey[(n * header.entry_size + i) % 4];
        const std::uint64_t value = le(entry, header.entry_size);
        const int shift = 8 * header.entry_size - 2;
        const auto kind = static_cast<ChunkKind>(value >> shift);
        const std::uint64_t length = value & ((std::uint64_t{1} << shift) - 1);
        const std::size_t size =
            n + 1 < header.chunks ? header.chunk_size : static_cast<std::size_t>(total - written);
        if (kind == Zeros) {
            std::memset(buffers.decoded, 0, size);
        } else {
            if (length > kMaxChunk || (kind == Stored && length != size))
                return UnpackResult::Corrupt;
            const auto stored_length = static_cast<std::size_t>(length);
            if (!host_fseek(in, data_at) ||
                std::fread(buffers.stored, 1, stored_length, in) != stored_length)
                return UnpackResult::CutShort;
            if (kind == Stored)
                std::memcpy(buffers.decoded, buffers.stored, size);
            else if (!(kind == Zlib
                           ? inflate_chunk(buffers.stored, stored_length, buffers.decoded, size)
                           : bunzip_chunk(buffers.stored, stored_length, buffers.decoded, size)))
                return UnpackResult::Corrupt;
            data_at += length;
        }
        if (std::fwrite(buffers.decoded, 1, size, out) != size) return UnpackResult::WriteFailed;
        written += size;
    }
    return UnpackResult::Ok;
}

} // namespace

UnpackResult isz_decode(std::FILE* in, std::FILE* out, std::uint64_t limit,
                        std::uint64_t& written) {
    written = 0;
    std::uint8_t bytes[kHeaderSize];
    IszHeader header;
    if (!host_fseek(in, 0) || std::fread(bytes, 1, sizeof bytes, in) != sizeof bytes ||
        !read_header(bytes, header))
        return UnpackResult::NotThisKind;
    UnpackResult result = decode_chunks(in, out, header, limit, written);
    if (std::fflush(out) != 0) return UnpackResult::WriteFailed;
    return result;
}

} // namespace zidura
