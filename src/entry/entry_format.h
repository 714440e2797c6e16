// An archive entry's layout, read by the walk and written by the coder alike: where entries
// lie, what their first bytes hold, and where the image block begins in each kind.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zidura {

// The walk looks at the first bytes of every 2048-byte sector from this offset on; the first
// sector of the archive is never an entry.
inline constexpr std::uint64_t kWalkStart = 2048; // bytes
inline constexpr std::size_t kProbeSize = 36;     // bytes read at the start of every sector

inline constexpr std::size_t kEntryHeaderSize = 32;     // bytes before an entry's payload
inline constexpr std::size_t kImageBlockHeader = 8;     // bytes before an image block's tokens
inline constexpr std::size_t kDirectBlockOffset = 32;   // image block offset of a direct entry
inline constexpr std::size_t kPrefixedBlockOffset = 44; // image block offset of a prefixed entry
inline constexpr std::uint8_t kBlockMagic = 0x93;       // first byte of every descrambled block

// A direct entry's bytes 32 and 33 XOR to this however they are scrambled, for the one key
// cancels out: the block magic and the block's second byte.
inline constexpr std::uint8_t kDirectCheck = 0xF7;
// Byte 34 is the width's high byte: XORed with byte 32 and the magic, the key cancels again,
// and it stays below this, for widths below 768.
inline constexpr std::uint8_t kWidthHighLimit = 3;
// A prefixed entry's payload begins with these two bytes, never scrambled.
inline constexpr std::uint8_t kPrefixByte0 = 'C';
inline constexpr std::uint8_t kPrefixByte1 = 's';

enum class EntryKind : std::uint8_t {
    None,
    Direct,   // image block right after the header, at offset 32
    Prefixed, // "Cs" and ten more bytes, then the image block at offset 44
};

// Where the image block of an entry of this kind begins.
inline std::size_t block_offset_of(EntryKind kind) {
    return kind == EntryKind::Prefixed ? kPrefixedBlockOffset : kDirectBlockOffset;
}

} // namespace zidura
