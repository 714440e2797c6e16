// BlindWrite's descriptor (.b6t, and BlindWrite 5's .b5t) and the data files it names (.b00,
// .b01, ... or .b6i). BlindWrite never published the layout; this follows the description of it
// that libMirage's B6T parser and Aaru's BlindWrite 5 reader agree on, all little-endian:
//
//   0    "BWT5 STREAM SIGN"
//   48   disc type (2: an MMC profile), sessions (2)
//   96   lengths of the PMA, ATIP, CD-Text and disc information (2 each), of the BCA (4)
//   120  lengths of the DVD structures and the DVD disc information (4 each)
//   240  lengths of mode page 2Ah, an unknown block (4 each), 8 bytes, the DPM data's (4)
//   260  mode page, unknown block, PMA, ATIP, CD-Text, BCA, DVD structures, then the CD's or
//        the DVD's disc information; then the data blocks, the sessions, the DPM data, 4 bytes
//        and "BWT5 STREAM FOOT"
//   data blocks: count (4), length of a folder name (4) and the name; per block 4, its bytes
//        (4), 16, the offset in its file (4), 12, its first sector (4, signed), its sectors
//        (4), the length of its file's name (4) and the name in UTF-16, 4
//   session: number (2), entries (1), 13; per entry 64 bytes (72 for a CD's): 0 type (0 a
//        lead-in point, 1 audio, 2 Mode 1, 3 Mode 2, 4 Form 1, 5 Form 2, 6 DVD), 12 track
//        number, 22 pregap (4), 42 the pregap's first sector (4, signed), 46 the sectors of
//        pregap and track (4)
//
// A track's sectors are found in the data block that holds its INDEX 01 sector; the block's
// bytes over its sectors give the stride.
#include <cstring>

#include "common/bytes.h"
#include "disc/image_kinds.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

constexpr std::size_t kMaxBlocks = 256;
constexpr std::size_t kEntrySize = 64;
constexpr std::size_t kCdEntryExtra = 8;
constexpr std::uint8_t kDvdTrack = 6;

std::int64_t as_signed(std::uint64_t value) {
    return value >= 0x80000000u ? static_cast<std::int64_t>(value) - 0x100000000
                                : static_cast<std::int64_t>(value);
}

struct DataBlock {
    int file; // index into the layout's files
    std::uint64_t offset;
    std::int64_t start;
    std::uint64_t sectors;
    std::size_t stride;
};

// A profile of the CD family, whose disc information block is the CD's.
bool is_cd(std::uint64_t profile) {
    return (profile >= 0x08 && profile <= 0x0A) || (profile >= 0x20 && profile <= 0x22) ||
           (profile >= 0x80 && profile <= 0x82);
}

// The UTF-16 name of `length` bytes at `name` as UTF-8; 0 when it holds what no file name does.
std::size_t utf8_name(const std::uint8_t* name, std::size_t length, char (&out)[kPathSize]) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        std::uint64_t unit = read_le(name + i, 2);
        if (unit == 0) break;
        if (unit >= 0xD800 && unit < 0xE000) return 0; // beyond the BMP: never in these names
        std::size_t bytes = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (n + bytes >= sizeof out) return 0;
        if (bytes == 1) {
            out[n++] = static_cast<char>(unit);
        } else if (bytes == 2) {
            out[n++] = static_cast<char>(0xC0 | (unit >> 6));
            out[n++] = static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out[n++] = static_cast<char>(0xE0 | (unit >> 12));
            out[n++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    out[n] = '\0';
    return n;
}

// The layout's file of that name, added when it is not there yet; -1 when it is missing.
int block_file(DiscImage& image, const char* path, const char* name, std::size_t length) {
    const std::size_t before = image.layout.file_count;
    int file = sheet_file(image, path, name, length);
    if (file < 0) return -1;
    for (std::size_t i = 0; i < before; ++i) {
        if (std::strcmp(image.layout.files[i].path, image.layout.files[file].path) == 0) {
            --image.layout.file_count;
            return static_cast<int>(i);
        }
    }
    return file;
}

TrackMode track_mode(std::uint8_t type, std::size_t stride) {
    if (type == 1) return TrackMode::Audio;
    if (stride == kCookedStride) return TrackMode::Cooked;
    if (stride == kMode2Stride) return TrackMode::RawMode2Form1;
    return type == 2 ? TrackMode::RawMode1 : TrackMode::RawMode2Form1;
}

} // namespace

Described b6t_describe(DiscImage& image, const char* path) {
    std::size_t length;
    if (!read_sheet(image, path, length)) return Described::Bad;
    ByteCursor c{reinterpret_cast<const std::uint8_t*>(image.text), length, 0, true};
    const std::uint8_t* sign = take(c, 16);
    if (sign == nullptr || std::memcmp(sign, "BWT5 STREAM SIGN", 16) != 0) return Described::Bad;
    ImageLayout& layout = image.layout;
    layout.kind = ImageKind::BlindWrite;
    take(c, 32);
    std::uint64_t profile = take_le(c, 2);
    std::uint64_t sessions = take_le(c, 2);
    take(c, 12 + 14 + 2 + 16);
    std::uint64_t pma = take_le(c, 2);
    std::uint64_t atip = take_le(c, 2);
    std::uint64_t cd_text = take_le(c, 2);
    std::uint64_t cd_info = take_le(c, 2);
    std::uint64_t bca = take_le(c, 4);
    take(c, 12);
    std::uint64_t dvd_structures = take_le(c, 4);
    std::uint64_t dvd_info = take_le(c, 4);
    take(c, 32 + 48 + 32);
    std::uint64_t mode_page = take_le(c, 4);
    std::uint64_t unknown = take_le(c, 4);
    take(c, 8 + 4);
    const std::uint64_t skipped[] = {mode_page, unknown, pma, atip, cd_text, bca, dvd_structures};
    for (std::uint64_t block : skipped)
        take(c, block);
    take(c, is_cd(profile) ? cd_info : dvd_info);

    DataBlock blocks[kMaxBlocks];
    std::uint64_t count = take_le(c, 4);
    take(c, take_le(c, 4)); // the folder BlindWrite wrote to, on its own machine
    if (!c.ok || count > kMaxBlocks) return Described::Bad;
    for (std::size_t b = 0; b < count; ++b) {
        take(c, 4);
        std::uint64_t bytes = take_le(c, 4);
        take(c, 16);
        std::uint64_t offset = take_le(c, 4);
        take(c, 12);
        std::int64_t start = as_signed(take_le(c, 4));
        std::uint64_t sectors = take_le(c, 4);
        std::uint64_t name_length = take_le(c, 4);
        const std::uint8_t* name = take(c, name_length);
        take(c, 4);
        if (!c.ok || sectors == 0 || sectors >= 0x80000000u) return Described::Bad;
        std::uint64_t stride = bytes / sectors;
        if (stride != kCookedStride && stride != kMode2Stride && stride != kRawStride &&
            stride != kSubchannelStride)
            return Described::Bad;
        char utf8[kPathSize];
        std::size_t utf8_length = utf8_name(name, static_cast<std::size_t>(name_length), utf8);
        if (utf8_length == 0) return Described::Bad;
        int file = block_file(image, path, utf8, utf8_length);
        if (file < 0) return image.missing[0] != '\0' ? Described::Missing : Described::Bad;
        blocks[b] = {file, offset, start, sectors, static_cast<std::size_t>(stride)};
    }

    for (std::uint64_t s = 0; s < sessions && c.ok; ++s) {
        take(c, 2);
        std::uint64_t entries = take_le(c, 1);
        take(c, 13);
        for (std::uint64_t e = 0; e < entries; ++e) {
            const std::uint8_t* entry = take(c, kEntrySize);
            if (entry == nullptr) return Described::Bad;
            std::uint8_t type = entry[0];
            if (type > kDvdTrack) return Described::Bad;
            if (type != kDvdTrack) take(c, kCdEntryExtra);
            std::uint8_t number = entry[12];
            if (type == 0 || number == 0 || number > 99) continue;
            std::uint64_t pregap = read_le(entry + 22, 4);
            std::int64_t first = as_signed(read_le(entry + 42, 4));
            std::uint64_t sectors = read_le(entry + 46, 4);
            if (pregap > sectors) return Described::Bad;
            std::int64_t index1 = first + static_cast<std::int64_t>(pregap);
            const DataBlock* holder = nullptr;
            for (std::size_t b = 0; b < count && holder == nullptr; ++b)
                if (blocks[b].start <= index1 &&
                    index1 - blocks[b].start < static_cast<std::int64_t>(blocks[b].sectors))
                    holder = &blocks[b];
            if (holder == nullptr) return Described::Bad; // a track of no stored sectors
            auto into = static_cast<std::uint64_t>(index1 - holder->start);
            std::uint64_t stored_pregap = into < pregap ? into : pregap;
            if (layout.track_count > 0 && layout.tracks[layout.track_count - 1].number >= number)
                return Described::Bad;
            if (!add_track(layout, {number, track_mode(type, holder->stride),
                                    static_cast<std::uint8_t>(holder->file), holder->stride,
                                    holder->offset + into * holder->stride, stored_pregap}))
                return Described::Bad;
        }
    }
    if (!c.ok) return Described::Bad;
    return choose_data_track(layout) ? Described::Ok : Described::Bad;
}

} // namespace zidura
