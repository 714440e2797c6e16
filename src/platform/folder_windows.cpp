/*
 * Lists folders through FindFirstFile and FindNextFile, and resolves and compares paths by their
 * text. Opening a listing already yields its first entry, so the scan keeps that name and a flag
 * until folder_scan_next hands it out. path_resolve makes a path absolute and checks that its
 * folder exists, which gives path_within two full paths to compare.
 */
#include <cstdio>
#include <cstring>
#include <windows.h>

#include "common/ascii.h"
#include "platform/folder_os.h"

// Every narrow path here is UTF-8: the program's manifest makes it the process's code page.

namespace zidura {
namespace {

bool separator(char c) {
    return c == '\\' || c == '/';
}

} // namespace

bool folder_scan_open(FolderScan& scan, const char* folder) {
    scan.handle = nullptr;
    std::size_t length = std::strlen(folder);
    const char* tail = length > 0 && separator(folder[length - 1]) ? "*" : "\\*";
    if (std::snprintf(scan.pattern, sizeof scan.pattern, "%s%s", folder, tail) >=
        static_cast<int>(sizeof scan.pattern))
        return false;
    WIN32_FIND_DATAA found;
    HANDLE handle = FindFirstFileA(scan.pattern, &found);
    // A folder without a single entry, such as the root of an empty drive, reports this error. It
    // counts as opened with a null handle, so the first folder_scan_next returns null; the return
    // value alone tells it from a failure.
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    scan.handle = handle;
    scan.first = true;
    std::snprintf(scan.name, sizeof scan.name, "%s", found.cFileName);
    return true;
}

const char* folder_scan_next(FolderScan& scan) {
    if (scan.handle == nullptr) return nullptr;
    for (;;) {
        if (scan.first) {
            scan.first = false;
        } else {
            WIN32_FIND_DATAA found;
            if (!FindNextFileA(static_cast<HANDLE>(scan.handle), &found)) return nullptr;
            std::snprintf(scan.name, sizeof scan.name, "%s", found.cFileName);
        }
        // The filter comes after both branches because the entry found by the opening is usually
        // "." itself.
        if (std::strcmp(scan.name, ".") != 0 && std::strcmp(scan.name, "..") != 0) return scan.name;
    }
}

void folder_scan_close(FolderScan& scan) {
    if (scan.handle != nullptr) FindClose(static_cast<HANDLE>(scan.handle));
    scan.handle = nullptr;
}

bool path_resolve(const char* path, char (&resolved)[kPathSize]) {
    DWORD length = GetFullPathNameA(path, static_cast<DWORD>(sizeof resolved), resolved, nullptr);
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed, so both cases are told apart by this one comparison.
    if (length == 0 || length >= sizeof resolved) return false;
    // Its folder must be there, as on other systems.
    char folder[kPathSize];
    std::memcpy(folder, resolved, length + 1);
    char* last = folder + length;
    while (last > folder && !separator(last[-1]))
        --last;
    // "C:\out\new.bmp" is cut to "C:\out", without the separator. For "C:\new.bmp" last is at
    // folder + 3, and the separator stays: "C:" alone would mean the current folder of that drive,
    // not its root.
    if (last > folder + 3)
        last[-1] = '\0';
    else
        *last = '\0';
    DWORD attributes = GetFileAttributesA(folder);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool path_within(const char* path, const char* folder) {
    std::size_t length = std::strlen(folder);
    // Three characters are kept so that "C:\" does not lose its separator.
    while (length > 3 && separator(folder[length - 1]))
        --length;
    // A path shorter than folder differs at its terminator and returns there, so the loop does not
    // read beyond its end.
    for (std::size_t i = 0; i < length; ++i) {
        if (separator(path[i]) && separator(folder[i])) continue;
        if (ascii_upper(path[i]) != ascii_upper(folder[i])) return false;
    }
    // With folder "C:\pics", "C:\pics\a" is inside and "C:\pics2" is not. A folder still ending in
    // a separator, such as "C:\", has already matched up to a component's start, so whatever
    // follows is inside.
    return path[length] == '\0' || separator(path[length]) || separator(folder[length - 1]);
}

bool path_is_folder(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace zidura
