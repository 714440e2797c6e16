#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/output_file_os.h"
#include "platform/wide_path_windows.h"

namespace zidura {
namespace {

DWORD attributes_of(const char* path) {
    wchar_t wide[kWidePathSize];
    return wide_path(path, wide) ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
}

// Windows calls this on a thread of its own while the others go on; it never returns to let
// the next handler (the default one, which ends the process) run first.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    output_os::remove_temps_at_end();
    // At once, without the exit-time cleanup, which could wait for a lock another thread holds;
    // the handles the temporary files are open with close here, which lets them go.
    TerminateProcess(GetCurrentProcess(), 1);
    return TRUE;
}

} // namespace

namespace output_os {

const char kSeparator[] = "\\";

Created create_new(const char* path, int& fd, std::atomic<int>& armed) {
    // CREATE_NEW takes nothing that is there. FILE_SHARE_DELETE lets the console handler remove
    // the file while it is still being written.
    wchar_t wide[kWidePathSize];
    if (!wide_path(path, wide)) return Created::Failed;
    HANDLE handle = CreateFileW(wide, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Created::Taken;
        // A folder under the name refuses access rather than saying it exists.
        if (error == ERROR_ACCESS_DENIED && GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES)
            return Created::Taken;
        return Created::Failed;
    }
    // The handler runs on its own thread and waits for a creation under way, so arming right
    // after the file exists leaves no moment it would miss.
    armed.store(1);
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileW(wide);
        armed.store(0);
        return Created::Failed;
    }
    return Created::Ok;
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        int n = _write(fd, bytes, static_cast<unsigned>(length));
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_at(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t length) {
    if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0) return false;
    const bool written = write_all(fd, bytes, length);
    return _lseeki64(fd, 0, SEEK_END) >= 0 && written;
}

bool close_file(int fd) {
    return _close(fd) == 0;
}

bool rename_over(const char* from, const char* to) {
    wchar_t wide_from[kWidePathSize];
    wchar_t wide_to[kWidePathSize];
    return wide_path(from, wide_from) && wide_path(to, wide_to) &&
           MoveFileExW(wide_from, wide_to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_file(const char* path) {
    wchar_t wide[kWidePathSize];
    if (wide_path(path, wide)) DeleteFileW(wide);
}

Aside set_aside(const char* path, const char* aside) {
    // Moved, the link itself for a symbolic link; without MOVEFILE_REPLACE_EXISTING a name in
    // use is refused.
    wchar_t wide_path_from[kWidePathSize];
    wchar_t wide_aside[kWidePathSize];
    if (!wide_path(path, wide_path_from) || !wide_path(aside, wide_aside)) return Aside::Failed;
    if (MoveFileExW(wide_path_from, wide_aside, 0) != 0) return Aside::Moved;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Aside::Nothing;
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Aside::Taken;
    return Aside::Failed;
}

// The console handler runs on a thread of its own and waits for a commit under way.
void hold_ending() {}
void let_ending() {}

bool name_takes_file(const char* path) {
    const DWORD attributes = attributes_of(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    // A symbolic link is replaced itself by the move.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return true;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// "out\" and "sub/deeper/" are the folders out and sub\deeper, and "T:" the root of drive T.
int folder_state(const char* path) {
    const DWORD attributes = attributes_of(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
}

void make_one_folder(const char* path) {
    wchar_t wide[kWidePathSize];
    if (wide_path(path, wide)) CreateDirectoryW(wide, nullptr);
}

void pause_briefly() {
    Sleep(1);
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

} // namespace output_os

void output_install_signal_handlers() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

} // namespace zidura
