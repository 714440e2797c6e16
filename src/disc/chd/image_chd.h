// What the CHD image kind shares with its writer: where the data track's sectors lie in the
// CHD, and the files it is written as.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disc/chd/chd.h"
#include "disc/image_kinds.h"

namespace zidura {

// Sector i of the data track is `take` bytes from byte `first + i * step` of the CHD's data,
// `count` of them: the sector source of an open CHD image.
struct ChdSectors {
    ChdFile* chd;
    std::uint64_t first;
    std::size_t step;
    std::size_t take;
    std::uint64_t count;
};

// The open CHD of an image the CHD kind opened.
const ChdSectors& chd_sectors(const DiscImage& image);

// The data track's 2048-byte blocks, checked and mended as the walk reads them: an .iso.
std::size_t chd_generate_iso(DiscImage* image, std::uint64_t offset, std::uint8_t* destination,
                             std::size_t length, bool& failed);

// Every track's stored sectors one after another, as a cue sheet's single .bin holds them:
// each frame's sector as its track stores it (audio samples little-endian again), its pregap
// where the CHD stores it, without the padding frames.
std::size_t chd_generate_bin(DiscImage* image, std::uint64_t offset, std::uint8_t* destination,
                             std::size_t length, bool& failed);

// Up to `count` sectors of `track` from its `sector`-th stored frame on, as the track's own .bin
// holds them, the way a preservation set publishes a disc one file a track: each frame's sector
// as the track stores it (audio samples little-endian again), its pregap where the CHD stores
// it, none of the frames that pad the track to four. Returns how many arrived whole.
std::size_t chd_track_sectors(ChdFile& chd, const ChdTrack& track, std::uint64_t sector,
                              std::uint8_t* destination, std::size_t count);

} // namespace zidura
