// Host files named by their UTF-8 paths, of any length, for the code that is the same on every
// system (the disc images, the archive-file argument). Each system's file layer lies in
// host_file_posix.cpp or host_file_windows.cpp.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/constants.h"

namespace zidura {

enum class HostKind : std::uint8_t { None, File, Folder, Other };

// What the path names: nothing, a regular file, a folder, or something else (a device).
HostKind host_kind(const char* path);

// std::fopen, with a path too long for the system's plain calls as well.
std::FILE* host_fopen(const char* path, const char* mode);

// Whether the host_fopen that has just failed was refused for want of permission, rather than
// for a file missing or in use: the one failure the user can mend by changing the file.
bool host_open_denied();
// Opens the path for reading in binary only when it is a regular file, never waiting on what
// is not (opened for reading, a FIFO waits for a writer, a device for its medium): null
// otherwise, with `kind` saying what the path names.
std::FILE* host_fopen_file(const char* path, HostKind& kind);

// Moves to byte `offset` of the file, and tells the file's size, with 64-bit offsets on every
// system (a long has 32 bits on Windows, and a whole DVD-sized image goes past 2 GiB).
bool host_fseek(std::FILE* file, std::uint64_t offset);
bool host_fsize(std::FILE* file, std::uint64_t& size);

// The path in the form to hand a library that opens files itself: on Windows the extended
// "\\?\" form where the path is too long for the plain calls, elsewhere the path as it is.
// False when it does not fit.
bool host_library_path(const char* path, char (&out)[kPathSize]);

} // namespace zidura
