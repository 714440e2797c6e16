// Checking a disc image against a datafile: every file of the image hashed once, and the game
// whose files they are found by their hashes alone, so that files renamed since they were
// dumped still match. The verdict says which game, and for a dump that is not the datafile's,
// which files differ from it and which of its files the image lacks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disc/chd/chd.h"
#include "disc/image_layout.h"
#include "verify/dat.h"
#include "verify/hashes.h"

namespace zidura {

struct DiscImage;

inline constexpr std::size_t kMaxVerifyFiles = kMaxImageFiles + 2; // the files, a .sub, the sheet
inline constexpr std::size_t kVerifySheetSize = 64 * 1024; // a longer sheet is compared only whole

// Where a file's bytes come from: a file of the host, or a CHD's track as the .bin it was made
// from, or a CHD's data as the .iso it was made from; or nowhere, a file the sheet names that
// is not there.
enum class VerifySource : std::uint8_t { Host, ChdTrack, ChdData, Absent };

// How a sheet names its files, by the words the datafile's names may stand in for: a cue
// sheet's FILE lines, a cdrdao table of contents' FILE, DATAFILE and AUDIOFILE. CloneCD's .ccd
// names none (its .img and .sub go by its own name), Alcohol's .mds one by a pattern
// ("*.mdf"), a readcd .toc is binary: None.
enum class SheetNames : std::uint8_t { None, Cue, Toc };

struct VerifyFile {
    char path[kPathSize]; // what is read: the file, or the CHD that holds the track
    char name[kPathSize]; // what the datafile may call it: its own, a member's, a track's
    VerifySource source;
    std::size_t track; // of a ChdTrack: index into the CHD's tracks
    bool sheet;
    FileHashes hashes;
    int rom;       // the chosen game's file it is, by its hashes; -1 for none
    int named_rom; // for one that is none: the game's file it stands for, or -1
};

enum class VerifyVerdict : std::uint8_t {
    Verified, // every file is one of the game's, and the game has no other
    Differs,  // some files are none of the game's, or some of its are missing
    NotInDat, // no file is any game's, and no game names one of them
};

struct VerifyRun {
    ChdFile* chd; // the CHD whose tracks are among the files; null for none
    VerifyFile files[kMaxVerifyFiles];
    std::size_t file_count;
    std::size_t absent; // of the files: named by the sheet, not there
    SheetNames sheet_names;
    char sheet[kVerifySheetSize]; // the sheet as read, when it fits
    std::size_t sheet_length;
    bool sheet_kept;

    DatGame reading; // the game the datafile's reader fills
    DatGame chosen;  // the game most files are, or one naming a file when none is any game's
    std::size_t chosen_matched;
    bool have_chosen;
    bool rom_found[kMaxGameRoms];  // of the chosen game: a file of the image is this one
    bool rom_unheld[kMaxGameRoms]; // of the chosen game: a sheet the image cannot hold (a CHD's)

    VerifyVerdict verdict;
    bool sheet_renamed;      // the sheet is the game's once its FILE names are the game's
    std::size_t differing;   // files of the image that are none of the game's
    std::size_t missing;     // files of the game the image lacks, none standing in for them
    std::size_t failed_file; // after a hash_file failure: which file
};

// The files of the open image: each one its layout lists, a CloneCD .sub, then its sheet; for a
// CHD (`chd`, null for any other kind), each of its tracks as the .bin it was made from. False
// when there are none (a disc folder or a drive).
bool verify_collect(VerifyRun& run, const ImageLayout& layout, ChdFile* chd);

// The files the cue sheet or cdrdao table of contents at `sheet` names, each found as the
// sheet's reader finds it, and the sheet: for an image that cannot open for a file it lacks.
// One that is not there is kept as absent. `own_name` is the sheet's name where `sheet` is a
// scratch file decoded from a zip or 7z (`image` then holds the container, whose members the
// sheet names), else empty. `image` is scratch for the lookups, and holds the files decoded
// from a wrapper until the caller closes it after the hashing. False when the sheet is no cue
// sheet or table of contents or cannot be read, or names something that is no regular file
// (`image.not_a_file`, `image.missing` then naming it) or a member that cannot be decoded.
bool verify_collect_sheet(VerifyRun& run, DiscImage& image, const char* sheet,
                          const char* own_name);

// Hashes every collected file through `buffer`; on a failure `run.failed_file` names the file.
HashRead verify_hash(VerifyRun& run, std::uint8_t* buffer, std::size_t capacity);

// Reads the datafile through `reader` and chooses the game; the verdict is set when the result
// has no fault.
DatResult verify_against(VerifyRun& run, DatReader& reader, const char* dat);

// The part of a path after its last separator.
const char* verify_file_name(const char* path);

} // namespace zidura
