/*
 * Packs an ISO image into a single-file ISZ image: header, chunk table, chunk data. encode writes
 * the header first, with offsets worked out from the chunk count, then fills table and data side
 * by side in one loop. The loop must add exactly one 3-byte entry per chunk, or the data offset in
 * the header no longer fits.
 */
#include "support/isz_encode.h"

#include <algorithm>
#include <zlib.h>

namespace isz_encode {
namespace {

// Writes the low `bytes` bytes of the value, lowest first; higher ones are dropped.
void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& iso, const Options& options) {
    const std::size_t size = options.chunk_size;
    // Rounds up, so a short last chunk counts: 5000 bytes in chunks of 2048 make 3, the last of
    // 904.
    const std::size_t chunks = (iso.size() + size - 1) / size;
    std::vector<std::uint8_t> out = {'I', 's', 'Z', '!'};
    put(out, kHeaderSize, 1);              // header size
    put(out, 1, 1);                        // version
    put(out, 0x12345678, 4);               // volume serial number
    put(out, 2048, 2);                     // sector size
    put(out, iso.size() / 2048, 4);        // sectors
    put(out, 0, 1);                        // no password
    put(out, 0, 8);                        // segment size: one file
    put(out, chunks, 4);                   // chunks
    put(out, size, 4);                     // chunk size
    put(out, 3, 1);                        // bytes of a chunk table entry
    put(out, 0, 1);                        // segment number
    put(out, kHeaderSize, 4);              // chunk table offset
    put(out, 0, 4);                        // segment table offset: none
    put(out, kHeaderSize + 3 * chunks, 4); // data offset
    put(out, 0, 1);                        // reserved
    out.resize(kHeaderSize, 0);            // what UltraISO keeps after the 48 bytes described
    std::vector<std::uint8_t> table;
    std::vector<std::uint8_t> data;
    for (std::size_t n = 0; n < chunks; ++n) {
        const auto from = iso.begin() + static_cast<std::ptrdiff_t>(n * size);
        const std::vector<std::uint8_t> chunk(
            from, from + static_cast<std::ptrdiff_t>(std::min(size, iso.size() - n * size)));
        // A chunk of zeros alone keeps kind 0 and stores no data, so its entry is 0 before the
        // XOR.
        std::uint32_t kind = 0;
        std::vector<std::uint8_t> kept;
        if (std::any_of(chunk.begin(), chunk.end(), [](std::uint8_t b) { return b != 0; })) {
            // The kinds take turns by chunk number, and chunks of zeros use up a turn too. The
            // list must not be empty.
            Chunk how = options.kinds[n % options.kinds.size()];
            if (how == Chunk::Bzip2 && !options.bzip2) how = Chunk::Zlib;
            if (how == Chunk::Stored) {
                kind = 1;
                kept = chunk;
            } else if (how == Chunk::Zlib) {
                kind = 2;
                // Room for the worst case; compress2 sets length to the size really used, and kept
                // is cut to it.
                uLongf length = compressBound(static_cast<uLong>(chunk.size()));
                kept.resize(length);
                compress2(kept.data(), &length, chunk.data(), static_cast<uLong>(chunk.size()), 6);
                kept.resize(length);
            } else {
                kind = 3;
                kept = options.bzip2(chunk);
            }
        }
        // The kind sits above 22 bits of length, so a stored chunk must stay below 4 MiB. Kind 2
        // with 1000 bytes is 0x8003E8, written E8 03 80.
        put(table, kind << 22 | static_cast<std::uint32_t>(kept.size()), 3);
        data.insert(data.end(), kept.begin(), kept.end());
    }
    static const std::uint8_t key[4] = {0xB6, 0x8C, 0xA5, 0xDE};
    // The 4-byte key runs on across the 3-byte entries, so the second entry starts with key[3].
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] ^= key[i % 4];
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace isz_encode
