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

bool host_library_path(const char* path, char (&out)[kPathSize]) {
    std::size_t length = std::strlen(path);
    if (length >= sizeof out) return false;
    std::memcpy(out, path, length + 1);
    return true;
}

} // namespace zidura
