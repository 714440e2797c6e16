/*
 * Lists folders with readdir and settles where a path lies by letting realpath resolve it. A scan
 * is opened, stepped until it gives null, then closed; the directory stream travels in the scan's
 * untyped handle. path_within compares text only, so both its arguments must first have gone
 * through path_resolve, or links and ".." would mislead it.
 */
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include "platform/folder_os.h"

namespace zidura {

bool folder_scan_open(FolderScan& scan, const char* folder) {
    scan.handle = opendir(folder);
    scan.first = false;
    return scan.handle != nullptr;
}

const char* folder_scan_next(FolderScan& scan) {
    if (scan.handle == nullptr) return nullptr;
    while (dirent* item = readdir(static_cast<DIR*>(scan.handle))) {
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
        // The entry belongs to the directory stream and may be overwritten by the next readdir, so
        // the name is copied into the scan.
        std::snprintf(scan.name, sizeof scan.name, "%s", item->d_name);
        return scan.name;
    }
    return nullptr;
}

void folder_scan_close(FolderScan& scan) {
    if (scan.handle != nullptr) closedir(static_cast<DIR*>(scan.handle));
    // Clearing the handle makes a second close harmless and a later folder_scan_next return null.
    scan.handle = nullptr;
}

bool path_resolve(const char* path, char (&resolved)[kPathSize]) {
    char real[PATH_MAX];
    // What is there is resolved whole, a link as its last part included.
    if (realpath(path, real) != nullptr)
        return std::snprintf(resolved, sizeof resolved, "%s", real) < static_cast<int>(kPathSize);
    // The folder part resolved by the system, the last part joined to it as it is.
    const char* slash = std::strrchr(path, '/');
    // For "out/new.bmp" run in /home/u, folder becomes "out", realpath gives "/home/u/out", and
    // the result is "/home/u/out/new.bmp".
    char folder[kPathSize];
    const char* last = path;
    if (slash == nullptr) {
        std::snprintf(folder, sizeof folder, ".");
    } else {
        std::size_t length = static_cast<std::size_t>(slash - path);
        if (length >= sizeof folder) return false;
        std::memcpy(folder, path, length);
        folder[length] = '\0';
        // In "/new.bmp" the slash is at position 0, so the copied folder part is empty and the
        // root has to be put back.
        if (length == 0) std::snprintf(folder, sizeof folder, "/");
        last = slash + 1;
    }
    if (realpath(folder, real) == nullptr) return false;
    // "." and ".." as the last part, or none at all, are folders the system resolves too.
    if (last[0] == '\0' || std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0) {
        char whole[kPathSize];
        if (std::snprintf(whole, sizeof whole, "%s/%s", real, last) >= static_cast<int>(kPathSize))
            return false;
        if (realpath(whole, real) == nullptr) return false;
        return std::snprintf(resolved, sizeof resolved, "%s", real) < static_cast<int>(kPathSize);
    }
    // A resolved root already ends in a slash; a second one would give "//new.bmp", which
    // path_within would not match against "/new.bmp".
    const char* between = std::strcmp(real, "/") == 0 ? "" : "/";
    return std::snprintf(resolved, sizeof resolved, "%s%s%s", real, between, last) <
           static_cast<int>(kPathSize);
}

bool path_within(const char* path, const char* folder) {
    std::size_t length = std::strlen(folder);
    while (length > 1 && folder[length - 1] == '/')
        --length;
    if (std::strncmp(path, folder, length) != 0) return false;
    // The prefix must end where a path component ends: folder "/a/b" holds "/a/b/c" but not
    // "/a/bc". The root needs its own case, since its slash is already part of the prefix and
    // path[1] is then a letter of the name.
    return path[length] == '\0' || path[length] == '/' || (length == 1 && folder[0] == '/');
}

bool path_is_folder(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace zidura
