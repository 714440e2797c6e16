#include "disc/disc.h"

#include <cstdio>

#include "platform/disc_os.h"

#if defined(ZIDURA_HAVE_CDIO)
#include "disc/disc_image.h"
#endif

namespace zidura {

DiscOpen disc_open(Disc& disc, const char* argument) {
    disc.kind = DiscKind::None;
    disc.root[0] = '\0';
    disc.image = nullptr;
    disc.missing[0] = '\0';
    if (argument == nullptr || argument[0] == '\0') return DiscOpen::NoDisc;
    disc_os_name(disc, argument);
#if defined(ZIDURA_HAVE_CDIO)
    if (disc.kind == DiscKind::Image) {
        DiscOpen opened = disc_image_open(disc);
        if (opened != DiscOpen::Ok) disc.kind = DiscKind::None;
        return opened;
    }
#endif
    return disc.kind == DiscKind::None ? DiscOpen::NoDisc : DiscOpen::Ok;
}

bool disc_has_file(Disc& disc, const char* name) {
#if defined(ZIDURA_HAVE_CDIO)
    if (disc.kind == DiscKind::Image) return disc_image_has_file(disc, name);
#endif
    if (disc.kind != DiscKind::Folder && disc.kind != DiscKind::DriveLetter) return false;
    char path[kPathSize];
    return disc_os_find(disc, name, path) && disc_os_opens_as_file(path);
}

void disc_path(const Disc& disc, const char* name, char (&path)[kPathSize]) {
    if (disc.kind == DiscKind::Image)
        std::snprintf(path, sizeof path, "%s:/%s", disc.root, name);
    else
        disc_os_join(disc, name, path);
}

bool disc_open_archive(Disc& disc, const char* name, ArchiveReader& reader) {
#if defined(ZIDURA_HAVE_CDIO)
    if (disc.kind == DiscKind::Image) return disc_image_open_file(disc, name, reader);
#endif
    if (disc.kind != DiscKind::Folder && disc.kind != DiscKind::DriveLetter) return false;
    char path[kPathSize];
    return disc_os_find(disc, name, path) && archive_open_file(reader, path);
}

void disc_close(Disc& disc) {
#if defined(ZIDURA_HAVE_CDIO)
    if (disc.kind == DiscKind::Image) disc_image_close(disc);
#endif
    disc.kind = DiscKind::None;
}

} // namespace zidura
