#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/scratch_file.h"

namespace zidura {
namespace {

const char* temporary_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] == '/' ? folder : "/tmp";
}

// A file system without unnamed files (EOPNOTSUPP, EISDIR on kernels without the flag) gets a
// named file that is unlinked at once: a name that exists for a moment, made exclusively by
// mkstemp, is all the difference.
int open_unnamed(const char* folder) {
    int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    char path[kPathSize];
    if (std::snprintf(path, sizeof path, "%s/zidura-XXXXXX", folder) >=
        static_cast<int>(sizeof path))
        return -1;
    fd = mkostemp(path, O_CLOEXEC);
    if (fd < 0) return -1;
    unlink(path);
    return fd;
}

} // namespace

bool scratch_create(ScratchFile& scratch) {
    scratch.file = nullptr;
    scratch.path[0] = '\0';
    int fd = open_unnamed(temporary_folder());
    if (fd < 0) return false;
    // The readers open their files by path: /proc/self/fd names this one while it is open, and
    // opening it there gives a reader its own offset.
    std::snprintf(scratch.path, sizeof scratch.path, "/proc/self/fd/%d", fd);
    scratch.file = fdopen(fd, "w+b");
    if (scratch.file == nullptr) {
        close(fd);
        scratch.path[0] = '\0';
        return false;
    }
    return true;
}

void scratch_close(ScratchFile& scratch) {
    if (scratch.file != nullptr) std::fclose(scratch.file);
    scratch.file = nullptr;
    scratch.path[0] = '\0';
}

} // namespace zidura
