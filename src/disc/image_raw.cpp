// Raw sectors without a sheet (a .bin alone, or an .img or .mdf whose descriptor says nothing),
// and the opening of the data track every kind comes to.
#include <cstring>

#include "disc/image_kinds.h"
#include "platform/host_file.h"

namespace zidura {

// Recognised by the sync pattern at sector 0 and their stride by where the second sector's sync
// lies.
Described raw_describe(DiscImage& image, int file) {
    ImageLayout& layout = image.layout;
    std::FILE* opened = host_fopen(layout.files[file].path, "rb");
    if (opened == nullptr) return Described::Bad;
    std::uint8_t head[kSubchannelStride + 16];
    std::size_t stride = 0;
    if (read_at(opened, 0, head, sizeof head) && cd_has_sync(head)) {
        if (cd_has_sync(head + kRawStride))
            stride = kRawStride;
        else if (cd_has_sync(head + kSubchannelStride))
            stride = kSubchannelStride;
    }
    std::fclose(opened);
    if (stride == 0) return Described::Bad;
    if (!add_track(layout,
                   {1, TrackMode::RawMode1, static_cast<std::uint8_t>(file), stride, 0, 0}) ||
        !choose_data_track(layout))
        return Described::Bad;
    if (layout.kind == ImageKind::None) layout.kind = ImageKind::Raw;
    return Described::Ok;
}

bool open_data_track(DiscImage& image) {
    ImageLayout& layout = image.layout;
    std::FILE* file = nullptr;
    if (image.raw.source.read == nullptr) {
        file = host_fopen(layout.files[layout.data_file].path, "rb");
        if (file == nullptr) return false;
        // Sectors are read in runs straight into the image's buffers; stdio's own would only
        // copy.
        std::setvbuf(file, nullptr, _IONBF, 0);
    }
    bool raw = layout.data_mode != TrackMode::Cooked;
    SectorMode mode =
        layout.data_mode == TrackMode::RawMode1 ? SectorMode::Mode1 : SectorMode::Mode2Form1;
    image.raw = {raw, mode, file, layout.data_start, layout.data_stride, image.raw.source};
    if (raw && layout.data_stride != kMode2Stride) {
        // The header of sector 16 says which mode the sheet meant, whatever it calls it.
        const std::uint8_t* sector16 = image.sectors;
        if (read_stored_sectors(image.raw, 16, image.sectors, 1) != 1 || !cd_has_sync(sector16) ||
            (sector16[15] != 1 && sector16[15] != 2))
            return false;
        image.raw.mode = sector16[15] == 1 ? SectorMode::Mode1 : SectorMode::Mode2Form1;
        layout.data_mode = sector16[15] == 1 ? TrackMode::RawMode1 : TrackMode::RawMode2Form1;
        layout.tracks[layout.data_track].mode = layout.data_mode;
    }
    std::uint8_t block[kSectorSize];
    return read_blocks(image, nullptr, 16, block, 1) == 1 && block[0] == 1 &&
           std::memcmp(block + 1, "CD001", 5) == 0;
}

} // namespace zidura
