#include "driver/dropped.h"

#include <cstdio>
#include <cstring>

namespace zidura {
namespace {

bool separator(char c) {
    return c == '\\' || c == '/';
}

// Whether `path` of `length` bytes is a drive's root once its separators are gone: "Q:".
bool drive_root(const char* path, std::size_t length) {
    return length == 2 && path[1] == ':';
}

// snprintf into `folder`, false when the result does not fit.
bool put(char (&folder)[kPathSize], int written) {
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof folder) {
        folder[0] = '\0';
        return false;
    }
    return true;
}

} // namespace

bool dropped_output_folder(const char* dropped, DiscKind kind, int disc_number,
                           const char* program_folder, char (&folder)[kPathSize]) {
    folder[0] = '\0';
    if (dropped == nullptr) return false;
    std::size_t length = std::strlen(dropped);
    while (length > 0 && separator(dropped[length - 1]))
        --length;
    if (length == 0) return false;
    const int size = static_cast<int>(length);

    if (kind == DiscKind::DriveLetter || drive_root(dropped, length)) {
        if (program_folder == nullptr || program_folder[0] == '\0') return false;
        return put(folder,
                   std::snprintf(folder, sizeof folder, "%sdisc%d", program_folder, disc_number));
    }
    if (kind == DiscKind::Image) {
        // The image's name without its extension; a dot that starts the name is no extension.
        std::size_t name = length;
        while (name > 0 && !separator(dropped[name - 1]))
            --name;
        for (std::size_t dot = length; dot > name + 1; --dot) {
            if (dropped[dot - 1] == '.') {
                return put(folder, std::snprintf(folder, sizeof folder, "%.*s",
                                                 static_cast<int>(dot - 1), dropped));
            }
        }
    }
    // A folder, or an image without an extension: the name itself is taken.
    return put(folder, std::snprintf(folder, sizeof folder, "%.*s pictures", size, dropped));
}

} // namespace zidura
