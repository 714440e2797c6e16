#include <cstring>

#include "disc/image_kinds.h"

namespace zidura {
namespace {

// Whether the image behind `image.cdio` stores its data track's sectors raw: then they are read
// whole and checked. The first track holds the file system; its block 16 the volume descriptor.
void probe_raw_track(DiscImage& image) {
    track_t track = cdio_get_first_track_num(image.cdio);
    track_format_t format = cdio_get_track_format(image.cdio, track);
    if (format != TRACK_FORMAT_DATA && format != TRACK_FORMAT_XA) return;
    if (cdio_read_audio_sectors(image.cdio, image.sectors, 16, 1) != DRIVER_OP_SUCCESS) return;
    if (!cd_has_sync(image.sectors)) return;
    image.raw.checked = true;
    image.raw.mode = format == TRACK_FORMAT_XA ? SectorMode::Mode2Form1 : SectorMode::Mode1;
}

} // namespace

// libcdio's cue reader takes a track of 2048-byte blocks for raw sectors: such a sheet's file
// is read here.
bool cue_cooked_file(const char* cue, char (&path)[kPathSize]) {
    char text[kSheetSize];
    if (!read_sheet(cue, text)) return false;
    const char* statement = std::strstr(text, "FILE ");
    const char* track = statement != nullptr ? std::strstr(statement, "TRACK ") : nullptr;
    const char* mode = track != nullptr ? std::strchr(track + 6, ' ') : nullptr;
    if (mode == nullptr) return false;
    bool cooked =
        std::strncmp(mode, " MODE1/2048", 11) == 0 || std::strncmp(mode, " MODE2/2048", 11) == 0;
    return cooked && quoted_path(cue, statement, path);
}

bool cue_open_driver(DiscImage& image, const char* cue) {
    image.cdio = cdio_open(cue, DRIVER_BINCUE);
    if (image.cdio == nullptr || !iso9660_fs_read_superblock(image.cdio, ISO_EXTENSION_ALL))
        return false;
    probe_raw_track(image);
    return true;
}

} // namespace zidura
