// What the image readers share: the open image, the reads of its data track, and each kind's
// way of finding that track. disc_image.cpp chooses among the kinds; each kind keeps its own
// file (image_iso.cpp, image_cue.cpp, image_toc.cpp, image_ccd.cpp, image_mds.cpp,
// image_nrg.cpp, image_raw.cpp), and iso_root.cpp reads the root directory of whichever opened.
#pragma once

#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/constants.h"
#include "disc/archive_reader.h"
#include "disc/cd_sector.h"
#include "disc/image_layout.h"

namespace zidura {

// Blocks asked of the driver at once. Drives refuse transfers beyond their limit, commonly
// 64 KiB; the cost of more calls is nothing beside the seek of a real drive.
inline constexpr std::size_t kBlocksPerRead = 32;

// The data track of an image. Where it stores whole raw sectors, each sector the walk reads is
// checked by its EDC and mended where it fails, as a drive does for itself.
struct RawTrack {
    bool checked;        // the sectors are raw; otherwise blocks are read cooked
    SectorMode mode;     // of raw sectors
    std::FILE* file;     // an image read here (no sheet, or Nero's); null when a library reads it
    std::uint64_t start; // byte offset of block 0 in `file`
    std::size_t stride;  // bytes from one sector to the next in `file`: 2048, 2352 or 2448
};

struct DiscImage {
    iso9660_t* iso; // an .iso file: blocks read straight from it
    CdIo_t* cdio;   // a cue sheet, another sheet the driver knows, or a drive
    RawTrack raw;
    ImageLayout layout;
    std::uint64_t told_end; // the archive offset past the last mended sector told to the reader
    std::uint8_t sectors[kBlocksPerRead * kSubchannelStride]; // raw sectors as read
    std::uint8_t bounce[kSectorSize]; // the whole block behind a read that starts or ends inside it
};

// ---- Reads (image_read.cpp) --------------------------------------------------------------

// Reads up to `length` bytes at `offset` of `file`; returns how many arrived.
std::size_t read_some(std::FILE* file, std::uint64_t offset, std::uint8_t* destination,
                      std::size_t length);

// Reads `length` bytes at `offset` of `file`; false unless all arrive.
bool read_at(std::FILE* file, std::uint64_t offset, std::uint8_t* destination, std::size_t length);

std::uint64_t read_be(const std::uint8_t* at, int bytes);
std::uint64_t read_le(const std::uint8_t* at, int bytes);

// Reads `count` blocks of the data track from `block` on; returns how many arrived, in order,
// before a failure. Raw sectors are checked and mended; a mended sector of the archive
// `reader` reads is told to it once.
std::size_t read_blocks(DiscImage& image, ArchiveReader* reader, std::uint64_t block,
                        std::uint8_t* destination, std::size_t count);

// ---- The root directory (iso_root.cpp) ---------------------------------------------------

struct RootFile {
    std::uint32_t first_block;
    std::uint64_t size; // bytes
};

// Looks `name` up among the files of the data track's root directory.
bool find_root_file(DiscImage& image, const char* name, RootFile& file);

// ---- Sheets (image_sheet.cpp) ------------------------------------------------------------

// Whether `path` ends in "." and the three letters `extension`, in any case.
bool has_extension(const char* path, const char* extension);

// Sheets longer than this are read only this far: the statements that matter come first.
inline constexpr std::size_t kSheetSize = 16 * 1024;

// Reads the start of the sheet at `path` into `text`, ended by a NUL.
bool read_sheet(const char* path, char (&text)[kSheetSize]);

// The file named in double quotes after `statement` in the sheet at `sheet`, as a path from the
// sheet's folder unless it is absolute.
bool quoted_path(const char* sheet, const char* statement, char (&path)[kPathSize]);

// ---- The kinds ---------------------------------------------------------------------------

// An .iso, read through libiso9660.
bool iso_open(DiscImage& image, const char* path);

// The data file a cdrdao table of contents names first. Sets `cooked` when the first track
// holds 2048-byte blocks rather than raw sectors.
bool toc_data_file(const char* toc, char (&path)[kPathSize], bool& cooked);

// The file of a cue sheet whose first track holds 2048-byte blocks. False for any other sheet.
bool cue_cooked_file(const char* cue, char (&path)[kPathSize]);

// Any other cue sheet, read through libcdio's cue reader.
bool cue_open_driver(DiscImage& image, const char* cue);

// The image file beside CloneCD's .ccd or Alcohol's .mds of the same name.
void ccd_data_file(const char* ccd, char (&path)[kPathSize]);
void mds_data_file(const char* mds, char (&path)[kPathSize]);

// The data track of a Nero image, from the chunks at its end.
bool nero_find_track(std::FILE* file, RawTrack& track);

// Raw sectors without a sheet, or, failing that, a Nero image; `cooked` when the file is known
// to hold 2048-byte blocks.
bool raw_open(DiscImage& image, const char* path, bool cooked);

} // namespace zidura
