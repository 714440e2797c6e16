#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/disc_os.h"

namespace zidura {

void disc_os_name(const char* argument, DiscKind& kind, char (&root)[kRootSize],
                  bool& named_nothing) {
    std::size_t length = std::strlen(argument);
    if (length >= sizeof root) return;
    std::memcpy(root, argument, length + 1);
    kind = DiscKind::Folder;
    struct stat info;
    const bool there = stat(argument, &info) == 0;
    named_nothing = !there;
    // Any file that is not a folder: an image, or an optical drive's device.
    if (there && !S_ISDIR(info.st_mode)) {
        kind = DiscKind::Image;
        return;
    }
    // "/media/cdrom/" and "/media/cdrom" are the same root; "/" stays "/" as an empty root.
    while (length > 0 && root[length - 1] == '/')
        root[--length] = '\0';
}

// Linux shows the files of a mounted CD in lower case: an exact match wins over one that
// differs in case only.
bool disc_os_find([[maybe_unused]] DiscKind kind, const char* root, const char* name,
                  char (&path)[kPathSize]) {
    disc_os_join(root, name, path);
    struct stat info;
    if (stat(path, &info) == 0) return true;
    DIR* dir = opendir(root[0] != '\0' ? root : "/");
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* item = readdir(dir)) {
        if (strcasecmp(item->d_name, name) == 0) {
            std::snprintf(path, sizeof path, "%s/%s", root, item->d_name);
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool disc_os_find_in(const char* folder, const char* name, std::size_t length,
                     char (&path)[kPathSize]) {
    // An empty folder means the current one here, so no slash is added: "/" plus the name would
    // point at the file system's root.
    const char* separator = folder[0] == '\0' || folder[std::strlen(folder) - 1] == '/' ? "" : "/";
    int written = std::snprintf(path, sizeof path, "%s%s%.*s", folder, separator,
                                static_cast<int>(length), name);
    // snprintf returns the length it wanted to write, so a result as large as the buffer means a
    // cut path, which could name some other file.
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof path) return false;
    struct stat info;
    if (stat(path, &info) == 0) return true;
    DIR* dir = opendir(folder[0] != '\0' ? folder : ".");
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* item = readdir(dir)) {
        // The name is bounded by length and need not be terminated. Comparing lengths first keeps
        // "track01.bin" from matching a 7-byte "TRACK01", which strncasecmp alone would accept.
        if (std::strlen(item->d_name) == length && strncasecmp(item->d_name, name, length) == 0) {
            written = std::snprintf(path, sizeof path, "%s%s%s", folder, separator, item->d_name);
            found = written > 0 && static_cast<std::size_t>(written) < sizeof path;
            break;
        }
    }
    closedir(dir);
    return found;
}

std::size_t disc_os_sheet_name(const char* bytes, std::size_t length, char (&name)[kPathSize]) {
    // The bytes are kept as they are, with no change of encoding. A return of 0 means the name
    // does not fit with its terminator, or was empty.
    if (length >= sizeof name) return 0;
    std::memcpy(name, bytes, length);
    name[length] = '\0';
    return length;
}

std::size_t disc_os_shift_jis_utf8(const char* bytes, std::size_t length, char (&name)[kPathSize]) {
    if (length == 0 || length >= sizeof name) return 0;
    iconv_t convert = iconv_open("UTF-8", "CP932");
    if (convert == reinterpret_cast<iconv_t>(-1)) return 0;
    char input[kPathSize];
    std::memcpy(input, bytes, length);
    char* in = input;
    std::size_t in_left = length;
    char* out = name;
    std::size_t out_left = sizeof name - 1;
    std::size_t done = iconv(convert, &in, &in_left, &out, &out_left);
    iconv_close(convert);
    if (done == static_cast<std::size_t>(-1) || in_left != 0) return 0;
    *out = '\0';
    return static_cast<std::size_t>(out - name);
}

bool disc_os_opens_as_file(const char* path) {
    // Only a regular file: opened for reading, a FIFO would wait for a writer for ever. Looked
    // at before it is opened, and once open without waiting, for the path may change between.
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    close(fd);
    return regular;
}

bool disc_os_separator(char c) {
    return c == '/';
}

void disc_os_join(const char* root, const char* name, char (&path)[kPathSize]) {
    std::snprintf(path, sizeof path, "%s/%s", root, name);
}

} // namespace zidura
