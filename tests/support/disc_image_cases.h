// The tables every disc image kind is read through: a disc made as a folder and as an image of
// each kind gives the same pictures and console output, what cannot be read fails with its
// message, and a sheet or descriptor that says nothing readable is refused. The tests live in
// tests/disc/disc_image_test.cpp; each kind's rows in tests/disc/<kind>/<kind>_read_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/disc_images.h"
#include "support/disc_run.h"
#include "support/messages.h"
#include "support/run_program.h"

namespace disc_image_cases {

namespace fs = std::filesystem;
using disc_images::DataMode;
using disc_images::have_mastering_tool;
using disc_images::IsoNames;
using disc_images::RawLayout;
using testing_support::kInsertDisc;
using testing_support::RunResult;

// The sample pictures, then enough filler and large pictures that the archive is far longer
// than the reader's read-ahead window and entries span many blocks.
const std::vector<std::uint8_t>& archive_bytes();

std::vector<std::uint8_t> bytes_of(const std::string& text);

// A disc folder with the given file names: markers hold their own name, as on the game's discs.
void write_folder(const std::string& dir, const std::vector<std::string>& markers,
                  const std::string& archive_name);

// A run over `disc` in `work`, with a deadline: a run that waits on a FIFO fails instead of
// holding the suite.
RunResult run_on(const std::string& work, const std::string& disc);

constexpr bool kImagesBuiltIn = true;

class DiscImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kImagesBuiltIn) GTEST_SKIP() << "built without libcdio: images are not read";
        if (!have_mastering_tool()) GTEST_SKIP() << "neither genisoimage nor xorriso found";
        dir_ = testing_support::fresh_dir();
    }
    std::string dir_;
};

// Names each case of a table by its `name`.
template <class Case> std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---- The same disc from a folder and from images ---------------------------------------------

enum class NameStyle {
    Upper,         // DISK0n, ROZURE.DEZ
    Lower,         // disk0n, rozure.dez: kept by Joliet and Rock Ridge
    VersionSuffix, // disk0n;1, Rozure.Dez;1 on Joliet, as some mastering software writes them
};

// How the image is stored, all made from one .iso.
enum class Kind {
    Iso,
    Cue,        // a .bin and its cue sheet
    Toc,        // a .bin and its cdrdao table of contents
    CueCooked,  // a .bin of 2048-byte blocks and its cue sheet
    TocCooked,  // a .bin of 2048-byte blocks and its cdrdao table of contents
    NeroTrack,  // a Nero image of 2048-byte blocks
    NeroDisc,   // a Nero image of raw sectors
    BinAlone,   // raw sectors without a sheet
    CloneCd,    // .img named through its .ccd
    Alcohol,    // .mdf with subchannel after every sector, named through its .mds
    Subchannel, // raw sectors with subchannel, named themselves
    // As other programs write them:
    TrackFiles,        // a preservation set: one .bin per track, audio tracks after the data
    TrackFilesBomCrlf, // the same, the sheet ".CUE" with a byte-order mark and CR LF
    TrackFilesBomLf,   // the data track alone, the sheet with a byte-order mark and LF
    CueOtherName,      // disc.cue naming image.bin
    CueDecoy,          // x.cue naming real.bin, another disc's x.bin beside it
    CueShiftJis,       // a .bin whose name is Shift-JIS bytes, one of them a backslash
    CueShiftJisUtf8,   // the same sheet, its .bin renamed to UTF-8 as a UTF-8 system unpacks it
    CloneCdUpperImg,   // Disc4.ccd beside Disc4.IMG and Disc4.sub
    CloneCdLowerImg,   // Disc4.ccd beside disc4.img
    AlcoholMds,        // Disc4.mds, a real media descriptor, beside Disc4.MDF
    NeroDiscSub,       // Nero disc at once, 2448-byte sectors, its pregap first
    NeroDiscAudio,     // the same with 2352-byte sectors and two audio tracks
    NeroDiscV1,        // an older Nero image (NERO, DAOI), 2448-byte sectors, one audio track
    NeroTrackV1,       // an older Nero image written track at once (ETNF)
    CdiV2,             // DiscJuggler 2.0, 2048-byte blocks
    CdiV3Raw,          // DiscJuggler 3.0, 2352-byte sectors and an audio track
    CdiV3Build780,     // DiscJuggler 3.00.780, whose track blocks are longer
    CdiV35Raw,         // DiscJuggler 3.5, its descriptor found from the end, two audio tracks
    CdiV4,             // DiscJuggler 4.0, whose track blocks carry a mark and 4 more bytes
    CloneSub,          // readcd -clone: NAME.toc and NAME of 2448-byte sectors
    CloneRawAudio,     // the same of 2352-byte sectors, an audio track after the data
    B6t,               // BlindWrite: Disc4.b6t naming Disc4.b00, 2448-byte sectors
    B6tAudioByData,    // the same named by its Disc4.b00, 2352 bytes, audio in .b00 and .b01
};

struct ImageCase {
    const char* name;
    IsoNames names;
    NameStyle style;
    Kind kind;
    RawLayout layout;
    std::vector<int> markers; // the disc numbers whose marker files the disc holds
    char disc_letter;         // the one the output names must show
};

// "ソフト.bin" in UTF-8, as a Shift-JIS name is spelt once unpacked on a UTF-8 system.
inline constexpr const char* kSoftUtf8 = "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.bin";

// Makes an image of `kind` from `iso` and returns the path to name on the command line.
std::string make_kind(const std::string& dir, const std::string& iso, Kind kind,
                      const RawLayout& layout);

// Makes the image `c` describes from a folder at `dir`/source and returns the path to name on
// the command line.
std::string make_image(const std::string& dir, const ImageCase& c);

void PrintTo(const ImageCase& c, std::ostream* os);

class ImageMatchesFolder : public DiscImageTest, public ::testing::WithParamInterface<ImageCase> {};

// `--list` reads the kinds without a sheet of text as it reads a folder: the same lines.
struct ListCase {
    const char* name;
    Kind kind;
};

void PrintTo(const ListCase& c, std::ostream* os);

class ListMatchesFolder : public DiscImageTest, public ::testing::WithParamInterface<ListCase> {};

// ---- What cannot be read -----------------------------------------------------------------

enum class Broken {
    NoMarkers,       // an image of a folder holding the archive alone
    MarkerIsAFolder, // DISK01 a directory, not a file
    NoArchive,       // markers only
    TextFile,        // a file that is no image at all
    EmptyFile,
    CueWithoutBin, // a cue sheet naming a .bin that is not there
    AudioOnly,     // a cue sheet of one audio track
    TocWithoutBin, // a cdrdao table of contents naming a file that is not there
    CcdWithoutImg, // a CloneCD sheet alone
    RawNoVolume,   // raw sectors, but no volume descriptor at sector 16
    NeroBadFooter, // a Nero footer pointing past the file's end
    TruncatedIso,  // the image ends inside the archive
    TruncatedBin,
    Device,           // a device that is no drive holding a disc
    TrackFileMissing, // a preservation set whose second track's file is gone
    CueBinIsAFifo,    // a cue sheet naming a FIFO, which opened for reading waits for a writer
    CcdImgIsAFifo,    // a CloneCD sheet beside a FIFO of its .img's name
    CcdSubIsAFifo,    // a whole CloneCD image but for its .sub, a FIFO
    MdfIsAFifo,       // an Alcohol descriptor beside a FIFO of its .mdf's name
    ShiftJisMissing,  // a cue sheet naming a Shift-JIS .bin that is there in neither spelling
    CloneWithoutData, // readcd's disc.toc without its data file disc
    B6tWithoutData,   // BlindWrite's disc.b6t naming disc.b01, which is gone
};

struct FailureCase {
    const char* name;
    Broken broken;
    bool raw;                      // the image is a cue sheet
    const char* message;           // with %s for the path named on the command line
    bool after_progress;           // the message ends a walk that has begun
    const char* missing = nullptr; // the file the sheet names that is missing, for %s instead
};

// Makes the disc `c` describes and returns the path to name on the command line.
std::string make_broken(const std::string& dir, const FailureCase& c);

void PrintTo(const FailureCase& c, std::ostream* os);

class ImageFailure : public DiscImageTest, public ::testing::WithParamInterface<FailureCase> {};

// ---- Sheets that say nothing readable ---------------------------------------------------

struct RefusedSheet {
    const char* name;
    const char* file; // the sheet's file name
    const char* text; // beside a readable disc.bin, which a sound sheet would read
};

class SheetRefused : public DiscImageTest, public ::testing::WithParamInterface<RefusedSheet> {};

// ---- Binary descriptors that say nothing readable ----------------------------------------

// A sound image of each binary kind, then one fault put into its descriptor: whatever the
// numbers say, the reader stays inside what it read and refuses the image.
enum class Binary { Cdi, Clone, B6t };

struct BrokenDescriptor {
    const char* name;
    Binary kind;
    void (*harm)(std::vector<std::uint8_t>& descriptor); // the .cdi whole, or readcd's .toc
};

void put_le32_at(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

void PrintTo(const BrokenDescriptor& c, std::ostream* os);

class DescriptorRefused : public DiscImageTest,
                          public ::testing::WithParamInterface<BrokenDescriptor> {};

// ---- Sheets as other programs write them -------------------------------------------------

// Beside each sheet: disc.bin, the data track's raw sectors alone, also as "タウン 4.bin" and
// Tracks/disc.bin; mixed.bin (and disc.img, the same bytes), 100 sectors of an audio track and
// then the data track; audio.wav.
struct AcceptedSheet {
    const char* name;
    const char* file;
    const char* text;
    const char* data_file;    // the file the data track is read from, from the sheet's folder
    std::uint64_t data_start; // byte offset of its block 0 there
};

class SheetAccepted : public DiscImageTest, public ::testing::WithParamInterface<AcceptedSheet> {};

} // namespace disc_image_cases
