// UltraISO's compressed ISO images (".isz"): the image's blocks in chunks of one size, each kept
// zlib- or bzip2-compressed, stored as it is, or left out when it is all zeros.
#pragma once

#include <cstdint>
#include <cstdio>

#include "disc/unpack.h"

namespace zidura {

// Decodes the ISZ file `in` into `out` from its current position, at most `limit` bytes;
// `written` tells how many were written, also on a failure. NotThisKind for a file that is no
// ISZ, or one this reader does not take (protected by a password, split into segments);
// TooLarge when its header claims more than `limit`; CutShort keeps the chunks that arrived
// whole; Corrupt is a chunk that does not decode to its size.
UnpackResult isz_decode(std::FILE* in, std::FILE* out, std::uint64_t limit, std::uint64_t& written);

} // namespace zidura
