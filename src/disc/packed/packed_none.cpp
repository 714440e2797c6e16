// Built without libarchive: no container or compressed stream is read.
#include "disc/packed/packed_read.h"

namespace zidura {

UnpackResult packed_list(const char*, PackedEntry*, std::size_t, std::size_t& count) {
    count = 0;
    return UnpackResult::NotThisKind;
}

UnpackResult packed_extract(const char*, bool, const char*, std::FILE*, std::uint64_t,
                            std::uint64_t& written) {
    written = 0;
    return UnpackResult::NotThisKind;
}

} // namespace zidura
