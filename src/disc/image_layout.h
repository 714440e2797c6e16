// How an open disc image is stored: the files it is made of, which tracks each holds, and where
// the data track's blocks lie. The image readers fill it when they open an image; whatever
// writes an image back takes the same description, so that it writes each file where it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constants.h"

namespace zidura {

inline constexpr std::size_t kMaxTracks = 99;          // tracks of a CD
inline constexpr std::size_t kMaxImageFiles = 99;      // one per track at most
inline constexpr std::size_t kCookedStride = 2048;     // bytes of a stored 2048-byte block
inline constexpr std::size_t kMode2Stride = 2336;      // a Mode 2 sector without sync and header
inline constexpr std::size_t kRawStride = 2352;        // a whole raw sector
inline constexpr std::size_t kSubchannelStride = 2448; // a raw sector and 96 bytes of subchannel
// Statements of a text sheet that name a file, as many as its copy renames: a .toc may name
// one file again for every piece of every track, a few for each of 99 tracks.
inline constexpr std::size_t kMaxSheetNames = 512;

enum class ImageKind : std::uint8_t {
    None,
    Iso,        // 2048-byte blocks alone
    Cue,        // a cue sheet and the files it names
    Toc,        // a cdrdao table of contents and the files it names
    CloneCd,    // .ccd, its .img and maybe its .sub
    Alcohol,    // .mds and its .mdf
    Nero,       // .nrg: the tracks, then the chunks that describe them
    Raw,        // raw sectors without a sheet
    Chd,        // MAME's compressed hunks: the tracks' frames in its data, `start` counted there
    Juggler,    // DiscJuggler's .cdi: the tracks, then the descriptor that places them
    Clone,      // readcd's -clone set: the drive's full TOC as NAME.toc, the sectors as NAME
    BlindWrite, // .b6t and the data files it names (.b00, .b01, ...)
    Drive,      // an optical drive, read through its driver
};

enum class TrackMode : std::uint8_t {
    Audio,
    Cooked,        // 2048-byte blocks of user data
    RawMode1,      // whole Mode 1 sectors
    RawMode2Form1, // whole Mode 2 sectors, the data track's in Form 1
};

struct ImageTrack {
    std::uint8_t number; // 1 to 99, as the sheet numbers it
    TrackMode mode;
    std::uint8_t file;    // index into ImageLayout::files
    std::size_t stride;   // bytes from one sector to the next in its file
    std::uint64_t start;  // byte offset in its file of the sector at INDEX 01
    std::uint64_t pregap; // sectors before INDEX 01 that its file stores (INDEX 00 on)
};

struct ImageFile {
    char path[kPathSize];     // as opened: the sheet's folder joined to the name it gives
    char name[256];           // its own name where `path` does not show it (a file decoded
                              // from a wrapper into a scratch file); empty otherwise
    std::uint8_t first_track; // index into ImageLayout::tracks of the first track it holds
    std::uint8_t track_count; // 0 for a file that holds no track (CloneCD's .sub)
};

// Where a text sheet (.cue, .toc) names a file: the name's bytes in the sheet as read, without
// its quotes, so that a copy of the sheet can put another name there without reading it again.
struct SheetSpan {
    std::uint32_t at; // bytes into the sheet, a byte-order mark counted
    std::uint32_t length;
    bool quoted;
};

struct ImageLayout {
    ImageKind kind;
    char sheet[kPathSize];           // the .cue, .toc, .ccd, .mds or .b6t opened; else empty
    char sheet_name[256];            // its own name where `sheet` does not show it, as above
    char subchannel[kPathSize];      // CloneCD's .sub beside its .img, when there is one
    ImageFile files[kMaxImageFiles]; // every file of the image, in the sheet's order
    std::size_t file_count;
    ImageTrack tracks[kMaxTracks];
    std::size_t track_count;
    std::size_t last_session; // index into `tracks` of the last session's first track

    // The data track, whose ISO 9660 file system the disc is read by: the first that is not
    // audio in the last session, as a drive reads a multi-session disc.
    std::size_t data_track;   // index into `tracks`
    std::size_t data_file;    // index into `files`
    std::uint64_t data_start; // byte offset of its block 0 in that file
    std::size_t data_stride;  // 2048, 2336, 2352 or 2448
    TrackMode data_mode;      // Cooked, RawMode1 or RawMode2Form1
    std::uint64_t data_base;  // the number its file system gives the track's block 0: its
                              // place on the disc, where it is not the first track

    // A text sheet's statements that name a file, each one, in the sheet's order: comments and
    // CD-TEXT, which name none, are not among them.
    std::size_t sheet_length; // bytes of the sheet they lie in
    std::uint32_t sheet_crc;  // its CRC-32 as read, before a .toc's comments are blanked
    SheetSpan sheet_names[kMaxSheetNames];
    std::size_t sheet_name_count;
    bool sheet_names_full; // the sheet names files more often than `sheet_names` holds
    bool data_by_stem;     // Alcohol's .mdf found by the descriptor's own name, not one it gives
};

} // namespace zidura
