// ECM, the Error Code Modeler format in which raw CD images are shared (".bin.ecm"): a raw image
// with every data sector's sync, header, EDC and parity left out, since they follow from its
// data. Decoding puts them back.
#pragma once

#include <cstdint>
#include <cstdio>

#include "disc/unpack.h"

namespace zidura {

// Decodes the ECM file `in` from its start into `out` from its current position, at most
// `limit` bytes. `written` tells how many were written, also on a failure. CutShort keeps the
// records that arrived whole; Corrupt is a file whose records break the format or whose
// decoded bytes fail the checksum at its end.
UnpackResult ecm_decode(std::FILE* in, std::FILE* out, std::uint64_t limit, std::uint64_t& written);

} // namespace zidura
