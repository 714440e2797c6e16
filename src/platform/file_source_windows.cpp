// The host file source through Windows: reads at 64-bit offsets, which move no shared file
// pointer, so that threads may read one file at once (a CHD's hunks).
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/file_source.h"
#include "platform/wide_path_windows.h"

namespace zidura {
namespace {

// Win32 errors that say the disc or its drive is no longer there.
constexpr unsigned long kErrorNotReady = 21;         // ERROR_NOT_READY: no disc in the drive
constexpr unsigned long kErrorDevNotExist = 55;      // ERROR_DEV_NOT_EXIST
constexpr unsigned long kErrorNoMediaInDrive = 1112; // ERROR_NO_MEDIA_IN_DRIVE

bool medium_gone(unsigned long error) {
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
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        fault = SourceFault::Failed;
        return 0;
    }
    std::size_t done = 0;
    while (done < length) {
        const auto chunk =
            static_cast<DWORD>(length - done > (1u << 30) ? (1u << 30) : length - done);
        const std::uint64_t at = offset + done;
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!ReadFile(handle, destination + done, chunk, &got, &place)) {
            const unsigned long error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            fault = medium_gone(error) ? SourceFault::Gone : SourceFault::Failed;
            break;
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

void file_source_close(int fd) {
    _close(fd);
}

} // namespace zidura
