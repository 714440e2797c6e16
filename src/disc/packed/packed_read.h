// Compressed images read through libarchive: the members of a zip or 7z archive (a .cue and its
// .bin, an .iso), and the one stream of a gzip, xz or bzip2 file ("disc.iso.gz").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/constants.h"
#include "disc/unpack.h"

namespace zidura {

struct PackedEntry {
    char name[kPathSize]; // as the archive names it, folders separated by '/'
    std::uint64_t size;   // as the archive claims it
    bool sized;           // whether it claims one
};

// The regular files of the zip or 7z archive at `path`, in its order, up to `room` of them.
// TooLarge when one of them, or all together, claim more than a CD holds.
UnpackResult packed_list(const char* path, PackedEntry* entries, std::size_t room,
                         std::size_t& count);

// Decodes the member `name` of the archive at `path` (or, with `stream`, the one stream of a
// compressed file, `name` unused) into `out`, at most `limit` bytes; `written` tells how many
// were written, also on a failure.
UnpackResult packed_extract(const char* path, bool stream, const char* name, std::FILE* out,
                            std::uint64_t limit, std::uint64_t& written);

} // namespace zidura
