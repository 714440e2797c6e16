// A Nero image: the tracks' sectors, then chunks that describe them, then a footer pointing at
// the first chunk: "NER5" and a 64-bit offset in the last 12 bytes (version 2), or "NERO" and a
// 32-bit one in the last 8 (version 1). Every number is big-endian. The chunks that place
// tracks:
//
//   DAOX / DAOI (disc at once): 22 bytes of header (first and last track numbers at 20 and 21),
//     then per track 42 (DAOX) or 30 (DAOI) bytes: 12 ISRC, 2 sector size, 1 mode, 3 unused,
//     then the offsets of its index 0, index 1 and end, 8 bytes each in DAOX, 4 in DAOI
//   ETN2 / ETNF (track at once): per track 32 or 20 bytes: offset, length (8 or 4 bytes
//     each), mode (4), start LBA (4), unused (4)
//
// A disc written at once begins with its first track's pregap, usually 150 sectors whose raw
// sectors carry a sync like any other: the footer is looked at before anything is sniffed.
#include <cstring>

#include "disc/image_kinds.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

// Nero's track modes, with the sector size each stores.
struct NeroMode {
    std::uint8_t code;
    TrackMode mode;
    std::size_t stride;
};

constexpr NeroMode kModes[] = {
    {0x00, TrackMode::Cooked, kCookedStride},            // Mode 1, 2048 bytes
    {0x02, TrackMode::Cooked, kCookedStride},            // Mode 2 Form 1, 2048 bytes
    {0x03, TrackMode::RawMode2Form1, kMode2Stride},      // Mode 2, 2336 bytes
    {0x05, TrackMode::RawMode1, kRawStride},             // Mode 1 raw
    {0x06, TrackMode::RawMode2Form1, kRawStride},        // Mode 2 raw
    {0x07, TrackMode::Audio, kRawStride},                // audio
    {0x0F, TrackMode::RawMode1, kSubchannelStride},      // Mode 1 raw with subchannel
    {0x10, TrackMode::Audio, kSubchannelStride},         // audio with subchannel
    {0x11, TrackMode::RawMode2Form1, kSubchannelStride}, // Mode 2 raw with subchannel
};

const NeroMode* nero_mode(std::uint64_t code) {
    for (const NeroMode& m : kModes)
        if (m.code == code) return &m;
    return nullptr;
}

bool is_stride(std::size_t stride) {
    return stride == kCookedStride || stride == kMode2Stride || stride == kRawStride ||
           stride == kSubchannelStride;
}

// The size stored decides over the mode's own where they differ; whole sectors tell their mode
// by their header when the track is opened.
TrackMode data_mode(TrackMode mode, std::size_t stride) {
    if (mode == TrackMode::Audio) return mode;
    if (stride == kCookedStride) return TrackMode::Cooked;
    if (stride == kMode2Stride) return TrackMode::RawMode2Form1;
    return mode == TrackMode::Cooked ? TrackMode::RawMode1 : mode;
}

} // namespace

Described nero_describe(DiscImage& image, const char* path, bool& footer) {
    footer = false;
    std::FILE* file = host_fopen(path, "rb");
    if (file == nullptr) return Described::Bad;
    std::uint8_t tail[12];
    std::uint64_t size = 0;
    bool sized = host_fsize(file, size);
    bool read = sized && size >= 12 && read_at(file, size - 12, tail, 12);
    std::uint64_t first = 0;
    std::uint64_t end = size;
    if (read && std::memcmp(tail, "NER5", 4) == 0) {
        first = read_be(tail + 4, 8);
        end -= 12;
        footer = true;
    } else if (read && std::memcmp(tail + 4, "NERO", 4) == 0) {
        first = read_be(tail + 8, 4);
        end -= 8;
        footer = true;
    }
    auto* chunks = reinterpret_cast<std::uint8_t*>(image.text);
    std::size_t length = 0;
    if (footer && first < end && end - first < kSheetSize) {
        length = static_cast<std::size_t>(end - first);
        if (!read_at(file, first, chunks, length)) length = 0;
    }
    std::fclose(file);
    if (length == 0) return Described::Bad;

    ImageLayout& layout = image.layout;
    int index = add_image_file(layout, path);
    if (index < 0) return Described::Bad;
    auto file_index = static_cast<std::uint8_t>(index);
    for (std::size_t at = 0; at + 8 <= length;) {
        const std::uint8_t* id = chunks + at;
        std::uint64_t chunk_size = read_be(chunks + at + 4, 4);
        const std::uint8_t* data = chunks + at + 8;
        if (chunk_size > length - at - 8 || std::memcmp(id, "END!", 4) == 0) break;
        bool dao_wide = std::memcmp(id, "DAOX", 4) == 0;
        bool tao_wide = std::memcmp(id, "ETN2", 4) == 0;
        if (dao_wide || std::memcmp(id, "DAOI", 4) == 0) {
            std::size_t entry = dao_wide ? 42 : 30;
            int width = dao_wide ? 8 : 4;
            std::uint8_t number =
                chunk_size >= 22 && data[20] >= 1 && data[20] <= 99 ? data[20] : 1;
            for (std::size_t t = 22; t + entry <= chunk_size; t += entry, ++number) {
                const std::uint8_t* track = data + t;
                auto stride = static_cast<std::size_t>(read_be(track + 12, 2));
                const NeroMode* mode = nero_mode(track[14]);
                if (!is_stride(stride)) return Described::Bad;
                TrackMode kind = data_mode(mode != nullptr ? mode->mode : TrackMode::Audio, stride);
                std::uint64_t index0 = read_be(track + 18, width);
                std::uint64_t index1 = read_be(track + 18 + width, width);
                std::uint64_t pregap = index1 >= index0 ? (index1 - index0) / stride : 0;
                if (number > 99 ||
                    !add_track(layout, {number, kind, file_index, stride, index1, pregap}))
                    return Described::Bad;
            }
        } else if (tao_wide || std::memcmp(id, "ETNF", 4) == 0) {
            std::size_t entry = tao_wide ? 32 : 20;
            int width = tao_wide ? 8 : 4;
            for (std::size_t t = 0; t + entry <= chunk_size; t += entry) {
                const std::uint8_t* track = data + t;
                const NeroMode* mode = nero_mode(read_be(track + 2 * width, 4));
                auto number = static_cast<std::uint8_t>(layout.track_count + 1);
                if (mode == nullptr) return Described::Bad;
                if (!add_track(layout, {number, mode->mode, file_index, mode->stride,
                                        read_be(track, width), 0}))
                    return Described::Bad;
            }
        }
        at += 8 + static_cast<std::size_t>(chunk_size);
    }
    if (!choose_data_track(layout)) return Described::Bad;
    layout.kind = ImageKind::Nero;
    return Described::Ok;
}

} // namespace zidura
