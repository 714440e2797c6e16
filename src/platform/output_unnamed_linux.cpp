#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ending_signals_posix.h"
#include "platform/output_file_os.h"

namespace zidura::output_os {
namespace {

// Whether /proc/self/fd is there to name an open file by: linkat() through it is how a process
// without special rights gives an unnamed file its name. Looked at once.
bool can_link_unnamed() {
    static const bool there = [] {
        struct stat info;
        return stat("/proc/self/fd", &info) == 0 && S_ISDIR(info.st_mode);
    }();
    return there;
}

} // namespace

bool create_unnamed(const char* directory, int& fd) {
    fd = -1;
    if (!can_link_unnamed()) return false;
    const char* folder = directory != nullptr && directory[0] != '\0' ? directory : ".";
    // A file system without unnamed files refuses here (EOPNOTSUPP, or EISDIR on kernels that
    // do not know the flag); so does a folder no file can be made in, which the named file
    // made in its place then reports as it always has.
    fd = open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    return fd >= 0;
}

Created link_unnamed(int fd, const char* path, std::atomic<int>* armed) {
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    // As for a file created under a temporary name: the name and its mark for the signal
    // handler come into being with no ending signal in between.
    const sigset_t set = ending_set();
    sigset_t before;
    if (armed != nullptr) pthread_sigmask(SIG_BLOCK, &set, &before);
    // linkat() never replaces what is at `path`, a symlink included.
    const bool linked = linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
    const int error = errno;
    if (linked && armed != nullptr) armed->store(1);
    if (armed != nullptr) pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (linked) return Created::Ok;
    return error == EEXIST ? Created::Taken : Created::Failed;
}

} // namespace zidura::output_os
