// readcd's -clone set: NAME, every sector of the disc from LBA 0 on as the drive returned it
// (2352 bytes, or 2448 with the raw P-W subchannel after each), and NAME.toc, the drive's full
// TOC as READ TOC format 0010b gives it. That response is laid out by the MMC command set's
// description of READ TOC/PMA/ATIP (and shown byte for byte by `readcd -fulltoc`), big-endian:
//
//   0   length of what follows (2 bytes)
//   2   first session, 3 last session
//   4   descriptors of 11 bytes: 0 session, 1 ADR (high four bits) and control (low four),
//       2 TNO, 3 POINT, 4-6 the running time, 7 zero, 8-10 PMIN PSEC PFRAME
//
// A descriptor of ADR 1 whose POINT is 1 to 99 places that track: it starts at the absolute
// time PMIN:PSEC:PFRAME, 150 sectors before LBA 0, and control bit 2 marks it data. The
// sectors' size is not in the TOC: the data track's sync pattern tells it.
#include <cstring>

#include "disc/image_kinds.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kDescriptorSize = 11;
constexpr std::uint64_t kLeadInSectors = 150; // between absolute time 0 and LBA 0

struct ClonePoint {
    bool present;
    bool data;
    std::uint64_t lba;
};

// How many descriptors the TOC holds: its length field, bounded by the file.
std::size_t descriptor_count(const std::uint8_t* bytes, std::size_t length) {
    auto told = static_cast<std::size_t>(read_be(bytes, 2)) + 2;
    if (told > length) told = length;
    return told < kHeaderSize ? 0 : (told - kHeaderSize) / kDescriptorSize;
}

// The stride whose sync patterns stand at the sectors `lba` and `lba` + 1 of the data file.
std::size_t sector_stride(const char* path, std::uint64_t lba) {
    std::FILE* file = host_fopen(path, "rb");
    if (file == nullptr) return 0;
    std::size_t found = 0;
    constexpr std::size_t kStrides[] = {kSubchannelStride, kRawStride};
    for (std::size_t stride : kStrides) {
        std::uint8_t sync[12];
        bool here = read_at(file, lba * stride, sync, sizeof sync) && cd_has_sync(sync);
        bool next = read_at(file, (lba + 1) * stride, sync, sizeof sync) && cd_has_sync(sync);
        if (here && next) {
            found = stride;
            break;
        }
    }
    std::fclose(file);
    return found;
}

} // namespace

bool clone_toc_is_binary(const std::uint8_t* bytes, std::size_t length) {
    if (length < kHeaderSize + kDescriptorSize) return false;
    std::size_t told = static_cast<std::size_t>(read_be(bytes, 2));
    std::uint8_t first = bytes[2];
    std::uint8_t last = bytes[3];
    if (told + 2 > length || told < 2 || (told - 2) % kDescriptorSize != 0 || first == 0 ||
        first > last || last > 99)
        return false;
    std::size_t count = descriptor_count(bytes, length);
    bool track = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* d = bytes + kHeaderSize + i * kDescriptorSize;
        if (d[0] < first || d[0] > last) return false;
        track = track || (d[1] >> 4 == 1 && d[3] >= 1 && d[3] <= 99);
    }
    return track;
}

Described clone_describe(DiscImage& image, const char* path) {
    std::size_t length;
    if (!read_sheet(image, path, length)) return Described::Bad;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.text);
    if (!clone_toc_is_binary(bytes, length)) return Described::Bad;
    ImageLayout& layout = image.layout;
    layout.kind = ImageKind::Clone;

    ClonePoint points[100] = {};
    std::size_t count = descriptor_count(bytes, length);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* d = bytes + kHeaderSize + i * kDescriptorSize;
        std::uint8_t point = d[3];
        if (d[1] >> 4 != 1 || point == 0 || point > 99) continue;
        if (d[9] > 59 || d[10] > 74) return Described::Bad;
        std::uint64_t absolute = (std::uint64_t{d[8]} * 60 + d[9]) * 75 + d[10];
        if (absolute < kLeadInSectors || points[point].present) return Described::Bad;
        points[point] = {true, (d[1] & 0x04) != 0, absolute - kLeadInSectors};
    }

    // NAME.toc's NAME, in the sheet's folder.
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at)
        if (*at == '/' || *at == '\\') name = at + 1;
    std::size_t name_length = std::strlen(name);
    if (name_length <= 4) return Described::Bad;
    int file = sheet_file(image, path, name, name_length - 4);
    if (file < 0) return image.missing[0] != '\0' ? Described::Missing : Described::Bad;

    std::uint64_t data_lba = 0;
    bool has_data = false;
    for (const ClonePoint& p : points) {
        if (p.present && p.data && !has_data) {
            data_lba = p.lba;
            has_data = true;
        }
    }
    if (!has_data) return Described::Bad;
    std::size_t stride = sector_stride(layout.files[file].path, data_lba);
    if (stride == 0) return Described::Bad;
    std::uint64_t previous = 0;
    for (std::size_t point = 1; point <= 99; ++point) {
        const ClonePoint& p = points[point];
        if (!p.present) continue;
        if (layout.track_count > 0 && p.lba <= previous) return Described::Bad;
        previous = p.lba;
        TrackMode mode = p.data ? TrackMode::RawMode1 : TrackMode::Audio;
        if (!add_track(layout, {static_cast<std::uint8_t>(point), mode,
                                static_cast<std::uint8_t>(file), stride, p.lba * stride, 0}))
            return Described::Bad;
    }
    return choose_data_track(layout) ? Described::Ok : Described::Bad;
}

} // namespace zidura
