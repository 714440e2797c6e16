// A CHD file (MAME's Compressed Hunks of Data), as chdman writes it: a header, a map saying
// where each hunk of the data lies and how it is stored, the hunks, and a chain of metadata.
//
// Versions 3, 4 and 5 are read. A v5 map is either four bytes a hunk (uncompressed files: the
// hunk's place in units of the hunk size, 0 for a hunk of zeros) or Huffman-coded, each hunk
// then a codec's output, stored as it is, a copy of an earlier hunk ("self") or of the parent
// file's, its CRC-16 beside it and the whole map checked by a CRC-16 of its own. A v3/v4 map has
// sixteen bytes a hunk: place, CRC-32, length and kind (deflate, stored, "mini": eight bytes
// repeated, self, parent). A file that needs its parent (the header names one) is refused:
// only the parent holds the hunks it leaves out.
//
// A CD is stored as frames of 2448 bytes, its 2352-byte sector (audio samples big-endian) and
// 96 bytes of subcode, whole frames to a hunk; the metadata's track entries (CHT2, CHTR, or
// the binary CHCD) give each track's kind and length, and every track takes a multiple of four
// frames, chdman padding the rest. A file without them holds the data itself (a DVD or raw
// image: 2048-byte blocks).
//
// Hunks are independent: they are decoded on as many threads as the process may use, in a
// ring of hunks ahead of where the caller reads, each thread reading its hunk's bytes at their
// own place, the hunks taken up in order. A hunk whose CRC fails, or that lies past the file's
// end, is lost: its bytes do not arrive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disc/image_layout.h"

namespace zidura {

inline constexpr std::size_t kChdFrameSize = 2448;       // a CD frame: its sector, then subcode
inline constexpr std::size_t kChdMaxHunkBytes = 1 << 20; // chdman makes none larger
inline constexpr std::uint64_t kChdMaxHunks = 1 << 22;   // a map of 100 MB at most
// Bytes of decoded hunks kept ahead of the caller, and of each thread's buffers at most.
inline constexpr std::size_t kChdRingBytes = 8 * 1024 * 1024;

enum class ChdOpen : std::uint8_t {
    Ok,
    NotChd,      // no CHD signature: some other kind of file
    Bad,         // a CHD whose header, map or metadata cannot be read, or an unknown codec
    NeedsParent, // its header names a parent file
};

enum class ChdTrackType : std::uint8_t {
    Audio,
    Mode1,      // 2048 bytes of a sector's data
    Mode1Raw,   // the whole sector
    Mode2,      // 2336 bytes: the sector from its subheader on
    Mode2Form1, // 2048 bytes of a Form 1 sector's data
    Mode2Raw,   // the whole sector
    Other,      // Form 2 or mixed forms: no data track of ours
};

struct ChdTrack {
    std::uint32_t number;
    ChdTrackType type;
    std::uint32_t data_bytes;    // of each frame's start, the sector as the track stores it
    std::uint64_t first_frame;   // the track's first stored frame, counted in the file
    std::uint32_t frames;        // stored, a pregap that is stored included
    std::uint32_t stored_pregap; // frames before INDEX 01 that are stored
    std::uint32_t pregap;        // frames before INDEX 01, stored or not
    std::uint32_t postgap;       // frames after the track that are not stored
};

struct ChdMapEntry {
    std::uint64_t offset; // in the file; for a copy, the hunk it copies; for "mini", the bytes
    std::uint32_t length; // bytes stored
    std::uint32_t crc;    // of the decoded hunk
    std::uint8_t kind;    // ChdHunkKind (chd.cpp)
    std::uint8_t check;   // 0: none, 16: CRC-16, 32: CRC-32
};

struct ChdDecoder; // the decoding threads and their ring (chd.cpp)

struct ChdFile {
    int fd; // read at offsets, by every decoding thread at once (platform/file_source.h)
    std::uint64_t file_size;
    std::uint32_t version;
    std::uint32_t codecs[4]; // by tag; 0 for none
    std::uint64_t logical_bytes;
    std::uint32_t hunk_bytes;
    std::uint32_t unit_bytes;
    std::uint64_t hunk_count;
    ChdMapEntry* map; // hunk_count entries
    bool cd;          // the metadata describes CD tracks
    ChdTrack tracks[kMaxTracks];
    std::size_t track_count;
    ChdDecoder* decoder;
    // The hunk the last read took its bytes from, while it stays the reader's.
    std::uint64_t current_hunk;
    const std::uint8_t* current_bytes;
};

// Opens the CHD at `path` and reads its header, map and tracks. `chd` is set on Ok only.
ChdOpen chd_open(const char* path, ChdFile*& chd);

// Starts the threads that decode hunks ahead of the reads; without them the reads decode each
// hunk themselves.
void chd_start_decoding(ChdFile& chd);

// Copies `count` pieces of `take` bytes, piece i from byte `first + i * step` of the data, to
// `destination` one after another; returns how many arrived whole before one that did not (a
// lost hunk, the data's end).
std::size_t chd_read_pieces(ChdFile& chd, std::uint64_t first, std::size_t step, std::size_t take,
                            std::uint8_t* destination, std::size_t count);

void chd_close(ChdFile* chd);

} // namespace zidura
