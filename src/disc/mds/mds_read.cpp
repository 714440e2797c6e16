// Alcohol's media descriptor, a binary file beside the .mdf that holds the sectors; all of it
// little-endian:
//
//   0     "MEDIA DESCRIPTOR"
//   80    offset of the first session block
//   session block, 24 bytes: 10 its count of track blocks (1 byte), 20 their offset
//   track block, 80 bytes:
//     0   mode: low four bits 9 audio, A Mode 1, B Mode 2, C Mode 2 Form 1, D Form 2
//     4   point: the track number 1 to 99 (A0 and up are lead-in entries)
//     16  sector size in the .mdf (2048, 2336, 2352, or 2448 with the subchannel after it)
//     40  byte offset of the track's first sector in the .mdf (8 bytes)
//     52  offset of the file name block: offset of the name (4), whether it is UTF-16 (4)
//
// The name is "*.mdf" for the .mdf of the descriptor's own name, found ignoring case. A
// descriptor too short to hold its blocks (some programs write the signature alone) leaves the
// .mdf read as raw sectors from its start.
#include <cstring>

#include "disc/image_kinds.h"

namespace zidura {
namespace {

constexpr std::size_t kHeaderSize = 88;
constexpr std::size_t kSessionSize = 24;
constexpr std::size_t kTrackBlockSize = 80;

// The block of `size` bytes at `offset`, when the descriptor holds it.
const std::uint8_t* block_at(const DiscImage& image, std::size_t length, std::uint64_t offset,
                             std::size_t size) {
    if (offset > length || length - offset < size) return nullptr;
    return reinterpret_cast<const std::uint8_t*>(image.text) + offset;
}

// The data file the first track names: "*.mdf" or a name beside the descriptor.
int named_file(DiscImage& image, const char* path, std::size_t length, const std::uint8_t* track) {
    const std::uint8_t* footer = block_at(image, length, read_le(track + 52, 4), 8);
    if (footer == nullptr) return sheet_sibling(image, path, "mdf");
    std::uint64_t name_at = read_le(footer, 4);
    bool wide = read_le(footer + 4, 4) != 0;
    char name[256];
    std::size_t n = 0;
    for (std::uint64_t at = name_at; n + 1 < sizeof name;) {
        const std::uint8_t* c = block_at(image, length, at, wide ? 2 : 1);
        if (c == nullptr) return sheet_sibling(image, path, "mdf");
        std::uint64_t code = wide ? read_le(c, 2) : c[0];
        if (code == 0) break;
        if (code >= 0x80) return sheet_sibling(image, path, "mdf"); // beyond ASCII: own name
        name[n++] = static_cast<char>(code);
        at += wide ? 2 : 1;
    }
    if (n >= 2 && name[0] == '*' && name[1] == '.') {
        name[n] = '\0';
        return sheet_sibling(image, path, name + 2);
    }
    if (n == 0) return sheet_sibling(image, path, "mdf");
    // A name of its own: a copy of the descriptor, byte for byte, still gives it.
    image.layout.data_by_stem = false;
    return sheet_file(image, path, name, n);
}

} // namespace

Described mds_describe(DiscImage& image, const char* path) {
    std::size_t length;
    if (!read_sheet(image, path, length)) return Described::Bad;
    ImageLayout& layout = image.layout;
    layout.kind = ImageKind::Alcohol;
    layout.data_by_stem = true;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.text);
    if (length < 16 || std::memcmp(bytes, "MEDIA DESCRIPTOR", 16) != 0) return Described::Bad;
    const std::uint8_t* session =
        length >= kHeaderSize ? block_at(image, length, read_le(bytes + 80, 4), kSessionSize)
                              : nullptr;
    if (session == nullptr) {
        int file = sheet_sibling(image, path, "mdf");
        if (file < 0) return image.missing[0] != '\0' ? Described::Missing : Described::Bad;
        return raw_describe(image, file);
    }
    std::size_t count = session[10];
    std::uint64_t first = read_le(session + 20, 4);
    int file = -1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* block =
            block_at(image, length, first + i * kTrackBlockSize, kTrackBlockSize);
        if (block == nullptr) return Described::Bad;
        std::uint8_t point = block[4];
        if (point == 0 || point > 99) continue;
        if (file < 0) {
            file = named_file(image, path, length, block);
            if (file < 0) return image.missing[0] != '\0' ? Described::Missing : Described::Bad;
        }
        std::size_t stride = static_cast<std::size_t>(read_le(block + 16, 2));
        std::uint8_t kind = block[0] & 0x0F;
        TrackMode mode =
            kind == 0x0A ? (stride == kCookedStride ? TrackMode::Cooked : TrackMode::RawMode1)
            : kind == 0x0B || kind == 0x0C
                ? (stride == kCookedStride ? TrackMode::Cooked : TrackMode::RawMode2Form1)
                : TrackMode::Audio;
        if (stride != kCookedStride && stride != kMode2Stride && stride != kRawStride &&
            stride != kSubchannelStride)
            return Described::Bad;
        if (layout.track_count > 0 && layout.tracks[layout.track_count - 1].number >= point)
            return Described::Bad;
        if (!add_track(layout, {point, mode, static_cast<std::uint8_t>(file), stride,
                                read_le(block + 40, 8), 0}))
            return Described::Bad;
    }
    return choose_data_track(layout) ? Described::Ok : Described::Bad;
}

} // namespace zidura
