// An ISZ encoder for the tests, written from EZB Systems' description of the ISZ format 1.00 and
// the header UltraISO writes (64 bytes, the chunk table coded by XOR with B6 8C A5 DE), apart
// from the reader's code: no Debian program writes ISZ.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace isz_encode {

// How each chunk is kept: all-zero chunks are always left out.
enum class Chunk : std::uint8_t { Zlib, Stored, Bzip2 };

struct Options {
    std::uint32_t chunk_size = 64 * 1024;
    // The kind of chunk `n` (cycled over this list).
    std::vector<Chunk> kinds = {Chunk::Zlib, Chunk::Stored, Chunk::Bzip2};
    // Compresses a chunk as bzip2 does; Bzip2 chunks are kept zlib-compressed without it.
    std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> bzip2;
};

// An ISZ file of `iso`, 2048-byte sectors, in one segment.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& iso, const Options& options);

// Where the header says the chunks' data begins, and where the table begins.
inline constexpr std::size_t kHeaderSize = 64;

} // namespace isz_encode
