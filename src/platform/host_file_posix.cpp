#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

#include "platform/host_file.h"

namespace zidura {

HostKind host_kind(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return HostKind::None;
    if (S_ISREG(info.st_mode)) return HostKind::File;
    return S_ISDIR(info.st_mode) ? HostKind::Folder : HostKind::Other;
}

std::FILE* host_fopen(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

bool host_open_denied() {
    return errno == EACCES || errno == EPERM;
}

bool host_fseek(std::FILE* file, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool host_fsize(std::FILE* file, std::uint64_t& size) {
    if (fseeko(file, 0, SEEK_END) != 0) return false;
    off_t end = ftello(file);
    if (end < 0) return false;
    size = static_cast<std::uint64_t>(end);
    return true;
}

bool host_library_path(const char* path, char (&out)[kPathSize]) {
    std::size_t length = std::strlen(path);
    if (length >= sizeof out) return false;
    std::memcpy(out, path, length + 1);
    return true;
}

} // namespace zidura
