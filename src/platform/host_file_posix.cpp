/*
 * Classifies paths with stat and works on stdio streams through 64-bit offsets. host_fopen_file
 * wraps a descriptor it has already checked, so the file tested is the file read.
 */
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host_file.h"

namespace zidura {

HostKind host_kind(const char* path) {
    struct stat info;
    // Any failure counts as nothing there, a folder that may not be searched included; links are
    // followed.
    if (stat(path, &info) != 0) return HostKind::None;
    if (S_ISREG(info.st_mode)) return HostKind::File;
    return S_ISDIR(info.st_mode) ? HostKind::Folder : HostKind::Other;
}

std::FILE* host_fopen(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

// Reads errno, so ask before another call can change it.
bool host_open_denied() {
    return errno == EACCES || errno == EPERM;
}

std::FILE* host_fopen_file(const char* path, HostKind& kind) {
    // Looked at before it is opened, and again once open, for the path may change between.
    kind = host_kind(path);
    if (kind != HostKind::File) return nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    const int flags = fcntl(fd, F_GETFL);
    // The non-blocking flag served only the open; it is cleared before stdio reads.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        kind = HostKind::Other;
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    // Only a successful fdopen takes over the descriptor.
    if (file == nullptr) close(fd);
    return file;
}

bool host_fseek(std::FILE* file, std::uint64_t offset) {
    // A larger offset would turn negative in the cast.
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool host_fsize(std::FILE* file, std::uint64_t& size) {
    // Leaves the stream at its end; seek before reading.
    if (fseeko(file, 0, SEEK_END) != 0) return false;
    off_t end = ftello(file);
    if (end < 0) return false;
    size = static_cast<std::uint64_t>(end);
    return true;
}

bool host_library_path(const char* path, char (&out)[kPathSize]) {
    std::size_t length = std::strlen(path);
    // A length equal to the array's size leaves no room for the terminator.
    if (length >= sizeof out) return false;
    std::memcpy(out, path, length + 1);
    return true;
}

} // namespace zidura
