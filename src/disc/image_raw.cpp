#include <cstring>

#include "disc/image_kinds.h"

namespace zidura {

// Raw sectors without a sheet (a .bin alone, CloneCD's .img, Alcohol's .mdf) are recognised by
// the sync pattern at sectors 0 and 16 and their stride by where the second sector's sync lies;
// else the file may be a Nero image. Raw sectors take their mode from the header of sector 16,
// where the volume descriptor must be.
bool raw_open(DiscImage& image, const char* path, bool cooked) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    // Sectors are read in runs straight into the image's buffers; stdio's own would only copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    RawTrack track{false, SectorMode::Mode1, file, 0, 0};
    std::uint8_t head[kSubchannelStride + 16];
    if (read_at(file, 0, head, sizeof head) && cd_has_sync(head)) {
        if (cd_has_sync(head + kRawSectorSize))
            track.stride = kRawSectorSize;
        else if (cd_has_sync(head + kSubchannelStride))
            track.stride = kSubchannelStride;
    }
    if (track.stride == 0 && cooked) track.stride = kSectorSize;
    if (track.stride == 0 && !nero_find_track(file, track)) {
        std::fclose(file);
        return false;
    }
    image.raw = track;
    std::uint8_t sector16[16];
    if (track.stride != kSectorSize) {
        if (!read_at(file, track.start + 16 * track.stride, sector16, sizeof sector16) ||
            !cd_has_sync(sector16) || (sector16[15] != 1 && sector16[15] != 2))
            return false;
        image.raw.checked = true;
        image.raw.mode = sector16[15] == 1 ? SectorMode::Mode1 : SectorMode::Mode2Form1;
    }
    std::uint8_t block[kSectorSize];
    return read_blocks(image, nullptr, 16, block, 1) == 1 && block[0] == 1 &&
           std::memcmp(block + 1, "CD001", 5) == 0;
}

} // namespace zidura
