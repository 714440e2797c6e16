// Raw sectors without a sheet (a .bin alone, or an .img or .mdf whose descriptor says nothing),
// and the opening of the data track every kind comes to.
#include <cstring>

#include "common/bytes.h"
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

namespace {

// Blocks of the track looked through for its root directory, when the file system does not
// count from the track's start: the root lies in the first few dozen blocks of any disc.
constexpr std::uint32_t kRootSearch = 512;

// Whether the track's block `at` begins with the "." record of the directory at `extent`, of
// `size` bytes: a directory's first record points at the directory itself.
bool root_at(DiscImage& image, std::uint64_t at, std::uint32_t extent, std::uint32_t size) {
    std::uint8_t block[kSectorSize];
    if (read_blocks(image, nullptr, at, block, 1) != 1) return false;
    return block[0] >= 34 && block[32] == 1 && block[33] == 0 && (block[25] & 0x02) != 0 &&
           read_le32(block + 2) == extent && read_le32(block + 10) == size;
}

// The number the track's file system gives its block 0. A disc whose data track comes first
// counts from 0; one whose data lies after audio (a mixed-mode disc with audio first, a
// CD-Extra's second session) or in a later session counts from where the track lies on the
// disc, which the image's files do not tell (the gaps between sessions are not stored). The
// root directory's place says it: its extent less the track's block that holds it. Found by
// the root's "." record, first where the count from 0 puts it; 0 where it is nowhere.
std::uint64_t find_base(DiscImage& image, const std::uint8_t* descriptor) {
    const std::uint32_t extent = read_le32(descriptor + 156 + 2);
    const std::uint32_t size = read_le32(descriptor + 156 + 10);
    if (root_at(image, extent, extent, size)) return 0;
    for (std::uint32_t at = 17; at < kRootSearch && at < extent; ++at)
        if (root_at(image, at, extent, size)) return extent - at;
    return 0;
}

} // namespace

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
    image.raw = {raw, mode, file, layout.data_start, layout.data_stride, 0, image.raw.source};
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
    if (read_blocks(image, nullptr, 16, block, 1) != 1 || block[0] != 1 ||
        std::memcmp(block + 1, "CD001", 5) != 0)
        return false;
    image.raw.base = find_base(image, block);
    layout.data_base = image.raw.base;
    return true;
}

} // namespace zidura
