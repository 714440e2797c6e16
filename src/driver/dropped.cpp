#include "driver/dropped.h"

#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "common/disc_marker.h"
#include "common/output_name.h"
#include "platform/folder_os.h"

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

// The length of the path of `length` bytes without its name's extension: the whole length when
// the name has none. A dot that starts the name is no extension.
std::size_t without_extension(const char* path, std::size_t length) {
    std::size_t name = length;
    while (name > 0 && !separator(path[name - 1]))
        --name;
    for (std::size_t dot = length; dot > name + 1; --dot)
        if (path[dot - 1] == '.') return dot - 1;
    return length;
}

// Whether the `count` bytes at `a` and `b` are the same letters, in any case.
// The length of `path` without its trailing separators.
std::size_t trimmed_length(const char* path) {
    std::size_t length = std::strlen(path);
    while (length > 0 && separator(path[length - 1]))
        --length;
    return length;
}

} // namespace

bool dropped_output_folder(const char* dropped, DiscKind kind, int disc_number,
                           const char* program_folder, char (&folder)[kPathSize]) {
    folder[0] = '\0';
    if (dropped == nullptr) return false;
    const std::size_t length = trimmed_length(dropped);
    if (length == 0) return false;
    const int size = static_cast<int>(length);

    if (kind == DiscKind::DriveLetter || drive_root(dropped, length)) {
        if (program_folder == nullptr || program_folder[0] == '\0') return false;
        return put(folder,
                   std::snprintf(folder, sizeof folder, "%sdisc%d", program_folder, disc_number));
    }
    if (kind == DiscKind::Image) {
        const std::size_t stem = without_extension(dropped, length);
        if (stem < length)
            return put(folder, std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(stem),
                                             dropped));
    }
    // A folder, or an image without an extension: the name itself is taken.
    return put(folder, std::snprintf(folder, sizeof folder, "%.*s pictures", size, dropped));
}

bool dropped_edited_names(const char* dropped, DiscKind kind, const char* extension,
                          int disc_number, const char* program_folder, char (&image)[kPathSize],
                          char (&patch)[kPathSize]) {
    image[0] = '\0';
    patch[0] = '\0';
    if (dropped == nullptr) return false;
    const std::size_t length = trimmed_length(dropped);
    if (length == 0) return false;

    // The name both outputs share, up to " (edited)"; then the image's extension, if any.
    char base[kPathSize];
    const char* tail = "";
    if (kind == DiscKind::DriveLetter || drive_root(dropped, length)) {
        if (program_folder == nullptr || program_folder[0] == '\0') return false;
        if (!put(base, std::snprintf(base, sizeof base, "%sdisc%d", program_folder, disc_number)))
            return false;
    } else {
        std::size_t stem = length;
        if (kind == DiscKind::Image) {
            stem = without_extension(dropped, length);
            tail = stem < length ? dropped + stem : "";
            if (extension != nullptr) {
                // "disc1.iso.gz" holds "disc1.iso": its stem is "disc1", not "disc1.iso".
                const std::size_t inner = std::strlen(extension);
                if (stem > inner &&
                    same_start_ignoring_case(dropped + stem - inner, extension, inner) &&
                    without_extension(dropped, stem) == stem - inner)
                    stem -= inner;
                tail = extension;
            }
        }
        if (!put(base, std::snprintf(base, sizeof base, "%.*s", static_cast<int>(stem), dropped)))
            return false;
    }
    if (!put(image, std::snprintf(image, sizeof image, "%s (edited)%s", base, tail)) ||
        !put(patch, std::snprintf(patch, sizeof patch, "%s (edited).xdelta", base))) {
        image[0] = '\0';
        return false;
    }
    return true;
}

bool holds_pictures(const char* path) {
    FolderScan scan;
    if (path == nullptr || path[0] == '\0' || !folder_scan_open(scan, path)) return false;
    bool pictures = false;
    bool disc = false;
    while (const char* name = folder_scan_next(scan)) {
        NamedPicture named;
        if (parse_output_name(name, named)) pictures = true;
        // A disc folder may hold pictures too (extracted into it): it stays a disc.
        if (same_ignoring_case(name, "ROZURE.DEZ") || disc_marker_number(name) != 0) {
            disc = true;
            break;
        }
    }
    folder_scan_close(scan);
    return pictures && !disc;
}

bool dropped_with_pictures(char* const* items, int count, int& pictures, int& disc) {
    if (count != 2) return false;
    const bool first = holds_pictures(items[0]);
    if (first == holds_pictures(items[1])) return false;
    pictures = first ? 0 : 1;
    disc = first ? 1 : 0;
    return true;
}

} // namespace zidura
