// Built without libarchive and zlib: no ISZ image is read.
#include "disc/isz/isz_read.h"

namespace zidura {

UnpackResult isz_decode(std::FILE*, std::FILE*, std::uint64_t, std::uint64_t& written) {
    written = 0;
    return UnpackResult::NotThisKind;
}

} // namespace zidura
