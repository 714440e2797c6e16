// The operating system's half of reaching the disc: how an argument names a root, how a name is
// found in a folder or drive, and how paths are joined. disc.cpp holds what both share; CMake
// builds disc_posix.cpp or disc_windows.cpp beside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constants.h"

namespace zidura {

// How an argument reaches the disc's root.
enum class DiscKind : std::uint8_t { None, Folder, DriveLetter, Image };

// "Q:", a folder without its trailing separator, or an image's path.
inline constexpr std::size_t kRootSize = kPathSize - 256;

// Reads the argument (not empty) into `kind` and `root`: DiscKind::Image for a file to open as
// a disc image, where image reading is built in. DiscKind::None when the argument cannot name a
// root. Sets `named_nothing` when the argument is no drive form and nothing is there.
void disc_os_name(const char* argument, DiscKind& kind, char (&root)[kRootSize],
                  bool& named_nothing);

// Whether the character separates a path's folders.
bool disc_os_separator(char c);

// The path to open for `name` in the folder or drive: its real spelling on a match that
// ignores case. False when no file of that name is there.
bool disc_os_find(DiscKind kind, const char* root, const char* name, char (&path)[kPathSize]);

// The path of the file `name` (`length` bytes, one part of a path) in `folder` ("" for the
// current one): its exact spelling where that is there, else one that differs in case only.
// False when neither is there.
bool disc_os_find_in(const char* folder, const char* name, std::size_t length,
                     char (&path)[kPathSize]);

// A file name a sheet gives in bytes that are not UTF-8, taken for Shift-JIS (as Japanese
// discs' sheets write them), as this system's file layer takes it: the bytes as they are where
// names are bytes, UTF-8 where the file layer takes UTF-8. Returns its length in `name`; 0 when
// it cannot be converted.
std::size_t disc_os_sheet_name(const char* bytes, std::size_t length, char (&name)[kPathSize]);

// The UTF-8 spelling of a Shift-JIS file name (through code page 932, as Windows reads it), which
// the file takes where it was unpacked or copied on a system whose names are UTF-8. Returns its
// length in `name`; 0 when the bytes are no Shift-JIS.
std::size_t disc_os_shift_jis_utf8(const char* bytes, std::size_t length, char (&name)[kPathSize]);

// Whether the path is a regular file that opens for reading; never waits on what is not.
bool disc_os_opens_as_file(const char* path);

// "root" + separator + "name", as opened and as messages show it.
void disc_os_join(const char* root, const char* name, char (&path)[kPathSize]);

} // namespace zidura
