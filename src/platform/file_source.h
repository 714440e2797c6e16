// The host file's own reads, one file per operating system: the archive read straight from a
// folder or a mounted disc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zidura {

// What stopped a read short.
enum class SourceFault : std::uint8_t {
    None,
    Failed, // the read failed
    Gone,   // a drive without its disc, or a device that has been unplugged
};

int file_source_open(const char* path, std::uint64_t& size); // -1 when not a readable file

// Reads up to `length` bytes at `offset`; returns how many arrived. `fault` says why fewer did,
// when a read failed rather than the file ending. The read moves no offset kept with `fd`, so
// threads may read one descriptor at once.
std::size_t file_source_read(int fd, std::uint64_t offset, std::uint8_t* destination,
                             std::size_t length, SourceFault& fault);

void file_source_close(int fd);

} // namespace zidura
