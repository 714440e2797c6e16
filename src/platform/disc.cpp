/*
 * Turns the user's argument into a root (a drive letter, a folder or a disc image) and finds and
 * opens files by name under it. disc_open settles `kind` and `root`, and the other functions
 * branch on `kind`: images go to the disc_image functions, folders and drives through resolve to
 * an ordinary path. The kind stays None until opening succeeds, and with it lookups answer false.
 */
#include "platform/disc.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <dirent.h>
#include <strings.h>
#include <unistd.h>
#endif

#if defined(ZIDURA_HAVE_CDIO)
#include "platform/disc_image.h"
#endif

namespace zidura {
namespace {

#if !defined(_WIN32)
// Finds `name` in the folder `root`, ignoring case, and writes its real path. An exact match
// wins over one that differs in case only.
bool find_in_folder(const char* root, const char* name, char (&path)[kPathSize]) {
    std::snprintf(path, sizeof path, "%s/%s", root, name);
    struct stat info;
    if (stat(path, &info) == 0) return true;
    // An empty root stands for "/", which opendir needs spelled out. If several names differ from
    // `name` in case only, the first one the folder lists is taken.
    DIR* dir = opendir(root[0] != '\0' ? root : "/");
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* item = readdir(dir)) {
        if (strcasecmp(item->d_name, name) == 0) {
            std::snprintf(path, sizeof path, "%s/%s", root, item->d_name);
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}
#endif

// Opens the file rather than just looking it up, so one that exists but may not be read counts as
// absent.
bool opens_as_file(const char* path) {
#if defined(_WIN32)
    int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) return false;
    struct _stat64 info;
    bool regular = _fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) != _S_IFDIR;
    _close(fd);
#else
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool regular = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    close(fd);
#endif
    return regular;
}

// The path to open for `name`: the real spelling on a case-insensitive match.
bool resolve(const Disc& disc, const char* name, char (&path)[kPathSize]) {
#if defined(_WIN32)
    // Windows ignores case in names itself, so no search is needed; whether the file exists shows
    // when the caller opens it.
    std::snprintf(path, sizeof path, "%s\\%s", disc.root, name);
    return true;
#else
    return find_in_folder(disc.root, name, path);
#endif
}

} // namespace

// Overwrites `image` without closing it, so a disc already open must go through disc_close first.
DiscOpen disc_open(Disc& disc, const char* argument) {
    disc.kind = DiscKind::None;
    disc.root[0] = '\0';
    disc.image = nullptr;
    if (argument == nullptr || argument[0] == '\0') return DiscOpen::NoDisc;
#if defined(_WIN32)
    // Only the drive letter counts: Q, Q: and Q:\ all name drive Q.
    std::snprintf(disc.root, sizeof disc.root, "%c:", argument[0]);
    disc.kind = DiscKind::DriveLetter;
    return DiscOpen::Ok;
#else
    std::size_t length = std::strlen(argument);
    // A length equal to the buffer's is refused too, as the terminator needs a byte.
    if (length >= sizeof disc.root) return DiscOpen::NoDisc;
    std::memcpy(disc.root, argument, length + 1);
    // "/media/cdrom/" and "/media/cdrom" are the same root; "/" stays "/" as an empty root.
    while (length > 0 && disc.root[length - 1] == '/')
        disc.root[--length] = '\0';
#if defined(ZIDURA_HAVE_CDIO)
    struct stat info;
    if (stat(argument, &info) == 0 && !S_ISDIR(info.st_mode)) {
        // Puts back any slashes trimmed above, because disc_image_open opens `root` itself.
        // `length` may have shrunk, hence the fresh strlen.
        std::memcpy(disc.root, argument, std::strlen(argument) + 1);
        DiscOpen opened = disc_image_open(disc);
        if (opened != DiscOpen::Ok) return opened;
        disc.kind = DiscKind::Image;
        return DiscOpen::Ok;
    }
#endif
    // A path that stat cannot find also ends up here: Ok means the root was stored, and a missing
    // folder shows only when a file is looked up.
    disc.kind = DiscKind::Folder;
    return DiscOpen::Ok;
#endif
}

bool disc_has_file(Disc& disc, const char* name) {
#if defined(ZIDURA_HAVE_CDIO)
    if (disc.kind == DiscKind::Image) return disc_image_has_file(disc, name);
#endif
    if (disc.kind != DiscKind::Folder && disc.kind != DiscKind::DriveLetter) return false;
    char path[kPathSize];
    return resolve(disc, name, path) && opens_as_file(path);
}

// Joins the name as given, without looking for its real spelling. An image "game.iso" gives
// "game.iso:/NAME", which is no path the system can open; the empty root gives "/NAME".
void disc_path(const Disc& disc, const char* name, char (&path)[kPathSize]) {
    switch (disc.kind) {
    case DiscKind::DriveLetter:
        std::snprintf(path, sizeof path, "%s\\%s", disc.root, name);
        break;
    case DiscKind::Image:
        std::snprintf(path, sizeof path, "%s:/%s", disc.root, name);
        break;
    default:
        std::snprintf(path, sizeof path, "%s/%s", disc.root, name);
        break;
    }
}

// For an image, the reader borrows `disc.image`, so reading must be over before disc_close frees
// it. A file from a folder or drive has its own descriptor and does not depend on the disc.
bool disc_open_archive(Disc& disc, const char* name, ArchiveReader& reader) {
#if defined(ZIDURA_HAVE_CDIO)
    if (disc.kind == DiscKind::Image) return disc_image_open_file(disc, name, reader);
#endif
    if (disc.kind != DiscKind::Folder && disc.kind != DiscKind::DriveLetter) return false;
    char path[kPathSize];
    return resolve(disc, name, path) && archive_open_file(reader, path);
}

void disc_close(Disc& disc) {
#if defined(ZIDURA_HAVE_CDIO)
    if (disc.kind == DiscKind::Image) disc_image_close(disc);
#endif
    // Reset after the test above, which needs the old kind; a second close then does nothing.
    disc.kind = DiscKind::None;
}

} // namespace zidura
