/*
 * Makes a temporary file that vanishes on closing, wrapping its handle in a descriptor and that in
 * a stdio stream. Each layer owns the one below, so a failure closes only the outermost.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/scratch_file.h"
#include "platform/wide_path_windows.h"

namespace zidura {

// FILE_FLAG_DELETE_ON_CLOSE: the system deletes the file when its last handle closes, which a
// process that ends in any way does. Every other open of it must allow deleting
// (FILE_SHARE_DELETE), as host_fopen's reads do.
bool scratch_create(ScratchFile& scratch) {
    scratch.file = nullptr;
    scratch.path[0] = '\0';
    wchar_t folder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    // A length above MAX_PATH is the size needed, with the folder not filled in.
    if (length == 0 || length > MAX_PATH) return false;
    // Shared by all calls, so the process id and this count give each attempt another name.
    static LONG made = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    wchar_t name[kWidePathSize];
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        _snwprintf(name, kWidePathSize, L"%lszidura-%lu-%ld.tmp", folder,
                   static_cast<unsigned long>(GetCurrentProcessId()), InterlockedIncrement(&made));
        name[kWidePathSize - 1] = L'\0';
        handle =
            CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        // Only a name in use earns another attempt.
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (handle == INVALID_HANDLE_VALUE ||
        !utf8_from_wide(name, scratch.path, sizeof scratch.path)) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        return false;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return false;
    }
    scratch.file = _fdopen(fd, "w+b");
    if (scratch.file == nullptr) {
        // Closes the handle too, which deletes the file.
        _close(fd);
        return false;
    }
    return true;
}

void scratch_close(ScratchFile& scratch) {
    // Closing the stream closes descriptor and handle; the file goes then, or when the last reader
    // closes it.
    if (scratch.file != nullptr) std::fclose(scratch.file);
    scratch.file = nullptr;
    scratch.path[0] = '\0';
}

} // namespace zidura
