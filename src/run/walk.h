// The walk over ROZURE.DEZ and the decoding of its picture entries.
//
// The archive has no directory. The walk looks at the first 36 bytes of every 2048-byte sector
// from offset 2048 on; a sector whose header bytes hold zeros where an entry header has them is
// a candidate, and a candidate whose payload begins as a picture does is an entry. An entry is
// read whole into the record buffer, descrambled with its one-byte key, expanded into the image
// buffer and handed to the writer; the walk then skips the sectors the entry occupies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/state.h"

namespace zidura {

enum class EntryKind : std::uint8_t {
    None,
    Direct,   // image block right after the header, at offset 32
    Prefixed, // "Cs" and ten more bytes, then the image block at offset 44
};

// What became of a recognised entry.
enum class EntryOutcome : std::uint8_t {
    Written,     // a file was written (or, when only listing, would be)
    TooSmall,    // fewer than 512 pixels decoded: no file
    BadLength,   // payload length that cannot hold an image block or overflows the record buffer
    BadSize,     // width or height of zero or less, or more pixels than the image buffer holds
    BadCopy,     // a copy run whose source lies outside the image buffer
    WriteFailed, // the writer failed and has said so: the run ends
    Lost,        // its payload could not all be read: no file, its number used up
};

inline std::uint16_t read_be16(const std::uint8_t* buffer, std::size_t offset) {
    return static_cast<std::uint16_t>(buffer[offset] << 8 | buffer[offset + 1]);
}

inline std::uint32_t read_be24(const std::uint8_t* buffer, std::size_t offset) {
    return static_cast<std::uint32_t>(buffer[offset]) << 16 |
           static_cast<std::uint32_t>(buffer[offset + 1]) << 8 | buffer[offset + 2];
}

// How far back a copy token's source lies, in pixels, from its second byte: the high nibble a
// signed horizontal step of -8 to 7, the low nibble 0 for the same row or 1 to 15 for 15 rows up
// to 1 row up, in a picture of `width` pixels per row. Negative when the source lies behind.
inline std::int64_t copy_distance(std::uint8_t b1, std::int32_t width) {
    int horizontal = b1 >> 4;
    if (horizontal >= 8) horizontal -= 16;
    int vertical = b1 & 0x0F;
    if (vertical != 0) vertical -= 16;
    return horizontal + static_cast<std::int64_t>(vertical) * width;
}

// The zero tests on a sector's first 36 bytes: bytes 0, 1, 2, 4, 8 and 20 to 31 are zero.
bool is_candidate(const std::uint8_t* probe);

// The kind of a candidate, from its raw (still scrambled) bytes 32 to 34.
EntryKind entry_kind(const std::uint8_t* probe);

// Expands the token stream record[start, end) into `image`, a picture of `width` pixels per row
// and `pixels` pixels in all. `position` receives the output position reached, which counts a
// last copy run in full even though writing stops at `pixels`. Returns false, leaving the
// picture unfinished, when a copy would read outside the image buffer. `record` must hold
// kRecordBufferSize bytes: an odd stream's last token takes its second byte from record[end].
bool expand_tokens(const std::uint8_t* record, std::size_t start, std::size_t end,
                   std::uint8_t* image, std::int32_t width, std::uint32_t pixels,
                   std::uint32_t& position);

// Descrambles and decodes the entry in the record buffer (image block at `block_offset`, the
// payload ending at `end`), then hands a large enough picture to the writer.
EntryOutcome decode_image_block(ConverterState& state, std::uint32_t entry, std::size_t end,
                                std::size_t block_offset, std::uint8_t key);

// Walks the whole archive, past any sectors that cannot be read. Returns false when some could
// not, when the disc has gone or when a writer failed; the closing message has then been
// printed.
bool scan_archive(ConverterState& state);

} // namespace zidura
