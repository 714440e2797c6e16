#include <cstdio>
#include <cstring>
#include <cwchar>
#include <windows.h>

#include "platform/disc_os.h"
#include "platform/wide_path_windows.h"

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

DWORD attributes_of(const char* path) {
    wchar_t wide[kWidePathSize];
    return wide_path(path, wide) ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
}

} // namespace

void disc_os_name(const char* argument, DiscKind& kind, char (&root)[kRootSize],
                  bool& named_nothing) {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    std::size_t length = std::strlen(argument);
    const bool drive_form = drive_letter_form(argument);
    if (!drive_form && length < sizeof root) attributes = attributes_of(argument);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // Only the first character counts, as it always has: Q, Q: and Q:\ all name drive Q,
        // and so does any argument that names nothing.
        std::snprintf(root, sizeof root, "%c:", argument[0]);
        kind = DiscKind::DriveLetter;
        named_nothing = !drive_form;
        return;
    }
    std::memcpy(root, argument, length + 1);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        kind = DiscKind::Image;
        return;
    }
    // A folder holding a copy of the disc, a mounted image's folder or a share (\\server\share):
    // "Z:\discs\disc4\" and "Z:\discs\disc4" are the same root.
    while (length > 0 && (root[length - 1] == '\\' || root[length - 1] == '/'))
        root[--length] = '\0';
    kind = DiscKind::Folder;
}

namespace {

// The real spelling of the first name that the folder listing `pattern` ("<folder>\*") gives
// and that matches the `length` bytes of `name` ignoring case. False when none does.
bool listed_spelling(const char* pattern, const char* name, std::size_t length,
                     char (&spelling)[MAX_PATH * 3]) {
    wchar_t wide[kWidePathSize];
    if (!wide_path(pattern, wide)) return false;
    WIN32_FIND_DATAW item;
    HANDLE listing = FindFirstFileW(wide, &item);
    if (listing == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        found = utf8_from_wide(item.cFileName, spelling, sizeof spelling) &&
                std::strlen(spelling) == length && _strnicmp(spelling, name, length) == 0;
    } while (!found && FindNextFileW(listing, &item));
    FindClose(listing);
    return found;
}

} // namespace

// Windows matches names ignoring case already, except in folders marked case-sensitive; there a
// copy of the disc in other letters is still found by listing the folder.
bool disc_os_find(DiscKind kind, const char* root, const char* name, char (&path)[kPathSize]) {
    disc_os_join(root, name, path);
    if (kind == DiscKind::DriveLetter) return true;
    if (attributes_of(path) != INVALID_FILE_ATTRIBUTES) return true;
    char pattern[kPathSize];
    char spelling[MAX_PATH * 3];
    std::snprintf(pattern, sizeof pattern, "%s\\*", root);
    if (!listed_spelling(pattern, name, std::strlen(name), spelling)) return false;
    std::snprintf(path, sizeof path, "%s\\%s", root, spelling);
    return true;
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
    if (attributes_of(path) != INVALID_FILE_ATTRIBUTES) return true;
    char pattern[kPathSize];
    char spelling[MAX_PATH * 3];
    std::snprintf(pattern, sizeof pattern, "%s%s*", folder_length > 0 ? folder : ".",
                  folder_length > 0 ? separator : "\\");
    if (!listed_spelling(pattern, name, length, spelling)) return false;
    written = std::snprintf(path, sizeof path, "%s%s%s", folder, separator, spelling);
    return written > 0 && static_cast<std::size_t>(written) < sizeof path;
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

std::size_t disc_os_shift_jis_utf8(const char* bytes, std::size_t length, char (&name)[kPathSize]) {
    return disc_os_sheet_name(bytes, length, name);
}

bool disc_os_opens_as_file(const char* path) {
    wchar_t wide[kWidePathSize];
    if (!wide_path(path, wide)) return false;
    HANDLE file = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    // A pipe or a device (CON, NUL) opens too, but is no file of a disc.
    bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                   GetFileInformationByHandle(file, &info) != 0 &&
                   (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(file);
    return regular;
}

bool disc_os_separator(char c) {
    return c == '\\' || c == '/';
}

void disc_os_join(const char* root, const char* name, char (&path)[kPathSize]) {
    std::snprintf(path, sizeof path, "%s\\%s", root, name);
}

} // namespace zidura
