#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "platform/disc_os.h"

namespace zidura {
namespace {

bool ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "Q", "Q:" and "Q:\": a drive named by its letter, as the program has always been given it.
bool drive_letter_form(const char* argument) {
    if (!ascii_letter(argument[0])) return false;
    if (argument[1] == '\0') return true;
    return argument[1] == ':' &&
           (argument[2] == '\0' || (argument[2] == '\\' && argument[3] == '\0'));
}

} // namespace

void disc_os_name(Disc& disc, const char* argument) {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    std::size_t length = std::strlen(argument);
    if (!drive_letter_form(argument) && length < sizeof disc.root)
        attributes = GetFileAttributesA(argument);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Only the first character counts, as it always has: Q, Q: and Q:\ all name drive Q,
        // and so does any argument that names nothing.
        std::snprintf(disc.root, sizeof disc.root, "%c:", argument[0]);
        disc.kind = DiscKind::DriveLetter;
        return;
    }
    std::memcpy(disc.root, argument, length + 1);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
#if defined(ZIDURA_HAVE_CDIO)
        disc.kind = DiscKind::Image;
#else
        std::snprintf(disc.root, sizeof disc.root, "%c:", argument[0]);
        disc.kind = DiscKind::DriveLetter;
#endif
        return;
    }
    // A folder holding a copy of the disc, a mounted image's folder or a share (\\server\share):
    // "Z:\discs\disc4\" and "Z:\discs\disc4" are the same root.
    while (length > 0 && (disc.root[length - 1] == '\\' || disc.root[length - 1] == '/'))
        disc.root[--length] = '\0';
    disc.kind = DiscKind::Folder;
}

// Windows matches names ignoring case already, except in folders marked case-sensitive; there a
// copy of the disc in other letters is still found by listing the folder.
bool disc_os_find(const Disc& disc, const char* name, char (&path)[kPathSize]) {
    disc_os_join(disc, name, path);
    if (disc.kind == DiscKind::DriveLetter) return true;
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
    char pattern[kPathSize];
    std::snprintf(pattern, sizeof pattern, "%s\\*", disc.root);
    WIN32_FIND_DATAA item;
    HANDLE listing = FindFirstFileA(pattern, &item);
    if (listing == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        if (_stricmp(item.cFileName, name) == 0) {
            std::snprintf(path, sizeof path, "%s\\%s", disc.root, item.cFileName);
            found = true;
            break;
        }
    } while (FindNextFileA(listing, &item));
    FindClose(listing);
    return found;
}

bool disc_os_find_in(const char* folder, const char* name, std::size_t length,
                     char (&path)[kPathSize]) {
    std::size_t folder_length = std::strlen(folder);
    bool ends = folder_length == 0 || folder[folder_length - 1] == '\\' ||
                folder[folder_length - 1] == '/' || folder[folder_length - 1] == ':';
    const char* separator = ends ? "" : "\\";
    int written = std::snprintf(path, sizeof path, "%s%s%.*s", folder, separator,
                                static_cast<int>(length), name);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof path) return false;
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
    char pattern[kPathSize];
    std::snprintf(pattern, sizeof pattern, "%s%s*", folder_length > 0 ? folder : ".",
                  folder_length > 0 ? separator : "\\");
    WIN32_FIND_DATAA item;
    HANDLE listing = FindFirstFileA(pattern, &item);
    if (listing == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        if (std::strlen(item.cFileName) == length && _strnicmp(item.cFileName, name, length) == 0) {
            written = std::snprintf(path, sizeof path, "%s%s%s", folder, separator, item.cFileName);
            found = written > 0 && static_cast<std::size_t>(written) < sizeof path;
            break;
        }
    } while (FindNextFileA(listing, &item));
    FindClose(listing);
    return found;
}

// The program's code page is UTF-8 (its manifest says so): Shift-JIS names are converted
// through Windows' own code page 932.
std::size_t disc_os_sheet_name(const char* bytes, std::size_t length, char (&name)[kPathSize]) {
    static wchar_t wide[kPathSize];
    if (length == 0 || length >= kPathSize) return 0;
    int units = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length),
                                    wide, static_cast<int>(kPathSize));
    if (units <= 0) return 0;
    int written = WideCharToMultiByte(CP_UTF8, 0, wide, units, name,
                                      static_cast<int>(sizeof name - 1), nullptr, nullptr);
    if (written <= 0) return 0;
    name[written] = '\0';
    return static_cast<std::size_t>(written);
}

bool disc_os_opens_as_file(const char* path) {
    int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) return false;
    struct _stat64 info;
    bool regular = _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFDIR;
    _close(fd);
    return regular;
}

void disc_os_join(const Disc& disc, const char* name, char (&path)[kPathSize]) {
    std::snprintf(path, sizeof path, "%s\\%s", disc.root, name);
}

} // namespace zidura
