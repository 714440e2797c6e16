// The way back into ROZURE.DEZ: a picture coded as the fewest tokens the format allows, and an
// entry built around them that the walk reads as it reads the disc's own.
//
// A token is two bytes: a literal pixel, or a copy run of 1 to 127 pixels from a fixed distance
// behind the pixel being written, horizontal -8 to 7 and vertical 0 to 15 rows up. Every token
// costs the same, so the shortest entry is the one with the fewest tokens. From each pixel the
// longest run any legal distance gives is its reach, and the position a token from p can reach,
// p plus that reach, never falls as p grows (the run from p goes on from p + 1); so the longest
// token at every step, found in one pass, gives the fewest tokens for the whole picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry/entry_read.h"

namespace zidura {

// Longest copy run of one token, in pixels.
inline constexpr std::uint32_t kMaxRun = 127;
// Fewest pixels a picture may have and still be written when decoded: its last copy run must
// start at pixel 385 or later to carry the position to 512.
inline constexpr std::uint32_t kMinCodedPixels = kMinWrittenPixels - kMaxRun + 1;

// Codes `pixels` (width * height 15-bit values, row-major; bit 15 is ignored) as the fewest
// tokens from which the reader's decoder gives exactly these pixels, reading only pixels this
// picture has already written, and which carry the output position to 512 or more. Writes the
// token bytes into `tokens` and returns their count (always even), or 0 when they do not fit
// `capacity` or the picture cannot be coded so: width or height of 0 or less, more than
// kMaxPixels pixels, or fewer than kMinCodedPixels, or a small picture that no copy run can
// close (below). Every token is the longest run from where it starts (a literal where no copy
// covers two pixels), and of equally long runs the first distance in the order "same row,
// nearest first; then one row up, two rows up, ..., each row from -8 to 7" is taken, so the
// result depends on the pixels alone. A picture of fewer than 512 pixels ends on a copy run that
// carries the position to 512, from the earliest pixel any distance copies the rest of the
// picture from; none such, and it cannot be coded.
//
// Safe to call from several threads at once: each thread has its own scratch (a padded copy of
// the picture, 1.2 MB), allocated on its first call and kept; 0 also when that allocation fails.
std::size_t encode_tokens(const std::uint16_t* pixels, std::int32_t width, std::int32_t height,
                          std::uint8_t* tokens, std::size_t capacity);

// Builds an entry in `out` from the original entry `entry` (its first `entry_length` = L + 32
// bytes, still scrambled, as the archive holds them) of kind `kind` and the new token stream:
// the entry header as it was but for the sector count (byte 3, set to `sectors`) and the
// payload length (bytes 5 to 7); a prefixed entry's twelve bytes 32 to 43 as they were; the
// image block's eight header bytes as they were; the tokens scrambled with the entry's own key;
// zero from the payload's end to sectors * 2048. Returns the entry's length (sectors * 2048), or
// 0 when `kind` is None, the original is too short for its header and block header, the payload
// does not fit the sectors, the record buffer or `capacity`, or `sectors` is 0 or above 255.
std::size_t build_entry(const std::uint8_t* entry, std::size_t entry_length, EntryKind kind,
                        const std::uint8_t* tokens, std::size_t token_bytes, std::uint32_t sectors,
                        std::uint8_t* out, std::size_t capacity);

// Sectors an entry of this kind needs for token_bytes of tokens (header, block header and
// tokens, rounded up to whole sectors).
std::uint32_t entry_sectors_needed(EntryKind kind, std::size_t token_bytes);

// Bytes of an entry of this kind with token_bytes of tokens, header included: L + 32.
std::size_t entry_bytes_needed(EntryKind kind, std::size_t token_bytes);

} // namespace zidura
