// The host file source through POSIX: pread at 64-bit offsets, so reads need no seek.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_source.h"

namespace zidura {

// Archives beyond 4 GiB are walked to their end only with 64-bit file offsets.
static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64");

int file_source_open(const char* path, std::uint64_t& size) {
    // Without waiting: a FIFO in the archive's place is refused below rather than waited on;
    // a regular file's reads never wait on the flag.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

std::size_t file_source_read(int fd, std::uint64_t offset, std::uint8_t* destination,
                             std::size_t length, SourceFault& fault) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t got =
            pread(fd, destination + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            // A drive without its disc, or a device that has been unplugged.
            bool gone = errno == ENOMEDIUM || errno == ENODEV || errno == ENXIO;
            fault = gone ? SourceFault::Gone : SourceFault::Failed;
            break;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void file_source_close(int fd) {
    close(fd);
}

} // namespace zidura
