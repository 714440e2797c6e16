#include "disc/disc.h"

#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "common/disc_marker.h"
#include "platform/disc_os.h"
#include "platform/host_file.h"

#include "disc/disc_image.h"

namespace zidura {
namespace {

// When the argument is the archive or a marker file itself, the folder it lies in ("." for a
// bare name, the separator kept for a root such as "/" or "Q:\"), so that a file dropped from
// the disc's folder converts that disc rather than failing as an image it is not.
bool folder_of_disc_file(const char* argument, char (&folder)[kPathSize]) {
    std::size_t length = std::strlen(argument);
    std::size_t name = length;
    while (name > 0 && !disc_os_separator(argument[name - 1]))
        --name;
    const char* base = argument + name;
    const bool disc_file = same_ignoring_case(base, "ROZURE.DEZ") || disc_marker_number(base) != 0;
    if (!disc_file || length >= sizeof folder || host_kind(argument) != HostKind::File)
        return false;
    if (name == 0) {
        std::snprintf(folder, sizeof folder, ".");
        return true;
    }
    std::memcpy(folder, argument, name);
    folder[name] = '\0';
    return true;
}

} // namespace

DiscOpen disc_open(Disc& disc, const char* argument) {
    disc.kind = DiscKind::None;
    disc.root[0] = '\0';
    disc.image = nullptr;
    disc.missing[0] = '\0';
    disc.missing_not_a_file = false;
    disc.named_nothing = false;
    if (argument == nullptr || argument[0] == '\0') return DiscOpen::NoDisc;
    char folder[kPathSize];
    disc_os_name(folder_of_disc_file(argument, folder) ? folder : argument, disc.kind, disc.root,
                 disc.named_nothing);
    if (disc.kind == DiscKind::Image) {
        DiscOpen opened = disc_image_open(disc);
        if (opened != DiscOpen::Ok) disc.kind = DiscKind::None;
        return opened;
    }
    return disc.kind == DiscKind::None ? DiscOpen::NoDisc : DiscOpen::Ok;
}

bool disc_has_file(Disc& disc, const char* name) {
    if (disc.kind == DiscKind::Image) return disc_image_has_file(disc, name);
    if (disc.kind != DiscKind::Folder && disc.kind != DiscKind::DriveLetter) return false;
    char path[kPathSize];
    return disc_os_find(disc.kind, disc.root, name, path) && disc_os_opens_as_file(path);
}

void disc_path(const Disc& disc, const char* name, char (&path)[kPathSize]) {
    if (disc.kind == DiscKind::Image)
        std::snprintf(path, sizeof path, "%s:/%s", disc.root, name);
    else
        disc_os_join(disc.root, name, path);
}

bool disc_open_archive(Disc& disc, const char* name, ArchiveReader& reader) {
    if (disc.kind == DiscKind::Image) return disc_image_open_file(disc, name, reader);
    if (disc.kind != DiscKind::Folder && disc.kind != DiscKind::DriveLetter) return false;
    char path[kPathSize];
    return disc_os_find(disc.kind, disc.root, name, path) && archive_open_file(reader, path);
}

void disc_close(Disc& disc) {
    if (disc.kind == DiscKind::Image) disc_image_close(disc);
    disc.kind = DiscKind::None;
}

} // namespace zidura
