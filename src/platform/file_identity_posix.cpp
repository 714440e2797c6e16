/*
 * Takes the device and inode numbers from stat as the identity; when stat fails, identity keeps
 * its old contents.
 */
#include <sys/stat.h>

#include "platform/file_identity.h"

namespace zidura {

bool file_identity(const char* path, FileIdentity& identity) {
    struct stat info;
    if (stat(path, &info) != 0) return false;
    identity.volume = static_cast<std::uint64_t>(info.st_dev);
    identity.file = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

} // namespace zidura
