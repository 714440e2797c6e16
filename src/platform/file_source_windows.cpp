// The host file source through the C runtime of Windows: a 64-bit seek, then reads.
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/file_source.h"
#include "platform/wide_path_windows.h"

namespace zidura {
namespace {

// Win32 errors that say the disc or its drive is no longer there.
constexpr unsigned long kErrorNotReady = 21;         // ERROR_NOT_READY: no disc in the drive
constexpr unsigned long kErrorDevNotExist = 55;      // ERROR_DEV_NOT_EXIST
constexpr unsigned long kErrorNoMediaInDrive = 1112; // ERROR_NO_MEDIA_IN_DRIVE

bool medium_gone() {
    unsigned long error = _doserrno;
    return error == kErrorNotReady || error == kErrorDevNotExist || error == kErrorNoMediaInDrive;
}

} // namespace

int file_source_open(const char* path, std::uint64_t& size) {
    wchar_t wide[kWidePathSize];
    if (!wide_path(path, wide)) return -1;
    int fd = _wopen(wide, _O_RDONLY | _O_BINARY);
    if (fd < 0) return -1;
    struct _stat64 info;
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        return -1;
    }
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

std::size_t file_source_read(int fd, std::uint64_t offset, std::uint8_t* destination,
                             std::size_t length, SourceFault& fault) {
    _doserrno = 0;
    if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) {
        fault = medium_gone() ? SourceFault::Gone : SourceFault::Failed;
        return 0;
    }
    std::size_t done = 0;
    while (done < length) {
        unsigned chunk =
            static_cast<unsigned>(length - done > (1u << 30) ? (1u << 30) : length - done);
        int got = _read(fd, destination + done, chunk);
        if (got < 0) {
            fault = medium_gone() ? SourceFault::Gone : SourceFault::Failed;
            break;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void file_source_close(int fd) {
    _close(fd);
}

} // namespace zidura
