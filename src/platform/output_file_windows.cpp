#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "output/output_file.h"
#include "platform/output_file_os.h"

namespace zidura {
namespace {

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
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Created::Taken;
        // A folder under the name refuses access rather than saying it exists.
        if (error == ERROR_ACCESS_DENIED && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
            return Created::Taken;
        return Created::Failed;
    }
    // The handler runs on its own thread and waits for a creation under way, so arming right
    // after the file exists leaves no moment it would miss.
    armed.store(1);
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileA(path);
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

bool close_file(int fd) {
    return _close(fd) == 0;
}

bool rename_over(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_file(const char* path) {
    DeleteFileA(path);
}

bool name_takes_file(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    // A symbolic link is replaced itself by the move.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return true;
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

int folder_state(const char* path) {
    struct _stat64 info;
    if (_stat64(path, &info) != 0) return -1;
    return (info.st_mode & _S_IFMT) == _S_IFDIR ? 1 : 0;
}

void make_one_folder(const char* path) {
    _mkdir(path);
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
