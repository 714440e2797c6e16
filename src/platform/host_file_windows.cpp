#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/host_file.h"
#include "platform/wide_path_windows.h"

namespace zidura {
namespace {

// CreateDirectory leaves room for an 8.3 name below MAX_PATH; the other calls take MAX_PATH.
constexpr std::size_t kPlainPathLimit = MAX_PATH - 12;

bool starts_with(const wchar_t* text, const wchar_t* prefix) {
    return std::wcsncmp(text, prefix, std::wcslen(prefix)) == 0;
}

} // namespace

bool wide_path(const char* path, wchar_t (&wide)[kWidePathSize]) {
    wchar_t given[kWidePathSize];
    // Passing -1 converts the terminator as well, so units counts it and length does not.
    // Malformed UTF-8 fails instead of being replaced by other characters, which could name a
    // different file.
    int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, given,
                                    static_cast<int>(kWidePathSize));
    if (units <= 0) return false;
    const std::size_t length = static_cast<std::size_t>(units) - 1;
    // "Q:" alone means the current folder on that drive; the added backslash makes it the root.
    // length stays 2, which is why the copy below measures the text again.
    if (length == 2 && given[1] == L':') {
        given[2] = L'\\';
        given[3] = L'\0';
    }
    // Already extended, or short enough: as it is.
    if (starts_with(given, L"\\\\?\\") || length < kPlainPathLimit) {
        std::wmemcpy(wide, given, std::wcslen(given) + 1);
        return true;
    }
    // Reached from 248 units upwards. Windows does not normalise a path behind the extended
    // prefix, so relative parts, ".." and forward slashes must be resolved before it is added.
    wchar_t full[kWidePathSize];
    DWORD full_length = GetFullPathNameW(given, static_cast<DWORD>(kWidePathSize), full, nullptr);
    if (full_length == 0 || full_length >= kWidePathSize) return false;
    // "\\server\share\..." becomes "\\?\UNC\server\share\...", "C:\..." "\\?\C:\...".
    const bool unc = starts_with(full, L"\\\\");
    const wchar_t* prefix = unc ? L"\\\\?\\UNC\\" : L"\\\\?\\";
    // For a share the two leading backslashes are skipped, because the UNC prefix already ends in
    // the one that goes before the server's name.
    const wchar_t* rest = unc ? full + 2 : full;
    const std::size_t prefix_length = std::wcslen(prefix);
    const std::size_t rest_length = std::wcslen(rest);
    // The prefix can push a path that fitted before over the limit; the 1 is for the terminator.
    if (prefix_length + rest_length + 1 > kWidePathSize) return false;
    std::wmemcpy(wide, prefix, prefix_length);
    std::wmemcpy(wide + prefix_length, rest, rest_length + 1);
    return true;
}

bool utf8_from_wide(const wchar_t* wide, char* out, std::size_t room) {
    int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, static_cast<int>(room), nullptr, nullptr);
    // Text that does not fit is a failure, not a cut name, and out is then left as an empty
    // string.
    if (bytes <= 0) {
        if (room > 0) out[0] = '\0';
        return false;
    }
    return true;
}

HostKind host_kind(const char* path) {
    wchar_t wide[kWidePathSize];
    if (!wide_path(path, wide)) return HostKind::None;
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES) return HostKind::None;
    // Whatever has attributes and is not a folder counts as a file; HostKind::Other is not
    // returned here.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostKind::Folder : HostKind::File;
}

std::FILE* host_fopen(const char* path, const char* mode) {
    wchar_t wide[kWidePathSize];
    if (std::strcmp(mode, "rb") == 0) {
        // A read lets others delete the file meanwhile: a scratch file, which is deleted on
        // closing, opens again only for those that allow it.
        if (!wide_path(path, wide)) return nullptr;
        HANDLE handle =
            CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return nullptr;
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(handle);
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, "rb");
        if (file == nullptr) _close(fd);
        return file;
    }
    wchar_t wide_mode[8];
    if (!wide_path(path, wide) ||
        MultiByteToWideChar(CP_UTF8, 0, mode, -1, wide_mode,
                            static_cast<int>(sizeof wide_mode / sizeof wide_mode[0])) <= 0)
        return nullptr;
    return _wfopen(wide, wide_mode);
}

bool host_open_denied() {
    // The C library gives EACCES for a file another program holds open as well; the system's
    // own code tells the two apart.
    return errno == EACCES && _doserrno != ERROR_SHARING_VIOLATION &&
           _doserrno != ERROR_LOCK_VIOLATION;
}

std::FILE* host_fopen_file(const char* path, HostKind& kind) {
    // A pipe or a device answers its open at once on Windows; only a file is read.
    kind = host_kind(path);
    return kind == HostKind::File ? host_fopen(path, "rb") : nullptr;
}

bool host_fseek(std::FILE* file, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool host_fsize(std::FILE* file, std::uint64_t& size) {
    // Measuring moves the file position to the end, where it stays until the next seek.
    if (_fseeki64(file, 0, SEEK_END) != 0) return false;
    __int64 end = _ftelli64(file);
    if (end < 0) return false;
    size = static_cast<std::uint64_t>(end);
    return true;
}

bool host_library_path(const char* path, char (&out)[kPathSize]) {
    wchar_t wide[kWidePathSize];
    return wide_path(path, wide) && utf8_from_wide(wide, out, sizeof out);
}

} // namespace zidura
