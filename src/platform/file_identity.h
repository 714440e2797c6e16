// Which file a path names, whatever the spelling: two paths name one file when their
// identities are equal (a hard link, a symlink, "..", another case on a folder that ignores
// case). One implementation per OS (file_identity_posix.cpp, file_identity_windows.cpp).
#pragma once

#include <cstdint>

namespace zidura {

struct FileIdentity {
    std::uint64_t volume; // the device (POSIX) or the volume's serial number (Windows)
    std::uint64_t file;   // the inode or the file index on that volume
};

// False when nothing is there to name (or it cannot be looked at). Follows symlinks.
bool file_identity(const char* path, FileIdentity& identity);

inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.file == b.file;
}

} // namespace zidura
