// Discs read from image files: the same pictures and console output as from a folder holding
// the same files, whatever the image format, and a clear failure for what cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "disc/archive_reader.h"
#include "disc/disc.h"
#include "disc/disc_image.h"
#include "fixture/fixture.h"
#include "support/disc_images.h"
#include "support/messages.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using disc_images::DataMode;
using disc_images::IsoNames;
using disc_images::RawLayout;
using testing_support::kInsertDisc;

// The sample pictures, then enough filler and large pictures that the archive is far longer
// than the reader's read-ahead window and entries span many blocks.
const std::vector<std::uint8_t>& archive_bytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        fixture::DiscPlan plan = fixture::plan_sample_disc(41);
        fixture::DiscStep filler;
        filler.what = fixture::StepKind::Filler;
        filler.sectors = 150;
        filler.seed = 42;
        plan.steps.push_back(filler);
        fixture::DiscPlan mixed = fixture::plan_mixed_disc(6, 43);
        plan.steps.insert(plan.steps.end(), mixed.steps.begin(), mixed.steps.end());
        std::vector<std::uint8_t> archive;
        EXPECT_TRUE(fixture::build_archive(plan, archive));
        return archive;
    }();
    return bytes;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A disc folder with the given file names: markers hold their own name, as on the game's discs.
void write_folder(const std::string& dir, const std::vector<std::string>& markers,
                  const std::string& archive_name) {
    fs::create_directories(dir);
    for (const std::string& marker : markers)
        testing_support::write_file(dir + "/" + marker, bytes_of(marker + "\r\n"));
    if (!archive_name.empty())
        testing_support::write_file(dir + "/" + archive_name, archive_bytes());
}

struct RunResult {
    testing_support::ProgramResult program;
    std::map<std::string, std::vector<std::uint8_t>> files; // written into the run's folder
};

RunResult run_on(const std::string& work, const std::string& disc) {
    fs::create_directories(work);
    // A deadline: a run that waits on a FIFO fails instead of holding the suite.
    RunResult result{testing_support::run_zidura({disc}, work, 120), {}};
    for (const std::string& name : testing_support::list_files(work))
        result.files[name] = testing_support::read_file(work + "/" + name);
    return result;
}

bool have_mastering_tool() {
    return disc_images::genisoimage_path()[0] != '\0' || disc_images::xorriso_path()[0] != '\0';
}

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

std::string marker_name(int n, NameStyle style) {
    std::string name = (style == NameStyle::Upper ? "DISK0" : "disk0") + std::to_string(n);
    return style == NameStyle::VersionSuffix ? name + "_1" : name;
}

// "ソフト.bin" in UTF-8, as a Shift-JIS name is spelt once unpacked on a UTF-8 system.
const char* const kSoftUtf8 = "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.bin";

// Makes an image of `kind` from `iso` and returns the path to name on the command line.
std::string make_kind(const std::string& dir, const std::string& iso, Kind kind,
                      const RawLayout& layout) {
    const DataMode mode = layout.mode;
    switch (kind) {
    case Kind::Iso:
        return iso;
    case Kind::Cue:
        EXPECT_TRUE(disc_images::make_bin_cue(iso, dir + "/disc.bin", dir + "/disc.cue", layout));
        return dir + "/disc.cue";
    case Kind::Toc:
        EXPECT_TRUE(disc_images::make_bin_toc(iso, dir + "/disc.bin", dir + "/disc.toc", mode));
        return dir + "/disc.toc";
    case Kind::CueCooked:
    case Kind::TocCooked: {
        std::string sheet = dir + (kind == Kind::CueCooked ? "/disc.cue" : "/disc.toc");
        EXPECT_TRUE(
            disc_images::make_cooked_bin(iso, dir + "/disc.bin", sheet, kind == Kind::TocCooked));
        return sheet;
    }
    case Kind::NeroTrack:
    case Kind::NeroDisc:
        EXPECT_TRUE(disc_images::make_nrg(iso, dir + "/disc.nrg",
                                          kind == Kind::NeroTrack
                                              ? disc_images::NeroLayout::TrackAtOnce
                                              : disc_images::NeroLayout::DiscAtOnce,
                                          mode));
        return dir + "/disc.nrg";
    case Kind::BinAlone:
        EXPECT_TRUE(disc_images::make_raw_image(iso, dir + "/disc.bin", mode, 0));
        return dir + "/disc.bin";
    case Kind::CloneCd:
        // The .ccd is a sheet of sections the program does not read: the .img beside it holds
        // all it needs.
        EXPECT_TRUE(disc_images::make_raw_image(iso, dir + "/disc.img", mode, 0));
        testing_support::write_file(dir + "/disc.ccd", bytes_of("[CloneCD]\r\nVersion=3\r\n"));
        return dir + "/disc.ccd";
    case Kind::Alcohol:
        EXPECT_TRUE(disc_images::make_raw_image(iso, dir + "/DISC.MDF", mode, 96));
        testing_support::write_file(dir + "/DISC.MDS", bytes_of("MEDIA DESCRIPTOR"));
        return dir + "/DISC.MDS";
    case Kind::Subchannel:
        EXPECT_TRUE(disc_images::make_raw_image(iso, dir + "/disc.mdf", mode, 96));
        return dir + "/disc.mdf";
    case Kind::TrackFiles:
    case Kind::TrackFilesBomCrlf:
    case Kind::TrackFilesBomLf: {
        const std::string base = "Tawn Hollow Rain (Japan) (Disc 4)";
        bool upper = kind == Kind::TrackFilesBomCrlf;
        std::string cue = dir + "/" + base + (upper ? ".CUE" : ".cue");
        disc_images::SheetText text{kind != Kind::TrackFiles, upper};
        EXPECT_TRUE(disc_images::make_track_files(iso, dir, base, cue, mode,
                                                  kind == Kind::TrackFilesBomLf ? 0 : 2, text));
        return cue;
    }
    case Kind::CueOtherName:
        EXPECT_TRUE(disc_images::make_bin_cue(iso, dir + "/image.bin", dir + "/disc.cue", layout));
        return dir + "/disc.cue";
    case Kind::CueDecoy: {
        // Another disc, disc 3, where a reader that looks for the sheet's own name finds it.
        write_folder(dir + "/decoy", {"DISK03"}, "ROZURE.DEZ");
        EXPECT_TRUE(disc_images::make_iso(dir + "/decoy", dir + "/decoy.iso", IsoNames::Plain));
        EXPECT_TRUE(disc_images::make_raw_image(dir + "/decoy.iso", dir + "/x.bin", mode, 0));
        EXPECT_TRUE(disc_images::make_bin_cue(iso, dir + "/real.bin", dir + "/x.cue", layout));
        return dir + "/x.cue";
    }
    case Kind::CueShiftJis:
        // "ソフト.bin": the second byte of "ソ" is 0x5C.
        EXPECT_TRUE(disc_images::make_bin_cue(iso, dir + "/\x83\x5C\x83\x74\x83\x67.bin",
                                              dir + "/disc.cue", layout));
        return dir + "/disc.cue";
    case Kind::CueShiftJisUtf8:
        EXPECT_TRUE(disc_images::make_bin_cue(iso, dir + "/\x83\x5C\x83\x74\x83\x67.bin",
                                              dir + "/disc.cue", layout));
        fs::rename(dir + "/\x83\x5C\x83\x74\x83\x67.bin", dir + "/" + kSoftUtf8);
        return dir + "/disc.cue";
    case Kind::CloneCdUpperImg:
    case Kind::CloneCdLowerImg: {
        bool upper = kind == Kind::CloneCdUpperImg;
        EXPECT_TRUE(disc_images::make_clonecd(iso, dir + (upper ? "/Disc4.IMG" : "/disc4.img"),
                                              upper ? dir + "/Disc4.sub" : "", dir + "/Disc4.ccd",
                                              mode));
        return dir + "/Disc4.ccd";
    }
    case Kind::AlcoholMds:
        EXPECT_TRUE(disc_images::make_mdf_mds(iso, dir + "/Disc4.MDF", dir + "/Disc4.mds", mode));
        return dir + "/Disc4.mds";
    case Kind::NeroDiscSub:
    case Kind::NeroDiscAudio:
    case Kind::NeroDiscV1:
    case Kind::NeroTrackV1: {
        disc_images::NeroOptions options;
        options.version1 = kind == Kind::NeroDiscV1 || kind == Kind::NeroTrackV1;
        options.subchannel = kind == Kind::NeroDiscSub || kind == Kind::NeroDiscV1 ? 96 : 0;
        options.audio_tracks = kind == Kind::NeroDiscAudio ? 2 : kind == Kind::NeroDiscV1 ? 1 : 0;
        EXPECT_TRUE(disc_images::make_nrg(iso, dir + "/disc.nrg",
                                          kind == Kind::NeroTrackV1
                                              ? disc_images::NeroLayout::TrackAtOnce
                                              : disc_images::NeroLayout::DiscAtOnce,
                                          mode, options));
        return dir + "/disc.nrg";
    }
    case Kind::CdiV2:
    case Kind::CdiV3Raw:
    case Kind::CdiV3Build780:
    case Kind::CdiV35Raw:
    case Kind::CdiV4: {
        using disc_images::CdiVersion;
        disc_images::CdiOptions options;
        options.version = kind == Kind::CdiV2           ? CdiVersion::V2
                          : kind == Kind::CdiV3Raw      ? CdiVersion::V3
                          : kind == Kind::CdiV3Build780 ? CdiVersion::V3Build780
                          : kind == Kind::CdiV4         ? CdiVersion::V4
                                                        : CdiVersion::V35;
        options.raw = kind == Kind::CdiV3Raw || kind == Kind::CdiV35Raw || kind == Kind::CdiV4;
        options.audio_tracks = kind == Kind::CdiV3Raw ? 1 : kind == Kind::CdiV35Raw ? 2 : 0;
        EXPECT_TRUE(disc_images::make_cdi(iso, dir + "/Disc 4.cdi", mode, options));
        return dir + "/Disc 4.cdi";
    }
    case Kind::B6t:
    case Kind::B6tAudioByData: {
        bool sub = kind == Kind::B6t;
        disc_images::B6tOptions options;
        options.subchannel = sub ? 96 : 0;
        options.audio_tracks = sub ? 0 : 2;
        EXPECT_TRUE(disc_images::make_b6t(iso, dir, "Disc4", mode, options));
        return dir + (sub ? "/Disc4.b6t" : "/Disc4.b00");
    }
    case Kind::CloneSub:
    case Kind::CloneRawAudio: {
        bool sub = kind == Kind::CloneSub;
        EXPECT_TRUE(
            disc_images::make_readcd_clone(iso, dir + "/disc4", mode, sub ? 96 : 0, sub ? 0 : 1));
        return dir + "/disc4.toc";
    }
    }
    return iso;
}

// Makes the image `c` describes from a folder at `dir`/source and returns the path to name on
// the command line.
std::string make_image(const std::string& dir, const ImageCase& c) {
    std::string source = dir + "/source";
    std::vector<std::string> markers;
    for (int n : c.markers)
        markers.push_back(marker_name(n, c.style));
    const char* archive = c.style == NameStyle::Upper   ? "ROZURE.DEZ"
                          : c.style == NameStyle::Lower ? "rozure.dez"
                                                        : "Rozure.Dez_1";
    write_folder(source, markers, archive);
    std::string iso = dir + "/disc.iso";
    EXPECT_TRUE(disc_images::make_iso(source, iso, c.names));
    if (c.style == NameStyle::VersionSuffix) {
        // The tools turn ';' into '_'; the names are put back in place in the Joliet tree.
        std::vector<std::uint8_t> bytes = testing_support::read_file(iso);
        EXPECT_EQ(disc_images::patch_joliet_names(bytes, "Rozure.Dez_1", "Rozure.Dez;1"), 1);
        for (int n : c.markers) {
            std::string name = marker_name(n, c.style);
            std::string versioned = name.substr(0, name.size() - 2) + ";1";
            EXPECT_EQ(disc_images::patch_joliet_names(bytes, name, versioned), 1);
        }
        testing_support::write_file(iso, bytes);
    }
    std::string named = make_kind(dir, iso, c.kind, c.layout);
    if (c.kind != Kind::Iso) fs::remove(iso);
    return named;
}

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageMatchesFolder : public DiscImageTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageMatchesFolder, SamePicturesAndOutput) {
    const ImageCase& c = GetParam();
    std::string folder = dir_ + "/folder";
    std::vector<std::string> markers;
    for (int n : c.markers)
        markers.push_back("DISK0" + std::to_string(n));
    write_folder(folder, markers, "ROZURE.DEZ");
    std::string image = make_image(dir_, c);

    RunResult expected = run_on(dir_ + "/from_folder", folder);
    RunResult got = run_on(dir_ + "/from_image", image);

    ASSERT_EQ(expected.program.status, 0) << expected.program.output;
    EXPECT_EQ(got.program.status, 0);
    EXPECT_EQ(got.program.output, expected.program.output);
    EXPECT_EQ(got.program.errors, "");
    ASSERT_GE(expected.files.size(), 10u);
    for (const auto& [name, bytes] : expected.files)
        EXPECT_EQ(name.substr(0, 5), std::string("TAWN") + c.disc_letter) << name;
    ASSERT_EQ(got.files.size(), expected.files.size());
    for (const auto& [name, bytes] : expected.files) {
        auto found = got.files.find(name);
        ASSERT_NE(found, got.files.end()) << name;
        EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
    EXPECT_TRUE(got.program.output.ends_with("completed!\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageMatchesFolder,
    ::testing::Values(
        ImageCase{"iso9660_names", IsoNames::Plain, NameStyle::Upper, Kind::Iso, {}, {1}, 'A'},
        ImageCase{
            "joliet_lower_case", IsoNames::Joliet, NameStyle::Lower, Kind::Iso, {}, {2, 3}, 'B'},
        ImageCase{"joliet_version_suffix",
                  IsoNames::Joliet,
                  NameStyle::VersionSuffix,
                  Kind::Iso,
                  {},
                  {4},
                  'D'},
        ImageCase{"rock_ridge_lower_case",
                  IsoNames::RockRidge,
                  NameStyle::Lower,
                  Kind::Iso,
                  {},
                  {3},
                  'C'},
        ImageCase{"cue_mode1",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::Cue,
                  {DataMode::Mode1, 0, 0},
                  {1},
                  'A'},
        ImageCase{"cue_mode1_audio_track",
                  IsoNames::Joliet,
                  NameStyle::Lower,
                  Kind::Cue,
                  {DataMode::Mode1, 300, 150},
                  {2},
                  'B'},
        ImageCase{"cue_mode2_form1_audio_track",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::Cue,
                  {DataMode::Mode2Form1, 200, 0},
                  {3, 4},
                  'C'},
        ImageCase{"toc_mode1", IsoNames::Joliet, NameStyle::Lower, Kind::Toc, {}, {2}, 'B'},
        ImageCase{"toc_mode2_form1",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::Toc,
                  {DataMode::Mode2Form1, 0, 0},
                  {4},
                  'D'},
        ImageCase{
            "cue_mode1_2048", IsoNames::Joliet, NameStyle::Lower, Kind::CueCooked, {}, {1}, 'A'},
        ImageCase{
            "toc_mode1_2048", IsoNames::Plain, NameStyle::Upper, Kind::TocCooked, {}, {4}, 'D'},
        ImageCase{
            "nero_track_at_once", IsoNames::Plain, NameStyle::Upper, Kind::NeroTrack, {}, {1}, 'A'},
        ImageCase{"nero_disc_at_once_raw",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::NeroDisc,
                  {DataMode::Mode2Form1, 0, 0},
                  {3},
                  'C'},
        ImageCase{"bin_alone", IsoNames::Plain, NameStyle::Upper, Kind::BinAlone, {}, {2}, 'B'},
        ImageCase{"bin_alone_joliet_version_suffix",
                  IsoNames::Joliet,
                  NameStyle::VersionSuffix,
                  Kind::BinAlone,
                  {},
                  {3},
                  'C'},
        ImageCase{"clonecd_img_rock_ridge_lower_case",
                  IsoNames::RockRidge,
                  NameStyle::Lower,
                  Kind::CloneCd,
                  {},
                  {2},
                  'B'},
        ImageCase{"clonecd_img",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CloneCd,
                  {DataMode::Mode2Form1, 0, 0},
                  {1},
                  'A'},
        ImageCase{"alcohol_mdf_subchannel",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::Alcohol,
                  {},
                  {4},
                  'D'},
        ImageCase{"raw_with_subchannel",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::Subchannel,
                  {DataMode::Mode2Form1, 0, 0},
                  {3},
                  'C'},
        ImageCase{"preservation_set_track_files",
                  IsoNames::Joliet,
                  NameStyle::Lower,
                  Kind::TrackFiles,
                  {},
                  {4},
                  'D'},
        ImageCase{"preservation_set_bom_crlf_upper_case_sheet",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::TrackFilesBomCrlf,
                  {DataMode::Mode2Form1, 0, 0},
                  {4},
                  'D'},
        ImageCase{"sheet_with_bom_lf",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::TrackFilesBomLf,
                  {},
                  {2},
                  'B'},
        ImageCase{"cue_naming_another_bin",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CueOtherName,
                  {DataMode::Mode1, 300, 150},
                  {1},
                  'A'},
        ImageCase{"cue_beside_a_decoy_bin",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CueDecoy,
                  {},
                  {1},
                  'A'},
        ImageCase{"cue_naming_shift_jis_bin",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CueShiftJis,
                  {},
                  {2},
                  'B'},
        ImageCase{"cue_naming_shift_jis_bin_renamed_to_utf8",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CueShiftJisUtf8,
                  {DataMode::Mode1, 300, 150},
                  {3},
                  'C'},
        ImageCase{"clonecd_upper_case_img_and_sub",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CloneCdUpperImg,
                  {DataMode::Mode2Form1, 0, 0},
                  {4},
                  'D'},
        ImageCase{"clonecd_lower_case_img",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CloneCdLowerImg,
                  {},
                  {4},
                  'D'},
        ImageCase{"alcohol_descriptor_upper_case_mdf",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::AlcoholMds,
                  {},
                  {4},
                  'D'},
        ImageCase{"nero_disc_at_once_2448_pregap",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::NeroDiscSub,
                  {},
                  {4},
                  'D'},
        ImageCase{"nero_disc_at_once_2352_audio_tracks",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::NeroDiscAudio,
                  {DataMode::Mode2Form1, 0, 0},
                  {2},
                  'B'},
        ImageCase{"nero_v1_disc_at_once_2448_audio_track",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::NeroDiscV1,
                  {},
                  {3},
                  'C'},
        ImageCase{"nero_v1_track_at_once",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::NeroTrackV1,
                  {},
                  {1},
                  'A'},
        ImageCase{
            "discjuggler_2_blocks", IsoNames::Plain, NameStyle::Upper, Kind::CdiV2, {}, {1}, 'A'},
        ImageCase{"discjuggler_3_raw_audio_track",
                  IsoNames::Joliet,
                  NameStyle::Lower,
                  Kind::CdiV3Raw,
                  {DataMode::Mode2Form1, 0, 0},
                  {2},
                  'B'},
        ImageCase{"discjuggler_3_00_780",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CdiV3Build780,
                  {},
                  {3},
                  'C'},
        ImageCase{"discjuggler_3_5_raw_audio_tracks",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CdiV35Raw,
                  {},
                  {4},
                  'D'},
        ImageCase{"discjuggler_4_raw",
                  IsoNames::Joliet,
                  NameStyle::Lower,
                  Kind::CdiV4,
                  {DataMode::Mode2Form1, 0, 0},
                  {4},
                  'D'},
        ImageCase{"readcd_clone_2448",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CloneSub,
                  {DataMode::Mode2Form1, 0, 0},
                  {4},
                  'D'},
        ImageCase{"blindwrite_b6t_2448",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::B6t,
                  {DataMode::Mode2Form1, 0, 0},
                  {1},
                  'A'},
        ImageCase{"blindwrite_named_by_b00_audio_tracks",
                  IsoNames::Joliet,
                  NameStyle::Lower,
                  Kind::B6tAudioByData,
                  {},
                  {3},
                  'C'},
        ImageCase{"readcd_clone_2352_audio_track",
                  IsoNames::Joliet,
                  NameStyle::Lower,
                  Kind::CloneRawAudio,
                  {},
                  {1},
                  'A'}),
    [](const ::testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

// `--list` reads the kinds without a sheet of text as it reads a folder: the same lines.
struct ListCase {
    const char* name;
    Kind kind;
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

class ListMatchesFolder : public DiscImageTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListMatchesFolder, SameLines) {
    std::string folder = dir_ + "/folder";
    write_folder(folder, {"DISK02"}, "ROZURE.DEZ");
    ImageCase c{"list", IsoNames::Plain, NameStyle::Upper, GetParam().kind, {}, {2}, 'B'};
    std::string image = make_image(dir_, c);
    fs::create_directories(dir_ + "/run");
    testing_support::ProgramResult expected =
        testing_support::run_zidura({"--list", folder}, dir_ + "/run");
    testing_support::ProgramResult got =
        testing_support::run_zidura({"--list", image}, dir_ + "/run");
    ASSERT_EQ(expected.status, 0) << expected.output;
    EXPECT_NE(expected.output.find("TAWNB"), std::string::npos);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.output, expected.output);
    EXPECT_TRUE(testing_support::list_files(dir_ + "/run").empty());
}

INSTANTIATE_TEST_SUITE_P(Images, ListMatchesFolder,
                         ::testing::Values(ListCase{"discjuggler_3_5", Kind::CdiV35Raw},
                                           ListCase{"discjuggler_2", Kind::CdiV2},
                                           ListCase{"readcd_clone_2448", Kind::CloneSub},
                                           ListCase{"readcd_clone_2352", Kind::CloneRawAudio},
                                           ListCase{"blindwrite_b00", Kind::B6tAudioByData}),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             return std::string(info.param.name);
                         });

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

std::string with_path(const char* format, const std::string& path) {
    std::string message = format;
    std::size_t at = message.find("%s");
    if (at != std::string::npos) message.replace(at, 2, path);
    return message;
}

std::string make_broken(const std::string& dir, const FailureCase& c) {
    std::string source = dir + "/source";
    switch (c.broken) {
    case Broken::NoMarkers:
        write_folder(source, {}, "ROZURE.DEZ");
        break;
    case Broken::MarkerIsAFolder:
        write_folder(source + "/DISK01", {"DISK01"}, "");
        write_folder(source, {}, "ROZURE.DEZ");
        break;
    case Broken::NoArchive:
        write_folder(source, {"DISK01", "DISK02"}, "");
        break;
    case Broken::TextFile: {
        testing_support::write_file(dir + "/notes.txt", bytes_of("This is not a disc.\n"));
        return dir + "/notes.txt";
    }
    case Broken::EmptyFile:
        testing_support::write_file(dir + "/empty.iso", {});
        return dir + "/empty.iso";
    case Broken::CueWithoutBin: {
        std::string sheet = "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                            "    INDEX 01 00:00:00\n";
        testing_support::write_file(dir + "/gone.cue", bytes_of(sheet));
        return dir + "/gone.cue";
    }
    case Broken::AudioOnly: {
        std::vector<std::uint8_t> pcm(disc_images::kRawSectorSize * 300, 0x11);
        testing_support::write_file(dir + "/music.bin", pcm);
        std::string sheet = "FILE \"music.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
        testing_support::write_file(dir + "/music.cue", bytes_of(sheet));
        return dir + "/music.cue";
    }
    case Broken::TocWithoutBin:
        testing_support::write_file(dir + "/gone.toc",
                                    bytes_of("CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"gone.bin\"\n"));
        return dir + "/gone.toc";
    case Broken::CcdWithoutImg:
        testing_support::write_file(dir + "/gone.ccd", bytes_of("[CloneCD]\r\nVersion=3\r\n"));
        return dir + "/gone.ccd";
    case Broken::RawNoVolume: {
        std::vector<std::uint8_t> blocks(40 * disc_images::kBlockSize, 0x5A);
        testing_support::write_file(dir + "/blocks.iso", blocks);
        EXPECT_TRUE(disc_images::make_raw_image(dir + "/blocks.iso", dir + "/blank.bin",
                                                DataMode::Mode1, 0));
        return dir + "/blank.bin";
    }
    case Broken::NeroBadFooter: {
        std::vector<std::uint8_t> nrg(10000, 0);
        const char tail[12] = {'N', 'E', 'R', '5', 0, 0, 0, 0, 0x7F, 0, 0, 0};
        std::copy(tail, tail + 12, nrg.end() - 12);
        testing_support::write_file(dir + "/bad.nrg", nrg);
        return dir + "/bad.nrg";
    }
    case Broken::TruncatedIso:
    case Broken::TruncatedBin:
        write_folder(source, {"DISK01"}, "ROZURE.DEZ");
        break;
    case Broken::Device:
        return "/dev/null";
    case Broken::TrackFileMissing: {
        write_folder(source, {"DISK04"}, "ROZURE.DEZ");
        EXPECT_TRUE(disc_images::make_iso(source, dir + "/disc.iso", IsoNames::Plain));
        const std::string base = "Tawn Hollow Rain (Japan) (Disc 4)";
        EXPECT_TRUE(disc_images::make_track_files(dir + "/disc.iso", dir, base,
                                                  dir + "/" + base + ".cue", DataMode::Mode1, 2));
        fs::remove(dir + "/" + base + " (Track 2).bin");
        return dir + "/" + base + ".cue";
    }
    case Broken::CueBinIsAFifo:
        EXPECT_EQ(mkfifo((dir + "/pipe.bin").c_str(), 0600), 0);
        testing_support::write_file(dir + "/pipe.cue",
                                    bytes_of("FILE \"pipe.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                             "    INDEX 01 00:00:00\n"));
        return dir + "/pipe.cue";
    case Broken::CcdImgIsAFifo:
        EXPECT_EQ(mkfifo((dir + "/pipe.img").c_str(), 0600), 0);
        testing_support::write_file(dir + "/pipe.ccd", bytes_of("[CloneCD]\r\nVersion=3\r\n"));
        return dir + "/pipe.ccd";
    case Broken::CcdSubIsAFifo: {
        write_folder(source, {"DISK01"}, "ROZURE.DEZ");
        EXPECT_TRUE(disc_images::make_iso(source, dir + "/disc.iso", IsoNames::Plain));
        EXPECT_TRUE(disc_images::make_clonecd(dir + "/disc.iso", dir + "/pipe.img", "",
                                              dir + "/pipe.ccd", DataMode::Mode1));
        EXPECT_EQ(mkfifo((dir + "/pipe.sub").c_str(), 0600), 0);
        return dir + "/pipe.ccd";
    }
    case Broken::MdfIsAFifo:
        EXPECT_EQ(mkfifo((dir + "/pipe.mdf").c_str(), 0600), 0);
        testing_support::write_file(dir + "/pipe.mds", bytes_of("MEDIA DESCRIPTOR"));
        return dir + "/pipe.mds";
    case Broken::ShiftJisMissing: {
        std::string sheet = "FILE \"\x83\x5C\x83\x74\x83\x67.bin\" BINARY\n"
                            "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
        testing_support::write_file(dir + "/soft.cue", bytes_of(sheet));
        return dir + "/soft.cue";
    }
    case Broken::CloneWithoutData:
        write_folder(source, {"DISK01"}, "ROZURE.DEZ");
        EXPECT_TRUE(disc_images::make_iso(source, dir + "/disc.iso", IsoNames::Plain));
        EXPECT_TRUE(
            disc_images::make_readcd_clone(dir + "/disc.iso", dir + "/disc", DataMode::Mode1, 96));
        fs::remove(dir + "/disc");
        return dir + "/disc.toc";
    case Broken::B6tWithoutData: {
        write_folder(source, {"DISK01"}, "ROZURE.DEZ");
        EXPECT_TRUE(disc_images::make_iso(source, dir + "/disc.iso", IsoNames::Plain));
        disc_images::B6tOptions options;
        options.audio_tracks = 2;
        EXPECT_TRUE(
            disc_images::make_b6t(dir + "/disc.iso", dir, "disc", DataMode::Mode1, options));
        fs::remove(dir + "/disc.b01");
        return dir + "/disc.b6t";
    }
    }
    std::string iso = dir + "/disc.iso";
    EXPECT_TRUE(disc_images::make_iso(source, iso, IsoNames::Plain));
    if (c.broken == Broken::TruncatedIso || c.broken == Broken::TruncatedBin) {
        // Cut in the middle of the archive, found by its first block.
        std::vector<std::uint8_t> bytes = testing_support::read_file(iso);
        const std::vector<std::uint8_t>& archive = archive_bytes();
        std::size_t start = 0;
        while (start + 2048 <= bytes.size() &&
               !std::equal(archive.begin(), archive.begin() + 2048,
                           bytes.begin() + static_cast<long>(start)))
            start += 2048;
        EXPECT_LT(start, bytes.size());
        fs::resize_file(iso, start + archive.size() / 2 / 2048 * 2048);
    }
    if (!c.raw) return iso;
    std::string cue = dir + "/disc.cue";
    EXPECT_TRUE(disc_images::make_bin_cue(iso, dir + "/disc.bin", cue, {}));
    return cue;
}

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageFailure : public DiscImageTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ImageFailure, MessageAndStatus) {
    const FailureCase& c = GetParam();
    std::string disc = make_broken(dir_, c);
    RunResult got = run_on(dir_ + "/run", disc);
    std::string message =
        with_path(c.message, c.missing != nullptr ? dir_ + "/" + c.missing : disc);
    const std::string& out = got.program.output;
    EXPECT_EQ(got.program.status, 1);
    EXPECT_EQ(got.program.errors, "");
    if (c.after_progress) {
        // The closing line, whatever the counts it ends with.
        std::size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
        last = last == std::string::npos ? 0 : last + 1;
        EXPECT_EQ(out.compare(last, message.size(), message), 0) << out;
        EXPECT_TRUE(out.ends_with("\n")) << out;
        EXPECT_NE(out.find("%("), std::string::npos);
        EXPECT_EQ(out.find("completed!"), std::string::npos);
    } else {
        EXPECT_EQ(out, message);
        EXPECT_TRUE(got.files.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageFailure,
    ::testing::Values(
        FailureCase{"iso_without_markers", Broken::NoMarkers, false, kInsertDisc, false},
        FailureCase{"cue_without_markers", Broken::NoMarkers, true, kInsertDisc, false},
        FailureCase{"marker_is_a_folder", Broken::MarkerIsAFolder, false, kInsertDisc, false},
        FailureCase{"iso_without_archive", Broken::NoArchive, false,
                    "file open error![%s:/ROZURE.DEZ]\n", false},
        FailureCase{"cue_without_archive", Broken::NoArchive, true,
                    "file open error![%s:/ROZURE.DEZ]\n", false},
        FailureCase{"text_file", Broken::TextFile, false, "not a readable disc image![%s]\n",
                    false},
        FailureCase{"empty_file", Broken::EmptyFile, false, "not a readable disc image![%s]\n",
                    false},
        FailureCase{"cue_without_bin", Broken::CueWithoutBin, true, "image file missing![%s]\n",
                    false, "gone.bin"},
        FailureCase{"audio_only", Broken::AudioOnly, true, "not a readable disc image![%s]\n",
                    false},
        FailureCase{"toc_without_bin", Broken::TocWithoutBin, true, "image file missing![%s]\n",
                    false, "gone.bin"},
        FailureCase{"ccd_without_img", Broken::CcdWithoutImg, true, "image file missing![%s]\n",
                    false, "gone.img"},
        FailureCase{"raw_without_volume_descriptor", Broken::RawNoVolume, true,
                    "not a readable disc image![%s]\n", false},
        FailureCase{"nero_footer_past_the_end", Broken::NeroBadFooter, true,
                    "not a readable disc image![%s]\n", false},
        // The sectors past the cut cannot be read: the walk goes on to the archive's end.
        FailureCase{"truncated_iso", Broken::TruncatedIso, false,
                    "damaged disc![%s:/ROZURE.DEZ] unreadable sectors: ", true},
        FailureCase{"truncated_bin", Broken::TruncatedBin, true,
                    "damaged disc![%s:/ROZURE.DEZ] unreadable sectors: ", true},
        FailureCase{"device_without_disc", Broken::Device, false, kInsertDisc, false},
        FailureCase{"track_file_missing", Broken::TrackFileMissing, false,
                    "image file missing![%s]\n", false,
                    "Tawn Hollow Rain (Japan) (Disc 4) (Track 2).bin"},
        // Refused without being opened for reading, where an open would wait for ever.
        FailureCase{"cue_names_a_fifo", Broken::CueBinIsAFifo, false, "not a regular file![%s]\n",
                    false, "pipe.bin"},
        FailureCase{"ccd_beside_a_fifo_img", Broken::CcdImgIsAFifo, false,
                    "not a regular file![%s]\n", false, "pipe.img"},
        FailureCase{"ccd_beside_a_fifo_sub", Broken::CcdSubIsAFifo, false,
                    "not a regular file![%s]\n", false, "pipe.sub"},
        FailureCase{"mds_beside_a_fifo_mdf", Broken::MdfIsAFifo, false, "not a regular file![%s]\n",
                    false, "pipe.mdf"},
        // Told in UTF-8 whatever bytes the sheet gives, so that the console shows it.
        FailureCase{"shift_jis_bin_missing", Broken::ShiftJisMissing, false,
                    "image file missing![%s]\n", false, kSoftUtf8},
        FailureCase{"readcd_clone_without_data_file", Broken::CloneWithoutData, false,
                    "image file missing![%s]\n", false, "disc"},
        FailureCase{"blindwrite_second_data_file_missing", Broken::B6tWithoutData, false,
                    "image file missing![%s]\n", false, "disc.b01"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---- Sheets that say nothing readable ---------------------------------------------------

struct RefusedSheet {
    const char* name;
    const char* file; // the sheet's file name
    const char* text; // beside a readable disc.bin, which a sound sheet would read
};

const RefusedSheet kRefused[] = {
    {"track_before_file", "disc.cue",
     "TRACK 01 MODE1/2352\nFILE \"disc.bin\" BINARY\nINDEX 01 00:00:00\n"},
    {"index_before_track", "disc.cue",
     "FILE \"disc.bin\" BINARY\nINDEX 01 00:00:00\nTRACK 01 MODE1/2352\n"},
    {"track_without_index_01", "disc.cue",
     "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n"},
    {"unknown_mode", "disc.cue",
     "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE3/2352\n    INDEX 01 00:00:00\n"},
    {"tracks_out_of_order", "disc.cue",
     "FILE \"disc.bin\" BINARY\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n"
     "  TRACK 01 AUDIO\n    INDEX 01 00:10:00\n"},
    {"index_going_back", "disc.cue",
     "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:10:00\n"
     "  TRACK 02 AUDIO\n    INDEX 01 00:05:00\n"},
    {"seconds_past_59", "disc.cue",
     "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:60:00\n"},
    {"data_track_in_wave_file", "disc.cue",
     "FILE \"disc.bin\" WAVE\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"},
    {"file_without_type", "disc.cue",
     "FILE \"disc.bin\"\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"},
    {"audio_tracks_only", "disc.cue",
     "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
    {"toc_unclosed_cd_text", "disc.toc",
     "CD_ROM\nCD_TEXT {\nTRACK MODE1_RAW\nDATAFILE \"disc.bin\"\n"},
    {"toc_track_without_file", "disc.toc", "CD_ROM\nTRACK MODE1_RAW\n"},
    {"toc_unknown_mode", "disc.toc", "CD_ROM\nTRACK MODE7\nDATAFILE \"disc.bin\"\n"},
    {"ccd_track_without_index", "disc.ccd", "[CloneCD]\r\nVersion=3\r\n[TRACK 1]\r\nMODE=1\r\n"},
    {"mds_without_signature", "disc.mds", "MEDIA DESCRIPTO"},
};

class SheetRefused : public DiscImageTest, public ::testing::WithParamInterface<RefusedSheet> {};

TEST_P(SheetRefused, NotAReadableDiscImage) {
    const RefusedSheet& c = GetParam();
    write_folder(dir_ + "/source", {"DISK01"}, "ROZURE.DEZ");
    ASSERT_TRUE(disc_images::make_iso(dir_ + "/source", dir_ + "/disc.iso", IsoNames::Plain));
    ASSERT_TRUE(
        disc_images::make_raw_image(dir_ + "/disc.iso", dir_ + "/disc.bin", DataMode::Mode1, 0));
    ASSERT_TRUE(
        disc_images::make_raw_image(dir_ + "/disc.iso", dir_ + "/disc.img", DataMode::Mode1, 0));
    ASSERT_TRUE(
        disc_images::make_raw_image(dir_ + "/disc.iso", dir_ + "/disc.mdf", DataMode::Mode1, 96));
    std::string sheet = dir_ + "/" + c.file;
    testing_support::write_file(sheet, bytes_of(c.text));
    RunResult got = run_on(dir_ + "/run", sheet);
    EXPECT_EQ(got.program.status, 1);
    EXPECT_EQ(got.program.output, "not a readable disc image![" + sheet + "]\n");
    EXPECT_TRUE(got.files.empty());
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetRefused, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedSheet>& info) {
                             return std::string(info.param.name);
                         });

// ---- Binary descriptors that say nothing readable ----------------------------------------

// A sound image of each binary kind, then one fault put into its descriptor: whatever the
// numbers say, the reader stays inside what it read and refuses the image.
enum class Binary { Cdi, Clone, B6t };

struct BrokenDescriptor {
    const char* name;
    Binary kind;
    void (*harm)(std::vector<std::uint8_t>& descriptor); // the .cdi whole, or readcd's .toc
};

void put_le32_at(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Where the first track block's start mark lies in a DiscJuggler image.
std::size_t first_track_mark(const std::vector<std::uint8_t>& cdi) {
    const std::uint8_t mark[10] = {0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    auto found =
        std::search(cdi.begin() + static_cast<long>(cdi.size() - 4096), cdi.end(), mark, mark + 10);
    return static_cast<std::size_t>(found - cdi.begin());
}

// Offsets in a track block from its start mark, as the test writer lays it out: the mode after
// the marks, settings, the 12-byte name and the fields before it; the sector size further on.
constexpr std::size_t kModeAfterMark = 20 + 4 + 13 + 19 + 4 + 2 + 4 + 4 + 6;
constexpr std::size_t kSizeAfterMark = kModeAfterMark + 4 + 12 + 4 + 4 + 16;
// The first track's entry in readcd's TOC: after the header and the A0, A1 and A2 entries.
constexpr std::size_t kTrack1Entry = 4 + 3 * 11;
// In the test writer's .b6t: the data blocks after the 260 bytes of head and the 61 of the
// blocks it gives, the first block after the count and the folder's name of 20 bytes.
constexpr std::size_t kB6tBlocks = 260 + 61;
constexpr std::size_t kB6tFirstBlock = kB6tBlocks + 8 + 20;

// Where the first track's entry lies: after the session's 16 bytes and three lead-in points.
std::size_t b6t_track1(const std::vector<std::uint8_t>& b) {
    std::size_t session = b[252] | b[253] << 8;
    return b.size() - 20 - session + 16 + 3 * 72;
}

const BrokenDescriptor kBrokenDescriptors[] = {
    {"cdi_descriptor_before_the_start", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, b.size() - 4, 0xFFFFFF00u); }},
    {"cdi_descriptor_past_the_end", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) {
         put_le32_at(b, b.size() - 8, 0x80000005u); // counted from the start: past the end
         put_le32_at(b, b.size() - 4, 0xFFFFFFF0u);
     }},
    {"cdi_unknown_version", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, b.size() - 8, 0x80000007u); }},
    {"cdi_track_count_beyond_the_descriptor", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) {
         std::size_t start = b.size() - (b[b.size() - 4] | b[b.size() - 3] << 8);
         b[start + 2] = 0xFF;
         b[start + 3] = 0xFF;
     }},
    {"cdi_track_start_mark_broken", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) { b[first_track_mark(b) + 12] = 2; }},
    {"cdi_unknown_sector_size", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) { b[first_track_mark(b) + kSizeAfterMark] = 3; }},
    {"cdi_every_track_audio", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) { b[first_track_mark(b) + kModeAfterMark] = 0; }},
    {"cdi_pregap_longer_than_the_track", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) {
         put_le32_at(b, first_track_mark(b) + kModeAfterMark - 14, 0x7FFFFFFFu);
     }},
    {"clone_length_past_the_file", Binary::Clone,
     [](std::vector<std::uint8_t>& b) { b[0] = 0x7F; }},
    {"clone_seconds_past_59", Binary::Clone,
     [](std::vector<std::uint8_t>& b) { b[kTrack1Entry + 9] = 60; }},
    {"clone_time_before_lba_0", Binary::Clone,
     [](std::vector<std::uint8_t>& b) { b[kTrack1Entry + 9] = 1; }},
    {"clone_every_track_audio", Binary::Clone,
     [](std::vector<std::uint8_t>& b) { b[kTrack1Entry + 1] = 0x10; }},
    {"clone_track_given_twice", Binary::Clone,
     [](std::vector<std::uint8_t>& b) {
         b.insert(b.end(), b.begin() + kTrack1Entry, b.begin() + kTrack1Entry + 11);
         b[1] = static_cast<std::uint8_t>(b[1] + 11);
     }},
    {"clone_session_outside_the_header", Binary::Clone,
     [](std::vector<std::uint8_t>& b) { b[kTrack1Entry] = 2; }},
    {"b6t_pma_past_the_end", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { b[96] = b[97] = 0xFF; }},
    {"b6t_block_count_beyond_any_disc", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, kB6tBlocks, 0xFFFFFFFFu); }},
    {"b6t_name_past_the_end", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, kB6tFirstBlock + 48, 0x7FFFFFFFu); }},
    {"b6t_block_without_sectors", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, kB6tFirstBlock + 44, 0); }},
    {"b6t_unknown_sector_size", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, kB6tFirstBlock + 4, 1000 * 2000); }},
    {"b6t_track_in_no_block", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, b6t_track1(b) + 42, 0x40000000u); }},
    {"b6t_unknown_track_type", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { b[b6t_track1(b)] = 9; }},
    {"b6t_pregap_longer_than_the_track", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, b6t_track1(b) + 22, 0x7FFFFFFFu); }},
};

void PrintTo(const BrokenDescriptor& c, std::ostream* os) {
    *os << c.name;
}

class DescriptorRefused : public DiscImageTest,
                          public ::testing::WithParamInterface<BrokenDescriptor> {};

TEST_P(DescriptorRefused, NotAReadableDiscImage) {
    const BrokenDescriptor& c = GetParam();
    write_folder(dir_ + "/source", {"DISK01"}, "ROZURE.DEZ");
    const std::string iso = dir_ + "/disc.iso";
    ASSERT_TRUE(disc_images::make_iso(dir_ + "/source", iso, IsoNames::Plain));
    std::string named;
    std::string harmed;
    if (c.kind == Binary::Cdi) {
        disc_images::CdiOptions options;
        options.raw = true;
        options.audio_tracks = 1;
        named = harmed = dir_ + "/disc.cdi";
        ASSERT_TRUE(disc_images::make_cdi(iso, named, DataMode::Mode1, options));
    } else if (c.kind == Binary::Clone) {
        ASSERT_TRUE(disc_images::make_readcd_clone(iso, dir_ + "/disc", DataMode::Mode1, 96));
        named = harmed = dir_ + "/disc.toc";
    } else {
        disc_images::B6tOptions options;
        options.audio_tracks = 1;
        ASSERT_TRUE(disc_images::make_b6t(iso, dir_, "disc", DataMode::Mode1, options));
        named = harmed = dir_ + "/disc.b6t";
    }
    // Sound as written: the fault alone makes it unreadable.
    ASSERT_EQ(run_on(dir_ + "/sound", named).program.status, 0);
    std::vector<std::uint8_t> bytes = testing_support::read_file(harmed);
    c.harm(bytes);
    testing_support::write_file(harmed, bytes);
    RunResult got = run_on(dir_ + "/run", named);
    EXPECT_EQ(got.program.status, 1);
    EXPECT_EQ(got.program.output, "not a readable disc image![" + named + "]\n");
    EXPECT_TRUE(got.files.empty());
}

INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorRefused, ::testing::ValuesIn(kBrokenDescriptors),
                         [](const ::testing::TestParamInfo<BrokenDescriptor>& info) {
                             return std::string(info.param.name);
                         });

// ---- The reader over an image --------------------------------------------------------------

// Reads at block edges and inside blocks, through the read-ahead window and around it, must give
// exactly the archive's bytes, and the archive's end must not count as a failure.
TEST_F(DiscImageTest, ReaderServesExactBytesAtAnyOffset) {
    write_folder(dir_ + "/source", {"DISK01"}, "ROZURE.DEZ");
    std::string iso = dir_ + "/disc.iso";
    ASSERT_TRUE(disc_images::make_iso(dir_ + "/source", iso, IsoNames::Plain));
    ASSERT_TRUE(disc_images::make_bin_cue(iso, dir_ + "/m1.bin", dir_ + "/m1.cue",
                                          {DataMode::Mode1, 0, 0}));
    ASSERT_TRUE(disc_images::make_bin_cue(iso, dir_ + "/m2.bin", dir_ + "/m2.cue",
                                          {DataMode::Mode2Form1, 100, 0}));
    // Mode 2 sectors stored without their sync and header, 2336 bytes each.
    std::vector<std::uint8_t> raw =
        disc_images::raw_sectors(testing_support::read_file(iso), DataMode::Mode2Form1, 0);
    std::vector<std::uint8_t> stripped;
    for (std::size_t at = 0; at < raw.size(); at += disc_images::kRawSectorSize)
        stripped.insert(stripped.end(), raw.begin() + static_cast<long>(at) + 16,
                        raw.begin() + static_cast<long>(at + disc_images::kRawSectorSize));
    testing_support::write_file(dir_ + "/m3.bin", stripped);
    testing_support::write_file(
        dir_ + "/m3.cue",
        bytes_of("FILE \"m3.bin\" BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n"));

    const std::vector<std::uint8_t>& archive = archive_bytes();
    const std::uint64_t size = archive.size();
    struct Read {
        std::uint64_t offset;
        std::size_t length;
    };
    const Read reads[] = {
        {0, 36},
        {2047, 2},
        {2048, 36},
        {5000, 1},
        {2040, 70000},
        {4096, 200000},
        {6144, 2048},
        {size - 1, 1},
        {size - 10, 100},
        {size - 4000, 36},
        {size, 36},
        {size + 5000, 36},
        {size - 150000, 149999},
    };
    for (const std::string& path : {iso, dir_ + "/m1.cue", dir_ + "/m2.cue", dir_ + "/m3.cue"}) {
        zidura::Disc disc;
        ASSERT_EQ(zidura::disc_open(disc, path.c_str()), zidura::DiscOpen::Ok) << path;
        zidura::ArchiveReader reader;
        ASSERT_TRUE(zidura::disc_open_archive(disc, "ROZURE.DEZ", reader)) << path;
        EXPECT_EQ(reader.size, size);
        std::vector<std::uint8_t> got(200000);
        for (const Read& r : reads) {
            std::size_t expected =
                r.offset >= size ? 0 : std::min<std::uint64_t>(r.length, size - r.offset);
            std::size_t n = zidura::archive_read(reader, r.offset, got.data(), r.length);
            ASSERT_EQ(n, expected) << path << " at " << r.offset;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<long>(n),
                                   archive.begin() + static_cast<long>(r.offset)))
                << path << " at " << r.offset;
        }
        EXPECT_FALSE(reader.failed) << path;
        zidura::archive_close(reader);
        zidura::disc_close(disc);
    }
}

// ---- Damaged raw sectors -------------------------------------------------------------------

enum class Harm {
    OneByte,      // one byte of the data flipped: mended
    TwoBytes,     // a data byte and an EDC byte: mended
    Zeroed,       // the whole sector zero: unreadable
    BeyondRepair, // data, EDC and parity all changed: unreadable
};

struct HarmCase {
    const char* name;
    Kind kind;
    DataMode mode;
    Harm harm;
};

void PrintTo(const HarmCase& c, std::ostream* os) {
    *os << c.name;
}

// The archive's first block in an .iso.
std::size_t archive_block(const std::vector<std::uint8_t>& iso) {
    const std::vector<std::uint8_t>& archive = archive_bytes();
    for (std::size_t at = 0; at + 2048 <= iso.size(); at += 2048)
        if (std::equal(archive.begin(), archive.begin() + 2048,
                       iso.begin() + static_cast<long>(at)))
            return at / 2048;
    ADD_FAILURE() << "archive not found in the image";
    return 0;
}

// Where the raw sector for block `lba` lies in the file of an image of `kind`.
std::size_t raw_offset(Kind kind, std::size_t lba) {
    switch (kind) {
    case Kind::Subchannel:
        return lba * (disc_images::kRawSectorSize + 96);
    case Kind::NeroDisc:
        return (150 + lba) * disc_images::kRawSectorSize;
    default:
        return lba * disc_images::kRawSectorSize;
    }
}

// The file of an image of `kind` made by make_kind that holds the sectors.
std::string sector_file(const std::string& dir, Kind kind) {
    switch (kind) {
    case Kind::NeroDisc:
        return dir + "/disc.nrg";
    case Kind::Subchannel:
        return dir + "/disc.mdf";
    default:
        return dir + "/disc.bin";
    }
}

void harm(std::vector<std::uint8_t>& file, std::size_t sector, DataMode mode, Harm how) {
    std::uint8_t* s = file.data() + sector;
    std::size_t data = mode == DataMode::Mode1 ? 16 : 24;
    switch (how) {
    case Harm::OneByte:
        s[data + 1000] ^= 0x20;
        break;
    case Harm::TwoBytes:
        s[data + 5] ^= 0xFF;
        s[data + 2049] ^= 0x01;
        break;
    case Harm::Zeroed:
        std::fill(s, s + disc_images::kRawSectorSize, 0);
        break;
    case Harm::BeyondRepair:
        for (std::size_t at = data; at < data + 400; ++at)
            s[at] ^= 0x44;
        for (std::size_t at = data + 2048; at < disc_images::kRawSectorSize; ++at)
            s[at] ^= 0x22;
        break;
    }
}

class DamagedImage : public DiscImageTest, public ::testing::WithParamInterface<HarmCase> {
  protected:
    // Makes the image with archive sector `sector` harmed; returns the path to name.
    std::string make_damaged(const HarmCase& c, std::size_t sector) {
        write_folder(dir_ + "/source", {"DISK01"}, "ROZURE.DEZ");
        std::string iso = dir_ + "/disc.iso";
        EXPECT_TRUE(disc_images::make_iso(dir_ + "/source", iso, IsoNames::Plain));
        std::size_t first = archive_block(testing_support::read_file(iso));
        std::string named = make_kind(dir_, iso, c.kind, {c.mode, 0, 0});
        std::string file = sector_file(dir_, c.kind);
        std::vector<std::uint8_t> bytes = testing_support::read_file(file);
        harm(bytes, raw_offset(c.kind, first + sector), c.mode, c.harm);
        testing_support::write_file(file, bytes);
        return named;
    }
};

// The reader gives the archive's bytes as written, or all of them before a sector past mending,
// and tells each mended sector once, by its offset in the archive.
TEST_P(DamagedImage, ReaderMendsOrStopsAtTheSector) {
    const HarmCase& c = GetParam();
    const std::size_t sector = 70; // well past the first read-ahead window
    std::string image = make_damaged(c, sector);
    const std::vector<std::uint8_t>& archive = archive_bytes();
    bool mended = c.harm == Harm::OneByte || c.harm == Harm::TwoBytes;

    zidura::Disc disc;
    ASSERT_EQ(zidura::disc_open(disc, image.c_str()), zidura::DiscOpen::Ok);
    zidura::ArchiveReader reader;
    ASSERT_TRUE(zidura::disc_open_archive(disc, "ROZURE.DEZ", reader));
    std::vector<std::uint8_t> got(archive.size());
    // Once through the window in small reads, once in one read of it all, as a retry would.
    std::size_t small = 0;
    while (small < archive.size()) {
        std::size_t n = zidura::archive_read(reader, small, got.data() + small, 36);
        small += n;
        if (n < 36) break;
        std::size_t skip = std::min<std::size_t>(2048 - 36, archive.size() - small);
        small += zidura::archive_read(reader, small, got.data() + small, skip);
    }
    reader.failed = false;
    std::size_t whole = zidura::archive_read(reader, 0, got.data(), archive.size());
    if (mended) {
        EXPECT_EQ(small, archive.size());
        EXPECT_EQ(whole, archive.size());
        EXPECT_FALSE(reader.failed);
        EXPECT_TRUE(got == archive);
        ASSERT_EQ(reader.corrected_count, 1u);
        EXPECT_EQ(reader.corrected[0], sector * 2048);
    } else {
        EXPECT_EQ(small, sector * 2048);
        EXPECT_EQ(whole, sector * 2048);
        EXPECT_TRUE(reader.failed);
        EXPECT_TRUE(
            std::equal(got.begin(), got.begin() + static_cast<long>(whole), archive.begin()));
        EXPECT_EQ(reader.corrected_count, 0u);
    }
    zidura::archive_close(reader);
    zidura::disc_close(disc);
}

// A whole run over a mended sector inside a picture writes the files of the clean disc. The walk
// tells the mended sector once; nothing else differs.
class MendedImage : public DamagedImage {};

TEST_P(MendedImage, RunGivesTheCleanFiles) {
    const HarmCase& c = GetParam();
    const std::size_t sector = 2; // inside the first picture
    std::string image = make_damaged(c, sector);
    std::string folder = dir_ + "/folder";
    write_folder(folder, {"DISK01"}, "ROZURE.DEZ");
    RunResult expected = run_on(dir_ + "/from_folder", folder);
    RunResult got = run_on(dir_ + "/from_image", image);
    EXPECT_EQ(got.program.status, 0);
    std::string told = "sector corrected![0x00001000]\n";
    std::string output = got.program.output;
    std::size_t at = output.find(told);
    ASSERT_NE(at, std::string::npos) << got.program.output;
    output.erase(at, told.size());
    EXPECT_EQ(output, expected.program.output);
    EXPECT_EQ(output.find("sector corrected"), std::string::npos) << got.program.output;
    EXPECT_TRUE(got.files == expected.files);
}

// A sector past mending inside the first picture loses that picture alone: every other file is
// the clean disc's, the loss is told, and the run ends as a damaged disc.
class UnreadableImage : public DamagedImage {};

TEST_P(UnreadableImage, RunLosesOnlyThatPicture) {
    const HarmCase& c = GetParam();
    std::string image = make_damaged(c, 2);
    std::string folder = dir_ + "/folder";
    write_folder(folder, {"DISK01"}, "ROZURE.DEZ");
    RunResult expected = run_on(dir_ + "/from_folder", folder);
    RunResult got = run_on(dir_ + "/run", image);
    EXPECT_EQ(got.program.status, 1);
    EXPECT_EQ(got.program.errors, "");
    const std::string& output = got.program.output;
    EXPECT_EQ(output.find("completed!"), std::string::npos) << output;
    const std::string lost = "picture lost![TAWNA000.BMP, entry 000 at 0x00000800]\n";
    std::size_t at = output.find(lost);
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.find(lost, at + 1), std::string::npos) << output;
    const std::string closing =
        "damaged disc![" + image + ":/ROZURE.DEZ] unreadable sectors: 1, pictures lost: 1\n";
    ASSERT_GE(output.size(), closing.size());
    EXPECT_EQ(output.substr(output.size() - closing.size()), closing) << output;

    ASSERT_EQ(expected.files.count("TAWNA000.BMP"), 1u);
    expected.files.erase("TAWNA000.BMP");
    EXPECT_TRUE(got.files == expected.files);
}

const HarmCase kMended[] = {
    {"cue_mode1_one_byte", Kind::Cue, DataMode::Mode1, Harm::OneByte},
    {"cue_mode2_two_bytes", Kind::Cue, DataMode::Mode2Form1, Harm::TwoBytes},
    {"bin_alone_two_bytes", Kind::BinAlone, DataMode::Mode1, Harm::TwoBytes},
    {"subchannel_one_byte", Kind::Subchannel, DataMode::Mode2Form1, Harm::OneByte},
    {"nero_raw_one_byte", Kind::NeroDisc, DataMode::Mode1, Harm::OneByte},
};
const HarmCase kUnreadable[] = {
    {"cue_mode1_zeroed", Kind::Cue, DataMode::Mode1, Harm::Zeroed},
    {"cue_mode2_beyond_repair", Kind::Cue, DataMode::Mode2Form1, Harm::BeyondRepair},
    {"bin_alone_beyond_repair", Kind::BinAlone, DataMode::Mode1, Harm::BeyondRepair},
    {"subchannel_zeroed", Kind::Subchannel, DataMode::Mode1, Harm::Zeroed},
    {"toc_mode1_zeroed", Kind::Toc, DataMode::Mode1, Harm::Zeroed},
};

std::string harm_name(const ::testing::TestParamInfo<HarmCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Mended, DamagedImage, ::testing::ValuesIn(kMended), harm_name);
INSTANTIATE_TEST_SUITE_P(Unreadable, DamagedImage, ::testing::ValuesIn(kUnreadable), harm_name);
INSTANTIATE_TEST_SUITE_P(Images, MendedImage, ::testing::ValuesIn(kMended), harm_name);
INSTANTIATE_TEST_SUITE_P(Images, UnreadableImage, ::testing::ValuesIn(kUnreadable), harm_name);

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

const AcceptedSheet kAccepted[] = {
    {"cr_line_ends", "disc.cue",
     "FILE \"disc.bin\" BINARY\rTRACK 01 MODE1/2352\rINDEX 01 00:00:00\r", "disc.bin", 0},
    {"lower_case_keywords_tabs_unquoted_name", "disc.Cue",
     "file disc.bin binary\n\ttrack 1 mode1/2352\n\tindex 1 00:00:00", "disc.bin", 0},
    {"name_in_other_case", "disc.cue",
     "FILE \"DISC.BIN\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", "disc.bin", 0},
    {"lines_that_place_nothing", "disc.cue",
     "REM COMMENT \"ExactAudioCopy v1.0\"\nCATALOG 4988000000000\nPERFORMER \"A B\"\n"
     "TITLE \"T\"\nSONGWRITER \"S\"\nCDTEXTFILE \"disc.cdt\"\nFILE \"disc.bin\" MOTOROLA\n"
     "  TRACK 01 MODE1/2352\n    FLAGS DCP\n    ISRC JPXX00000000\n    PREGAP 00:02:00\n"
     "    INDEX 01 00:00:00\n    INDEX 02 00:00:10\n    POSTGAP 00:02:00\n",
     "disc.bin", 0},
    {"data_after_an_audio_track", "disc.cue",
     "FILE \"mixed.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "  TRACK 02 MODE1/2352\n    INDEX 00 00:01:00\n    INDEX 01 00:01:25\n",
     "mixed.bin", 100 * 2352},
    {"sound_file_then_data_file", "disc.cue",
     "FILE \"audio.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "FILE \"disc.bin\" BINARY\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n",
     "disc.bin", 0},
    {"utf8_name", "disc.cue",
     "FILE \"\xE3\x82\xBF\xE3\x82\xA6\xE3\x83\xB3 4.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
     "    INDEX 01 00:00:00\n",
     "\xE3\x82\xBF\xE3\x82\xA6\xE3\x83\xB3 4.bin", 0},
    {"windows_subfolder_in_other_case", "disc.cue",
     "FILE \"tracks\\DISC.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n",
     "Tracks/disc.bin", 0},
    {"toc_comments_cd_text_offsets", "disc.toc",
     "// written by cdrdao\nCD_ROM_XA\nCD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n"
     "  LANGUAGE 0 { TITLE \"a } // b\" }\n}\nTRACK AUDIO\nNO COPY\n"
     "FILE \"mixed.bin\" 0 00:01:25\nTRACK MODE1_RAW\nDATAFILE \"mixed.bin\" #235200 // 100\n",
     "mixed.bin", 100 * 2352},
    {"toc_start_of_index_1", "disc.TOC",
     "CD_ROM\nTRACK MODE1_RAW\nFILE \"mixed.bin\" 0\nSTART 00:01:25\n", "mixed.bin", 100 * 2352},
    {"ccd_data_after_an_audio_track", "disc.ccd",
     "[CloneCD]\nVersion=3\n[TRACK 1]\nMODE=0\nINDEX 1=0\n[TRACK 2]\nMODE=1\nINDEX 0=75\n"
     "INDEX 1=100\n",
     "disc.img", 100 * 2352},
};

class SheetAccepted : public DiscImageTest, public ::testing::WithParamInterface<AcceptedSheet> {};

TEST_P(SheetAccepted, DataTrackFoundWhereTheSheetPutsIt) {
    const AcceptedSheet& c = GetParam();
    write_folder(dir_ + "/source", {"DISK01"}, "ROZURE.DEZ");
    std::string iso = dir_ + "/disc.iso";
    ASSERT_TRUE(disc_images::make_iso(dir_ + "/source", iso, IsoNames::Plain));
    std::vector<std::uint8_t> raw =
        disc_images::raw_sectors(testing_support::read_file(iso), DataMode::Mode1, 0);
    testing_support::write_file(dir_ + "/disc.bin", raw);
    fs::create_directories(dir_ + "/Tracks");
    testing_support::write_file(dir_ + "/Tracks/disc.bin", raw);
    testing_support::write_file(dir_ + "/\xE3\x82\xBF\xE3\x82\xA6\xE3\x83\xB3 4.bin", raw);
    std::vector<std::uint8_t> mixed(100 * disc_images::kRawSectorSize + raw.size(), 0x11);
    std::copy(raw.begin(), raw.end(), mixed.begin() + 100 * disc_images::kRawSectorSize);
    testing_support::write_file(dir_ + "/mixed.bin", mixed);
    testing_support::write_file(dir_ + "/disc.img", mixed);
    testing_support::write_file(dir_ + "/audio.wav", bytes_of("RIFF"));
    std::string sheet = dir_ + "/" + c.file;
    testing_support::write_file(sheet, bytes_of(c.text));

    auto disc = std::make_unique<zidura::Disc>();
    ASSERT_EQ(zidura::disc_open(*disc, sheet.c_str()), zidura::DiscOpen::Ok);
    EXPECT_TRUE(zidura::disc_has_file(*disc, "DISK01"));
    const zidura::ImageLayout* layout = zidura::disc_image_layout(*disc);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(std::string(layout->files[layout->data_file].path), dir_ + "/" + c.data_file);
    EXPECT_EQ(layout->data_start, c.data_start);
    EXPECT_EQ(layout->data_mode, zidura::TrackMode::RawMode1);
    zidura::disc_close(*disc);
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetAccepted, ::testing::ValuesIn(kAccepted),
                         [](const ::testing::TestParamInfo<AcceptedSheet>& info) {
                             return std::string(info.param.name);
                         });

// ---- How an open image describes itself --------------------------------------------------

// What the side that writes images back relies on: every file in the sheet's order, the
// tracks each holds, and the byte where the data track's block 0 lies.
TEST_F(DiscImageTest, LayoutNamesEveryFileAndPlacesTheDataTrack) {
    write_folder(dir_ + "/source", {"DISK04"}, "ROZURE.DEZ");
    std::string iso = dir_ + "/disc.iso";
    ASSERT_TRUE(disc_images::make_iso(dir_ + "/source", iso, IsoNames::Plain));
    const std::string base = "Tawn Hollow Rain (Japan) (Disc 4)";
    const std::string cue = dir_ + "/" + base + ".cue";
    ASSERT_TRUE(disc_images::make_track_files(iso, dir_, base, cue, DataMode::Mode1, 2));
    disc_images::NeroOptions nero;
    nero.version1 = true;
    nero.subchannel = 96;
    nero.audio_tracks = 1;
    const std::string nrg = dir_ + "/disc.nrg";
    ASSERT_TRUE(disc_images::make_nrg(iso, nrg, disc_images::NeroLayout::DiscAtOnce,
                                      DataMode::Mode2Form1, nero));

    auto disc = std::make_unique<zidura::Disc>();
    ASSERT_EQ(zidura::disc_open(*disc, cue.c_str()), zidura::DiscOpen::Ok);
    const zidura::ImageLayout* layout = zidura::disc_image_layout(*disc);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->kind, zidura::ImageKind::Cue);
    EXPECT_EQ(std::string(layout->sheet), cue);
    ASSERT_EQ(layout->file_count, 3u);
    ASSERT_EQ(layout->track_count, 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(layout->files[i].path),
                  dir_ + "/" + base + " (Track " + std::to_string(i + 1) + ").bin");
        EXPECT_EQ(layout->files[i].first_track, i);
        EXPECT_EQ(layout->files[i].track_count, 1u);
        EXPECT_EQ(layout->tracks[i].number, i + 1);
        EXPECT_EQ(layout->tracks[i].file, i);
    }
    EXPECT_EQ(layout->tracks[1].mode, zidura::TrackMode::Audio);
    // INDEX 01 two seconds into each audio track's own file.
    EXPECT_EQ(layout->tracks[2].start, 150u * 2352);
    EXPECT_EQ(layout->tracks[2].pregap, 150u);
    EXPECT_EQ(layout->data_track, 0u);
    EXPECT_EQ(layout->data_file, 0u);
    EXPECT_EQ(layout->data_start, 0u);
    EXPECT_EQ(layout->data_stride, 2352u);
    EXPECT_EQ(layout->data_mode, zidura::TrackMode::RawMode1);
    zidura::disc_close(*disc);

    ASSERT_EQ(zidura::disc_open(*disc, nrg.c_str()), zidura::DiscOpen::Ok);
    layout = zidura::disc_image_layout(*disc);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->kind, zidura::ImageKind::Nero);
    EXPECT_EQ(layout->sheet[0], '\0');
    ASSERT_EQ(layout->file_count, 1u);
    EXPECT_EQ(std::string(layout->files[0].path), nrg);
    EXPECT_EQ(layout->files[0].track_count, 2u);
    ASSERT_EQ(layout->track_count, 2u);
    EXPECT_EQ(layout->tracks[1].mode, zidura::TrackMode::Audio);
    // The stored pregap comes before block 0.
    EXPECT_EQ(layout->data_start, 150u * 2448);
    EXPECT_EQ(layout->tracks[0].pregap, 150u);
    EXPECT_EQ(layout->data_stride, 2448u);
    EXPECT_EQ(layout->data_mode, zidura::TrackMode::RawMode2Form1);
    zidura::disc_close(*disc);

    // CloneCD's .sub is one of the image's files, holding no track.
    const std::string ccd = dir_ + "/Disc4.ccd";
    ASSERT_TRUE(disc_images::make_clonecd(iso, dir_ + "/Disc4.IMG", dir_ + "/disc4.sub", ccd,
                                          DataMode::Mode1));
    ASSERT_EQ(zidura::disc_open(*disc, ccd.c_str()), zidura::DiscOpen::Ok);
    layout = zidura::disc_image_layout(*disc);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->kind, zidura::ImageKind::CloneCd);
    EXPECT_EQ(std::string(layout->sheet), ccd);
    EXPECT_EQ(std::string(layout->subchannel), dir_ + "/disc4.sub");
    ASSERT_EQ(layout->file_count, 2u);
    EXPECT_EQ(std::string(layout->files[0].path), dir_ + "/Disc4.IMG");
    EXPECT_EQ(layout->files[0].track_count, 1u);
    EXPECT_EQ(std::string(layout->files[1].path), dir_ + "/disc4.sub");
    EXPECT_EQ(layout->files[1].track_count, 0u);
    EXPECT_EQ(layout->data_stride, 2352u);
    zidura::disc_close(*disc);
}

} // namespace
