// A CHD as a disc image: its CD tracks (or, without them, its data as 2048-byte blocks) laid
// out like any other image's, the data track's sectors supplied from the decoded hunks.
#include "disc/chd/image_chd.h"

#include <cstring>
#include <new>

namespace zidura {
namespace {

// The source callback `chd_describe` installs. It turns a block number of the data track into a
// byte offset in the CHD's data, and returns 0 for a block at or past the track's end.
std::size_t chd_sectors_read(void* state, std::uint64_t block, std::uint8_t* destination,
                             std::size_t count) {
    auto& sectors = *static_cast<ChdSectors*>(state);
    if (block >= sectors.count) return 0;
    // The check above keeps this subtraction from wrapping. With 300 sectors, a request for 20 at
    // block 290 is cut to 10.
    if (count > sectors.count - block) count = static_cast<std::size_t>(sectors.count - block);
    return chd_read_pieces(*sectors.chd, sectors.first + block * sectors.step, sectors.step,
                           sectors.take, destination, count);
}

// Ends the ownership `chd_describe` set up: the CHD is closed through the state first, then the
// state itself is deleted.
void chd_sectors_close(void* state) {
    auto* sectors = static_cast<ChdSectors*>(state);
    chd_close(sectors->chd);
    delete sectors;
}

// Both 2048-byte types become Cooked. Mode2 and Mode2Raw share one mode and are told apart by the
// stride, which `chd_describe` takes from the track's stored size.
TrackMode track_mode(ChdTrackType type) {
    switch (type) {
    case ChdTrackType::Mode1:
    case ChdTrackType::Mode2Form1:
        return TrackMode::Cooked;
    case ChdTrackType::Mode1Raw:
        return TrackMode::RawMode1;
    case ChdTrackType::Mode2:
    case ChdTrackType::Mode2Raw:
        return TrackMode::RawMode2Form1;
    case ChdTrackType::Audio:
    case ChdTrackType::Other:
        break;
    }
    return TrackMode::Audio;
}

} // namespace

Described chd_describe(DiscImage& image, const char* path, bool& is_chd) {
    ChdFile* chd = nullptr;
    const ChdOpen opened = chd_open(path, chd);
    // Set before any return, so a file that is a CHD but needs a parent or fails to open is still
    // reported as one.
    is_chd = opened != ChdOpen::NotChd;
    if (opened == ChdOpen::NeedsParent) return Described::NeedsParent;
    if (opened != ChdOpen::Ok) return Described::Bad;
    // The zero count makes `chd_sectors_read` return nothing until the real geometry is filled in
    // below.
    auto* sectors = new (std::nothrow) ChdSectors{chd, 0, 0, 0, 0};
    if (sectors == nullptr) {
        chd_close(chd);
        return Described::Bad;
    }
    // From here the source holds both the CHD and its state, so the later failure returns leave
    // them to the close callback instead of closing them here.
    image.raw.source = {chd_sectors_read, chd_sectors_close, sectors};
    ImageLayout& layout = image.layout;
    layout.kind = ImageKind::Chd;
    if (add_image_file(layout, path) < 0) return Described::Bad;
    // The block count is rounded down: 5000 logical bytes make two blocks, and the remaining 904
    // bytes belong to none.
    if (!chd->cd) {
        // A DVD or a raw image: the data's 2048-byte blocks are the data track's.
        *sectors = {chd, 0, kCookedStride, kCookedStride, chd->logical_bytes / kCookedStride};
        if (!add_track(layout, {1, TrackMode::Cooked, 0, kCookedStride, 0, 0}))
            return Described::Bad;
    } else {
        for (std::size_t i = 0; i < chd->track_count; ++i) {
            const ChdTrack& track = chd->tracks[i];
            const TrackMode mode = track_mode(track.type);
            // The stride of a data track is the sector as it stores it.
            const std::size_t stride = mode == TrackMode::Audio ? kRawStride : track.data_bytes;
            // An offset into the CHD's data, where each frame takes `kChdFrameSize` bytes whatever
            // its track stores in it. A track at frame 1000 with 150 stored pregap frames starts
            // at frame 1150.
            const std::uint64_t start =
                (track.first_frame + track.stored_pregap) * std::uint64_t{kChdFrameSize};
            if (!add_track(layout, {static_cast<std::uint8_t>(track.number), mode, 0, stride, start,
                                    track.stored_pregap}))
                return Described::Bad;
        }
    }
    // Must come before the sector geometry of a CD is set, which uses the track index and start
    // byte chosen here.
    if (!choose_data_track(layout)) return Described::Bad;
    if (chd->cd) {
        // The loop above added one layout track per CHD track in the same order, so the index
        // serves both lists.
        const ChdTrack& track = chd->tracks[layout.data_track];
        *sectors = {chd, layout.data_start, kChdFrameSize, track.data_bytes,
                    track.frames - track.stored_pregap};
    }
    chd_start_decoding(*chd);
    return Described::Ok;
}

// The cast holds only for an image whose source `chd_describe` installed.
const ChdSectors& chd_sectors(const DiscImage& image) {
    return *static_cast<const ChdSectors*>(image.raw.source.state);
}

std::size_t chd_generate_iso(DiscImage* image, std::uint64_t offset, std::uint8_t* destination,
                             std::size_t length, bool& failed) {
    const std::uint64_t blocks = chd_sectors(*image).count;
    std::size_t done = 0;
    // The copy asks for whole windows of whole blocks.
    if (offset % kCookedStride != 0 || length % kCookedStride != 0) {
        failed = true;
        return 0;
    }
    std::uint64_t block = offset / kCookedStride;
    while (done < length && block < blocks) {
        // Each pass is bounded by the room left, by `kBlocksPerRead` and by the track's end.
        // Reaching that end gives a short result without setting `failed`.
        std::size_t count = (length - done) / kCookedStride;
        if (count > kBlocksPerRead) count = kBlocksPerRead;
        if (count > blocks - block) count = static_cast<std::size_t>(blocks - block);
        const std::size_t got = read_blocks(*image, nullptr, block, destination + done, count);
        done += got * kCookedStride;
        block += got;
        // Blocks that did arrive are already counted in `done`, so the caller gets them along with
        // the failure.
        if (got < count) {
            failed = true;
            break;
        }
    }
    return done;
}

// Keeps no position between calls: each one walks the tracks from the first, adding up their
// sizes, to find where `offset` falls. Unlike the .iso, it may start and end inside a sector.
std::size_t chd_generate_bin(DiscImage* image, std::uint64_t offset, std::uint8_t* destination,
                             std::size_t length, bool& failed) {
    ChdFile& chd = *chd_sectors(*image).chd;
    std::size_t done = 0;
    std::uint64_t track_start = 0; // of the track in the .bin
    for (std::size_t i = 0; i < chd.track_count && done < length; ++i) {
        const ChdTrack& track = chd.tracks[i];
        const std::uint64_t track_bytes = std::uint64_t{track.frames} * track.data_bytes;
        while (done < length && offset + done < track_start + track_bytes) {
            if (offset + done < track_start) break;
            const std::uint64_t within = offset + done - track_start;
            const std::uint64_t frame = within / track.data_bytes;
            // With 2352-byte sectors, offset 5000 in the first track is frame 2, skip 296, so this
            // pass copies at most 2056 bytes.
            const auto skip = static_cast<std::size_t>(within % track.data_bytes);
            std::uint8_t sector[kChdFrameSize];
            if (chd_read_pieces(chd, (track.first_frame + frame) * kChdFrameSize, 0,
                                track.data_bytes, sector, 1) != 1) {
                failed = true;
                return done;
            }
            // The whole sector is swapped before it is cut at `skip`; swapping the cut piece would
            // pair the wrong bytes when `skip` is odd.
            if (track.type == ChdTrackType::Audio)
                for (std::size_t b = 0; b + 1 < track.data_bytes; b += 2) {
                    const std::uint8_t first = sector[b];
                    sector[b] = sector[b + 1];
                    sector[b + 1] = first;
                }
            std::size_t n = track.data_bytes - skip;
            if (n > length - done) n = length - done;
            std::memcpy(destination + done, sector + skip, n);
            done += n;
        }
        track_start += track_bytes;
    }
    return done;
}

// Counts sectors from the track's first stored frame, pregap included, and reads them in one
// batch. There is no failure flag, so a read error shows only as a short count.
std::size_t chd_track_sectors(ChdFile& chd, const ChdTrack& track, std::uint64_t sector,
                              std::uint8_t* destination, std::size_t count) {
    if (sector >= track.frames) return 0;
    if (count > track.frames - sector) count = static_cast<std::size_t>(track.frames - sector);
    const std::size_t got = chd_read_pieces(chd, (track.first_frame + sector) * kChdFrameSize,
                                            kChdFrameSize, track.data_bytes, destination, count);
    // Covers just the sectors that arrived; the rest of `destination` is not swapped.
    if (track.type == ChdTrackType::Audio)
        for (std::size_t b = 0; b + 1 < got * track.data_bytes; b += 2) {
            const std::uint8_t first = destination[b];
            destination[b] = destination[b + 1];
            destination[b + 1] = first;
        }
    return got;
}

} // namespace zidura
