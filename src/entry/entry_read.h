// An archive entry as the walk reads it: the tests on a sector's first bytes that find an
// entry and its kind, the byte order of its fields, and the token stream that expands into a
// picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.h"
#include "common/constants.h"
#include "entry/entry_format.h"

namespace zidura {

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

} // namespace zidura
