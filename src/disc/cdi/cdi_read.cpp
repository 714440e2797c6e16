// A DiscJuggler image: every track's sectors from byte 0 on, its stored pregap first, then a
// descriptor, and in the last 8 bytes the descriptor's version and where it is. Laid out as
// Dext's description of the DiscJuggler header (the notes beside cdirip, "DiscJuggler v4.0
// header") gives it, all little-endian:
//
//   footer    version (0x80000004 = 2.0, 0x80000005 = 3.0, 0x80000006 = 3.5 and 4.0), then
//             the descriptor's offset (2.0, 3.0) or its length counted back from the end (3.5)
//   start     sessions (2), then per session its count of tracks (2) and the tracks
//   track     4 bytes (zero, or the first of 8 that 3.00.780 adds before the zero), twice
//             00 00 01 00 00 00 FF FF FF FF, 4 settings, the file name (1 byte of length, then
//             its bytes), 19 bytes, the maximum length (4, or 0x80000000 and 8 more in 4.0),
//             2, pregap (4), length (4), 6, mode (4: 0 audio, 1 Mode 1, 2 Mode 2), 12,
//             start LBA (4), pregap and length stored (4), 16, sector size (4: 0 2048,
//             1 2336, 2 2352, 4 2448 with subchannel), 29; from 3.0 on 9 more, the last four
//             FF FF FF FF from build 780 on, which then adds 78
//   session   after its tracks, 12 bytes (13 from 3.0 on)
//
// Each track takes its stored length of sectors after the tracks before it; its INDEX 01 is
// its pregap's sectors in.
#include <cstring>

#include "common/bytes.h"
#include "disc/image_kinds.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

constexpr std::uint64_t kVersion2 = 0x80000004;
constexpr std::uint64_t kVersion3 = 0x80000005;
constexpr std::uint64_t kVersion35 = 0x80000006;
constexpr std::uint64_t kVersion4Mark = 0x80000000;
constexpr std::uint8_t kTrackMark[10] = {0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};

std::size_t stride_of(std::uint64_t code) {
    switch (code) {
    case 0:
        return kCookedStride;
    case 1:
        return kMode2Stride;
    case 2:
        return kRawStride;
    case 4:
        return kSubchannelStride;
    default:
        return 0;
    }
}

struct CdiTrack {
    std::uint64_t mode; // 0 audio, 1 Mode 1, 2 Mode 2
    std::uint64_t pregap;
    std::uint64_t stored; // sectors in the file: pregap and track
    std::size_t stride;
};

bool read_track(ByteCursor& c, std::uint64_t version, CdiTrack& track) {
    if (take_le(c, 4) != 0) take(c, 8);
    for (int i = 0; i < 2; ++i) {
        const std::uint8_t* mark = take(c, sizeof kTrackMark);
        if (mark == nullptr || std::memcmp(mark, kTrackMark, sizeof kTrackMark) != 0) return false;
    }
    take(c, 4);
    std::size_t name = static_cast<std::size_t>(take_le(c, 1));
    take(c, name + 19);
    if (take_le(c, 4) == kVersion4Mark) take(c, 8);
    take(c, 2);
    track.pregap = take_le(c, 4);
    take(c, 4 + 6); // its length without the pregap, then nothing
    track.mode = take_le(c, 4);
    take(c, 12 + 4); // session and track numbers, start LBA
    track.stored = take_le(c, 4);
    take(c, 16);
    track.stride = stride_of(take_le(c, 4));
    take(c, 29);
    if (version != kVersion2) {
        take(c, 5);
        if (take_le(c, 4) == 0xFFFFFFFF) take(c, 78);
    }
    return c.ok && track.stride != 0 && track.mode <= 2 && track.pregap <= track.stored;
}

// Stored sizes decide over the mode where they differ, as for the other kinds: whole sectors
// tell their mode by their header when the track is opened.
TrackMode track_mode(const CdiTrack& track) {
    if (track.mode == 0) return TrackMode::Audio;
    if (track.stride == kCookedStride) return TrackMode::Cooked;
    if (track.stride == kMode2Stride) return TrackMode::RawMode2Form1;
    return track.mode == 1 ? TrackMode::RawMode1 : TrackMode::RawMode2Form1;
}

} // namespace

Described cdi_describe(DiscImage& image, const char* path) {
    std::FILE* file = host_fopen(path, "rb");
    if (file == nullptr) return Described::Bad;
    std::uint8_t tail[8];
    std::uint64_t size = 0;
    bool read = host_fsize(file, size) && size >= 8 && read_at(file, size - 8, tail, 8);
    std::uint64_t version = read ? read_le(tail, 4) : 0;
    std::uint64_t told = read ? read_le(tail + 4, 4) : 0;
    std::uint64_t start = version == kVersion35 ? size - told : told;
    std::size_t length = 0;
    if ((version == kVersion2 || version == kVersion3 || version == kVersion35) && told <= size &&
        start < size - 8 && size - 8 - start < kSheetSize) {
        length = static_cast<std::size_t>(size - 8 - start);
        if (!read_at(file, start, reinterpret_cast<std::uint8_t*>(image.text), length)) length = 0;
    }
    std::fclose(file);
    if (length == 0) return Described::Bad;

    ImageLayout& layout = image.layout;
    int index = add_image_file(layout, path);
    if (index < 0) return Described::Bad;
    ByteCursor c{reinterpret_cast<const std::uint8_t*>(image.text), length, 0, true};
    std::uint64_t sessions = take_le(c, 2);
    std::uint64_t at = 0; // where the next track's sectors begin
    for (std::uint64_t s = 0; s < sessions && c.ok; ++s) {
        std::uint64_t tracks = take_le(c, 2);
        for (std::uint64_t t = 0; t < tracks; ++t) {
            CdiTrack track;
            if (!read_track(c, version, track)) return Described::Bad;
            auto number = static_cast<std::uint8_t>(layout.track_count + 1);
            std::uint64_t first = at + track.pregap * track.stride;
            if (!add_track(layout, {number, track_mode(track), static_cast<std::uint8_t>(index),
                                    track.stride, first, track.pregap}))
                return Described::Bad;
            at += track.stored * track.stride;
        }
        // What ends a session, and the closing part after the last one, place nothing.
        if (s + 1 < sessions) take(c, version == kVersion2 ? 12 : 13);
    }
    if (!c.ok || !choose_data_track(layout)) return Described::Bad;
    layout.kind = ImageKind::Juggler;
    return Described::Ok;
}

} // namespace zidura
