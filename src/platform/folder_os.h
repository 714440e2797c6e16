// What putting pictures back asks of the operating system about folders and paths, one
// implementation per OS (folder_posix.cpp, folder_windows.cpp): the names a folder holds, and
// whether a path to be written lies inside a folder the run reads from.
#pragma once

#include <cstddef>

#include "common/constants.h"

namespace zidura {

// The names of one folder, one at a time, "." and ".." left out.
struct FolderScan {
    void* handle; // the OS's own, or null when the folder is not open
    bool first;   // Windows: the name the opening found is not yet given
    char name[kPathSize];
    char pattern[kPathSize]; // Windows: what the scan was opened with
};

bool folder_scan_open(FolderScan& scan, const char* folder);
// The next name, or null at the end; the text lives until the next call.
const char* folder_scan_next(FolderScan& scan);
void folder_scan_close(FolderScan& scan);

// The absolute path of `path` with every link and "." or ".." resolved; of a path not yet there
// its folder is resolved and its last part kept as it is. False when its folder is not
// there.
bool path_resolve(const char* path, char (&resolved)[kPathSize]);

// Whether resolved path `path` is `folder` itself or lies anywhere inside it, both resolved,
// compared as the file system compares names.
bool path_within(const char* path, const char* folder);

// Whether `path` is an existing folder.
bool path_is_folder(const char* path);

} // namespace zidura
