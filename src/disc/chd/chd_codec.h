// The codecs a CHD's hunks are compressed with, one hunk at a time.
//
// A v5 header names up to four codecs by a four-letter tag, and each hunk says which of them
// compressed it. The generic ones take the hunk's bytes as they are: "zlib" (raw deflate),
// "lzma" (raw LZMA, its properties not stored but those chdman's encoder takes for the hunk's
// size), "zstd", "huff" (the bytes Huffman-coded by a tree stored before them) and "flac" (the
// bytes as 16-bit stereo samples, the first byte 'L' or 'B' telling their byte order). The CD
// ones ("cdlz", "cdzl", "cdzs", "cdfl") split the hunk's frames into their 2352-byte sectors
// and their 96 bytes of subcode, each part compressed on its own: the sectors by LZMA, deflate,
// zstd or FLAC (the samples big-endian), the subcode by deflate or zstd. Every codec but FLAC
// starts with a header: one bit per frame whose sector had its sync and error-correction codes
// taken out (the compressor keeps only what it can make again), then the length of the sectors'
// part in two bytes, or three for a hunk of 64 KiB or more.
//
// v3 and v4 files know only deflate ("zlib" and "zlib+"), over the whole hunk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zidura {

struct ChdCodecs; // a decoder of every kind and its buffers, one per decoding thread

constexpr std::uint32_t chd_tag(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// Whether this build decodes the codec of `tag`.
bool chd_codec_known(std::uint32_t tag);

// A decoder for hunks of `hunk_bytes` bytes; null when out of memory.
ChdCodecs* chd_codecs_create(std::size_t hunk_bytes);
void chd_codecs_destroy(ChdCodecs* codecs);

// Decodes `length` bytes at `source` by the codec `tag` into exactly `hunk_bytes` bytes at
// `destination`, the hunk size the decoder was made for. False for data that does not decode
// to exactly that; nothing is read or written outside the two buffers whatever they hold.
bool chd_decode(ChdCodecs& codecs, std::uint32_t tag, const std::uint8_t* source,
                std::size_t length, std::uint8_t* destination);

// ---- Huffman codes, also the coding of a v5 file's map ------------------------------------

// Bits read from the most significant down; reading past the end gives zeros and marks the
// reader as overrun.
struct ChdBits {
    const std::uint8_t* data;
    std::size_t length; // bytes
    std::size_t at;     // bits consumed
    bool overrun;
};

std::uint32_t chd_bits_read(ChdBits& bits, unsigned count); // count <= 24

// A canonical Huffman code of up to 256 symbols of at most 16 bits, decoded through a table
// indexed by the next `max_bits` bits.
inline constexpr unsigned kChdHuffmanSymbols = 256;
struct ChdHuffman {
    unsigned symbols;
    unsigned max_bits;
    std::uint8_t lengths[kChdHuffmanSymbols];
    std::uint16_t table[1u << 16]; // symbol << 5 | its length
};

// Reads the code lengths in the run-length form of a v5 map's tree. False when they make no
// code.
bool chd_huffman_read_rle(ChdHuffman& code, ChdBits& bits, unsigned symbols, unsigned max_bits);

// The next symbol.
unsigned chd_huffman_decode(const ChdHuffman& code, ChdBits& bits);

} // namespace zidura
