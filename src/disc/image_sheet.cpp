#include <cstring>
#include <strings.h>

#include "disc/image_kinds.h"

namespace zidura {

bool has_extension(const char* path, const char* extension) {
    std::size_t length = std::strlen(path);
    return length > 4 && path[length - 4] == '.' && strcasecmp(path + length - 3, extension) == 0;
}

bool read_sheet(const char* path, char (&text)[kSheetSize]) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    return true;
}

bool quoted_path(const char* sheet, const char* statement, char (&path)[kPathSize]) {
    const char* open = std::strchr(statement, '"');
    const char* close = open != nullptr ? std::strchr(open + 1, '"') : nullptr;
    if (close == nullptr) return false;
    int name_length = static_cast<int>(close - open - 1);
    const char* slash = std::strrchr(sheet, '/');
    const char* backslash = std::strrchr(sheet, '\\');
    if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
    bool absolute = open[1] == '/' || open[1] == '\\' || (name_length > 1 && open[2] == ':');
    int folder_length = slash != nullptr && !absolute ? static_cast<int>(slash - sheet + 1) : 0;
    int written =
        std::snprintf(path, sizeof path, "%.*s%.*s", folder_length, sheet, name_length, open + 1);
    return written > 0 && static_cast<std::size_t>(written) < sizeof path;
}

} // namespace zidura
