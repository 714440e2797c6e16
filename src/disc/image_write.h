// A patched copy of a disc image: the same kind of image at a new name, with the archive's
// changed 2048-byte blocks put in and every other byte as the input has it.
//
// The copy streams: the caller gives the changed blocks in ascending order, and each file of
// the image is read once, front to back, through one fixed buffer, never held whole (an image
// is 700 MB). Blocks not given are copied exactly as they are stored: raw sectors byte for byte
// with their EDC and parity, damage and all, and the subchannel bytes after each sector. A
// given block in a raw track keeps its sector's sync, header (address and mode) and subheader;
// its 2048 bytes of data are replaced and its EDC and P and Q parity computed anew. Everything
// outside the archive's sectors (the disc's other files, audio tracks, pregaps, a sheet's other
// lines, Nero's chunks and footer) is the input's.
//
// The output is OUT and, for an image of several files, companion files beside it named after
// it. OUT's stem is its file name without its last extension ("new" for "out/new.cue"):
//   - an .iso, a Nero image, raw sectors alone: OUT alone;
//   - any other image written as an .iso (OUT names one): OUT alone, the data track's blocks
//     of 2048 bytes cut out of its stored sectors, the other tracks and files left behind;
//   - a sheet (.cue, .toc) that names one file: "<OUT stem>" + that file's extension;
//   - a sheet that names several files (one per track): each file whose name starts with the
//     input sheet's stem (in any case) gets that stem replaced by OUT's ("Game (Track 2).bin"
//     beside "Game.cue", written as "new.cue", becomes "new (Track 2).bin"); any other file
//     "<OUT stem> (Track NN)" + its extension, NN the first track it holds, two digits;
//   - CloneCD (.ccd, .img, .sub) and Alcohol (.mds, .mdf): "<OUT stem>" + each file's own
//     extension, as those programs find their files by the descriptor's stem; but an .mdf
//     that its .mds names by a name of its own ("Image.mdf", not "*.mdf") keeps that name,
//     since the descriptor is copied as it is;
//   - a DiscJuggler image: OUT alone;
//   - readcd's -clone set: the TOC as OUT, byte for byte, its sectors as "<OUT stem>";
//   - BlindWrite: the .b6t as OUT, byte for byte, each data file beside it under its own name,
//     as the descriptor names them.
// Extensions keep their case; a file's name is its own as found, without the folder a sheet
// may give. A sheet's FILE (and a .toc's DATAFILE and AUDIOFILE) statements then name the new
// files by their names alone, in quotes where the sheet had them or the new name holds a blank;
// every other byte of the sheet (comments, CD-TEXT, line ends, a byte-order mark) is kept. The
// copies are all written beside OUT.
//
// Every output file is created anew and exclusively under a temporary name and renamed over its
// final name only when all of them are complete, all together (output_commit_set); on any
// failure none is left, and the files an earlier copy left under those names stand again. No output
// file may be one of the input's files, by its identity rather than its spelling (a hard link, a
// symlink to it, another case on a folder that ignores case).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/constants.h"
#include "disc/cd_sector.h"
#include "disc/disc.h"
#include "disc/image_layout.h"
#include "io/output_file.h"
#include "patch/patch.h"

namespace zidura {

enum class CopyResult : std::uint8_t {
    Ok,
    CannotCreate, // an output file cannot be made (`failed_path` names it)
    WriteFailed,  // writing an output file failed (disc full, say; `failed_path` names it)
    ReadFailed,   // an input file cannot be read whole (`failed_path` names it)
    SameAsInput,  // an output file (`failed_path`) would be one of the input's files
    NotSupported, // not an image, a kind or layout that cannot be copied, or blocks out of order
};

// Files of one image, its sheet included. Each waits as a temporary file until the end, and the
// output layer holds at most kMaxTempFiles of those at once.
inline constexpr int kPatchMaxFiles = 24;
static_assert(kPatchMaxFiles <= kMaxTempFiles);
inline constexpr std::size_t kPatchCopySize = 1024 * 1024; // bytes read and written at a time
inline constexpr std::size_t kPatchSheetSize = 64 * 1024;  // bytes of a sheet that is rewritten
inline constexpr std::size_t kPatchSectorSize = 2448;      // the widest stored sector

struct CopyFile {
    char input[kPathSize];
    char output[kPathSize];
    int first_track;         // the first track a sheet's file holds, for its name; 0 when none
    std::size_t listed_at;   // where the sheet first names it (bytes into `sheet`)
    std::size_t listed_size; // how long that name is; 0 for a file no sheet names
};

// Makes `length` bytes of an input file that is not stored as such (a CHD's data track or its
// disc as a .bin) from `offset` on, offsets following one another; returns how many there are,
// fewer at its end. Sets `failed` when some cannot be had.
using CopyGenerate = std::size_t (*)(DiscImage* image, std::uint64_t offset,
                                     std::uint8_t* destination, std::size_t length, bool& failed);

struct ImageCopy {
    ImageKind kind;
    int file_count;
    CopyFile files[kPatchMaxFiles]; // files[0] is OUT
    int data_file;                  // the file holding the data track
    std::uint64_t block0;           // byte offset of the data track's block 0 in that file
    std::size_t stride;             // bytes from one stored sector to the next: 2048 to 2448
    bool raw;                       // whole sectors, whose codes are written anew
    SectorMode mode;                // of raw sectors
    bool headerless;                // Mode 2 sectors stored from their subheader on (2336 bytes)
    bool cook;                      // written as an .iso: each sector's data alone
    std::size_t data_offset;        // where a stored sector keeps its 2048 bytes of data
    std::uint64_t cooked_next;      // cook: the data track's next block to write
    std::uint64_t cooked_blocks;    // cook: the blocks the .iso holds, its volume's size

    std::uint64_t archive_first; // the archive's first block, counted from the data track's
    std::uint64_t archive_blocks;
    std::uint64_t next_block; // archive blocks before this one are behind the copy

    std::FILE* input;        // the file being copied, read front to back into `buffer`
    DiscImage* image;        // the open image, for a data file that is generated
    CopyGenerate generate;   // when set, the data file's bytes come from it
    std::uint64_t generated; // bytes it has made so far
    bool generate_failed;
    std::uint64_t copied;              // bytes of it taken from the window so far
    std::size_t window_at;             // the next byte of `buffer` to take
    std::size_t window_used;           // bytes of `buffer` read
    bool writing;                      // `out` holds the data file's output, open
    OutputFile out;                    // the file being written
    PatchWriter* writer;               // when set, the data file's bytes go here, no file is made
    ClosedFile closed[kPatchMaxFiles]; // complete files awaiting their rename, by file

    std::uint8_t buffer[kPatchCopySize];
    std::uint8_t sector[kPatchSectorSize];
    std::uint8_t before[kPatchSectorSize]; // the sector as the input has it, for `writer`
    std::uint8_t whole[kRawSectorSize]; // a sector stored without its sync and header, made whole
    char sheet[kPatchSheetSize];
    std::size_t sheet_length;
    SheetSpan sheet_names[kMaxSheetNames]; // where the sheet names a file, as its reader noted
    std::size_t sheet_name_count;
    char failed_path[kPathSize]; // the file a failed image_copy_block could not read or write
};

// Opens the copy of the image `disc` (opened by disc_open) at `out`: finds the archive
// `archive_name` in it, checks that no output file is an input file, and writes every output
// file that holds no archive sector. On a result other than Ok nothing is left at `out` and
// `failed_path` names the file at fault (empty when none is).
CopyResult image_copy_begin(ImageCopy& patch, Disc& disc, const char* archive_name, const char* out,
                            char (&failed_path)[kPathSize]);

// The same, but instead of the new image a patch at `out`, opened through `writer`, that turns
// the image's data file into the one the new image would have; the sheet and the other files
// are neither read nor written. image_copy_finish then leaves `writer` to be finished.
CopyResult image_copy_begin_delta(ImageCopy& patch, Disc& disc, const char* archive_name,
                                  const char* out, PatchWriter& writer,
                                  char (&failed_path)[kPathSize]);

// Whether a patch can be made against an image of this kind: only against the uncompressed
// image a player holds, whose bytes are the ones a patcher reads.
bool image_kind_patchable(ImageKind kind);

// The archive's 2048-byte block `archive_block` (counted from the archive's start) becomes
// `data`. Blocks come in strictly ascending order and lie inside the archive's sectors. On a
// result other than Ok, `patch.failed_path` names the file at fault and the caller ends the
// copy with image_copy_abort.
CopyResult image_copy_block(ImageCopy& patch, std::uint64_t archive_block,
                            const std::uint8_t* data);

// Copies the rest and puts every output file in place. On a result other than Ok nothing is
// left at `out` and `failed_path` names the file at fault.
CopyResult image_copy_finish(ImageCopy& patch, char (&failed_path)[kPathSize]);

// Gives the copy up: removes every output file it made. Safe after any result, and twice.
void image_copy_abort(ImageCopy& patch);

} // namespace zidura
