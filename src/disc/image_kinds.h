// What the image readers share: the open image, the reads of its data track, and each kind's
// way of finding that track. disc_image.cpp chooses among the kinds; each kind keeps its own
// folder (iso/, cue/, toc/, ccd/, mds/, nrg/, raw/, chd/, cdi/, clone/, b6t/), and iso_root.cpp
// reads the root directory of whichever opened. wrapped.cpp opens the images kept in a wrapper
// (ecm/, isz/, packed/), each of those kinds again once decoded.
#pragma once

#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/bytes.h"
#include "common/constants.h"
#include "disc/archive_reader.h"
#include "disc/cd_sector.h"
#include "disc/image_layout.h"
#include "disc/wrapped.h"

namespace zidura {

// Blocks asked of the driver at once. Drives refuse transfers beyond their limit, commonly
// 64 KiB; the cost of more calls is nothing beside the seek of a real drive.
inline constexpr std::size_t kBlocksPerRead = 32;

// Sheets longer than this are no sheets: 99 tracks each in a file of its own take a few KiB.
inline constexpr std::size_t kSheetSize = 64 * 1024;

// A kind that keeps its sectors in a form of its own (compressed, say) supplies them itself:
// `read` gives `count` stored sectors of the track's stride from `block` on, one after another,
// and returns how many arrived; `close` ends it with the image.
struct SectorSource {
    std::size_t (*read)(void* state, std::uint64_t block, std::uint8_t* destination,
                        std::size_t count);
    void (*close)(void* state);
    void* state;
};

// The data track of an image. Where it stores whole raw sectors, each sector the walk reads is
// checked by its EDC and mended where it fails, as a drive does for itself.
struct RawTrack {
    bool checked;        // the sectors are raw; otherwise blocks are read cooked
    SectorMode mode;     // of raw sectors
    std::FILE* file;     // the file that holds the data track; null when a library reads it
    std::uint64_t start; // byte offset of block 0 in `file`
    std::size_t stride;  // bytes from one sector to the next in `file`: 2048, 2336, 2352, 2448
    std::uint64_t base;  // the block number its file system gives block 0 (ImageLayout)
    SectorSource source; // when `read` is set, the sectors come from it instead of `file`
};

struct DiscImage {
    iso9660_t* iso; // an .iso file: blocks read straight from it
    CdIo_t* cdio;   // a drive
    RawTrack raw;
    ImageLayout layout;
    char missing[kPathSize]; // the file a sheet names that is not there
    bool not_a_file;         // `missing` is there, but is no regular file (a FIFO, a device)
    Unwrapped* unwrapped;    // the scratch files of an image read from a wrapper, when it is
    char text[kSheetSize];   // the sheet as read
    std::uint64_t told_end;  // the archive offset past the last mended sector told to the reader
    std::uint8_t sectors[kBlocksPerRead * kSubchannelStride]; // raw sectors as read
    std::uint8_t bounce[kSectorSize]; // the whole block behind a read that starts or ends inside it
};

// ---- Reads (image_read.cpp) --------------------------------------------------------------

// Reads up to `length` bytes at `offset` of `file`; returns how many arrived.
std::size_t read_some(std::FILE* file, std::uint64_t offset, std::uint8_t* destination,
                      std::size_t length);

// Reads `length` bytes at `offset` of `file`; false unless all arrive.
bool read_at(std::FILE* file, std::uint64_t offset, std::uint8_t* destination, std::size_t length);

// Reads `count` stored sectors of the data track from `block` on, each `stride` bytes, as its
// file or its source holds them; returns how many arrived whole.
std::size_t read_stored_sectors(const RawTrack& track, std::uint64_t block,
                                std::uint8_t* destination, std::size_t count);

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

// ---- Sheets and the files they name (image_sheet.cpp) ------------------------------------

enum class Described : std::uint8_t {
    Ok,          // the layout holds the image's files and tracks
    Bad,         // not an image of this kind, or a sheet that says nothing readable
    Missing,     // a file the sheet names is not there: `DiscImage::missing` names it
    Refused,     // a wrapper that cannot be decoded for use: `DiscImage::unwrapped` says why
    NeedsParent, // a CHD that holds only what differs from its parent
};

// The image in the file at `path`, of the kind its name `name` says: a sheet by its extension,
// in any case; else a Nero image by its footer, an .iso by its volume descriptor, raw sectors
// by their sync, in that order. `name` is `path` but for a file decoded from a wrapper.
Described describe_image_file(DiscImage& image, const char* path, const char* name);

// Whether `path` ends in "." and the three letters `extension`, in any case.
bool has_extension(const char* path, const char* extension);

// Reads the whole sheet at `path` into `image.text`, ended by a NUL, and sets `length`. False
// when it cannot be read or is longer than kSheetSize - 1 bytes.
bool read_sheet(DiscImage& image, const char* path, std::size_t& length);

// The file a sheet names, `length` bytes at `name`, joined to the sheet's folder unless it is
// absolute, each part of it found ignoring case where the exact spelling is not there. Adds it
// to the layout and returns its index; -1 when it is missing (`image.missing` then names it as
// the sheet does, joined to the sheet's folder) or the layout is full.
int sheet_file(DiscImage& image, const char* sheet, const char* name, std::size_t length);

// The file beside `sheet` of its name with `extension` ("img"), found ignoring case; -1 when
// missing, as above.
int sheet_sibling(DiscImage& image, const char* sheet, const char* extension);

// A line of a text sheet, without its end (LF, CR LF or CR), and a cursor in it.
struct SheetLine {
    const char* text;
    std::size_t length;
    std::size_t at;
};

// The next line of `text` (`length` bytes) from `at`; false at the end. A byte-order mark
// before the first line is skipped.
bool next_line(const char* text, std::size_t length, std::size_t& at, SheetLine& line);

// The next word of the line, or the text between double quotes; false at the line's end.
struct SheetWord {
    const char* text;
    std::size_t length;
    bool quoted;
};
bool next_word(SheetLine& line, SheetWord& word);

// Notes in the layout the sheet `text` as read, `length` bytes, whose names note_sheet_name
// notes: a copy rewrites them only in a sheet that still holds these bytes.
void note_sheet(ImageLayout& layout, const char* text, std::size_t length);

// Notes in the layout that the sheet `text` names a file by `name`, one of its words.
void note_sheet_name(ImageLayout& layout, const char* text, const SheetWord& name);

// Whether the word is `keyword`, in any case.
bool word_is(const SheetWord& word, const char* keyword);

// "mm:ss:ff" as sectors (75 a second); false for anything else.
bool word_msf(const SheetWord& word, std::uint64_t& sectors);

// A decimal number; false for anything else or beyond `limit`.
bool word_number(const SheetWord& word, std::uint64_t limit, std::uint64_t& value);

// Adds a track to the layout; false when it already holds 99.
bool add_track(ImageLayout& layout, const ImageTrack& track);

// Makes the first track that holds data in the last session the data track (in an earlier one
// where the last holds none); false when every track is audio.
bool choose_data_track(ImageLayout& layout);

// ---- The kinds ---------------------------------------------------------------------------

// An .iso, read through libiso9660.
bool iso_open(DiscImage& image, const char* path);

// Each sheet's reader fills the layout from the sheet at `path`.
Described cue_describe(DiscImage& image, const char* path);
Described toc_describe(DiscImage& image, const char* path);
Described ccd_describe(DiscImage& image, const char* path);
Described mds_describe(DiscImage& image, const char* path);

// Each binary descriptor's reader (a DiscJuggler image's, which ends the image; readcd's
// full TOC, beside its data file) fills the layout from the file at `path`.
Described cdi_describe(DiscImage& image, const char* path);
Described clone_describe(DiscImage& image, const char* path);
Described b6t_describe(DiscImage& image, const char* path);

// Whether the `length` bytes of a .toc are a drive's full TOC as readcd -clone keeps it, not
// the text of cdrdao's table of contents: a length that fits the file and whole descriptors.
bool clone_toc_is_binary(const std::uint8_t* bytes, std::size_t length);

// A Nero image, from the chunks its last bytes point at: Bad when the file has no Nero footer or
// its chunks describe no readable track.
// `footer` tells whether the file ends in one.
Described nero_describe(DiscImage& image, const char* path, bool& footer);

// A CHD (chd/image_chd.cpp): `is_chd` tells whether the file is one at all. Sets the data
// track's sector source.
Described chd_describe(DiscImage& image, const char* path, bool& is_chd);

// Adds a file to the layout by its path; -1 when the layout is full.
int add_image_file(ImageLayout& layout, const char* path);

// The file of the layout at `file` as raw sectors without a sheet, recognised by their sync
// pattern: one data track from its start.
Described raw_describe(DiscImage& image, int file);

// Opens the data track the layout describes and checks that its block 16 holds a volume
// descriptor. Whole sectors take their mode from the header of sector 16.
bool open_data_track(DiscImage& image);

} // namespace zidura
