/*
 * Writes to disk the disc images, sound and broken, that the tests give to the program. A sound
 * case starts as a folder of marker files and an archive, becomes an ISO, has its names patched if
 * its style asks for it, and is then wrapped in the container format under test. A broken case
 * either returns early with one damaged input or falls through to a shared end that makes an ISO
 * from a deficient folder or cuts a good one. Both ways return the path the program is to be
 * started on. File names inside the given directory are mostly fixed, so two cases must not share
 * a directory. Failures of the image builders are recorded with EXPECT, so a path comes back even
 * then.
 */
#include "support/disc_image_cases.h"

#include <sys/stat.h>

#include <algorithm>

namespace disc_image_cases {
namespace {

// The number is not padded: 4 gives "DISK04", and 10 would give "DISK010". With the version
// suffix, 4 gives "disk04_1", whose last two characters make_image later turns into ";1".
std::string marker_name(int n, NameStyle style) {
    std::string name = (style == NameStyle::Upper ? "DISK0" : "disk0") + std::to_string(n);
    return style == NameStyle::VersionSuffix ? name + "_1" : name;
}

} // namespace

// Built on the first call and kept for the whole process. make_broken finds the archive inside an
// ISO by comparing bytes, so it must get the same content that write_folder stored.
const std::vector<std::uint8_t>& archive_bytes() {
    static const std::vector<std::uint8_t> bytes =
        testing_support::sample_archive({41, 150, 42, 6, 43});
    return bytes;
}

// Copies the bytes as they are, without a terminator or any conversion, so Shift_JIS names in a
// sheet survive.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Each marker file holds its own name and a line end. An empty archive name leaves the archive
// out. The folder may exist already, which lets make_broken call this twice on overlapping paths.
void write_folder(const std::string& dir, const std::vector<std::string>& markers,
                  const std::string& archive_name) {
    fs::create_directories(dir);
    for (const std::string& marker : markers)
        testing_support::write_file(dir + "/" + marker, bytes_of(marker + "\r\n"));
    if (!archive_name.empty())
        testing_support::write_file(dir + "/" + archive_name, archive_bytes());
}

RunResult run_on(const std::string& work, const std::string& disc) {
    return testing_support::run_on(work, {disc}, 120);
}

// Wraps the ISO and returns the file a user would name: the sheet where there is one, otherwise
// the image itself. The ISO is only read here; for Kind::Iso it is the result, so the caller must
// not delete it in that case.
std::string make_kind(const std::string& dir, const std::string& iso, Kind kind,
                      const RawLayout& layout) {
    // Only the kinds built by make_bin_cue take the whole layout. The others take its mode alone,
    // and the cooked kinds take neither.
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
    // The descriptor here is a line of text with no track data in it, so what the program learns
    // must come from the .MDF beside it. AlcoholMds below has its descriptor written by the image
    // builder instead.
    case Kind::Alcohol:
        EXPECT_TRUE(disc_images::make_raw_image(iso, dir + "/DISC.MDF", mode, 96));
        testing_support::write_file(dir + "/DISC.MDS", bytes_of("MEDIA DESCRIPTOR"));
        return dir + "/DISC.MDS";
    case Kind::Subchannel:
        EXPECT_TRUE(disc_images::make_raw_image(iso, dir + "/disc.mdf", mode, 96));
        return dir + "/disc.mdf";
    // One flag sets both the .CUE extension and the second field of the sheet's text options.
    // TrackFiles gives false and false, TrackFilesBomCrlf true and true, TrackFilesBomLf true and
    // false.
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
        // The sheet x.cue names real.bin, while x.bin holds the decoy. Both discs are complete and
        // carry the same archive, so a wrong choice shows only in the marker, as disc 3, and not
        // as a read error.
        EXPECT_TRUE(disc_images::make_bin_cue(iso, dir + "/real.bin", dir + "/x.cue", layout));
        return dir + "/x.cue";
    }
    // In ASCII 0x5C is the backslash, so code that looks at single bytes could take half of this
    // character for a path separator or an escape.
    case Kind::CueShiftJis:
        // "ソフト.bin": the second byte of "ソ" is 0x5C.
        EXPECT_TRUE(disc_images::make_bin_cue(iso, dir + "/\x83\x5C\x83\x74\x83\x67.bin",
                                              dir + "/disc.cue", layout));
        return dir + "/disc.cue";
    case Kind::CueShiftJisUtf8:
        EXPECT_TRUE(disc_images::make_bin_cue(iso, dir + "/\x83\x5C\x83\x74\x83\x67.bin",
                                              dir + "/disc.cue", layout));
        // The rename comes after the sheet is written: the sheet keeps the Shift_JIS bytes while
        // the folder holds the UTF-8 name, so comparing bytes alone cannot match them.
        fs::rename(dir + "/\x83\x5C\x83\x74\x83\x67.bin", dir + "/" + kSoftUtf8);
        return dir + "/disc.cue";
    // The sheet is Disc4.ccd both times, but the image is Disc4.IMG or disc4.img. On a file system
    // that respects case, neither is found by just swapping the extension for .img. Only the
    // upper-case kind gets a .sub file.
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
        // The three settings combine by kind: NeroDiscSub has subchannel data only, NeroDiscAudio
        // two audio tracks only, NeroDiscV1 the old version with subchannel data and one audio
        // track, and NeroTrackV1 the old version alone.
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
        // CdiV35Raw is the kind that reaches the final branch. A new CDI kind added to the labels
        // above needs its own test here, or it would be built as V35.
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
        // The second kind names the .b00 data file rather than the .b6t sheet, so the program has
        // to start from the data.
        return dir + (sub ? "/Disc4.b6t" : "/Disc4.b00");
    }
    case Kind::CloneSub:
    case Kind::CloneRawAudio: {
        bool sub = kind == Kind::CloneSub;
        EXPECT_TRUE(
            disc_images::make_readcd_clone(iso, dir + "/disc4", mode, sub ? 96 : 0, sub ? 0 : 1));
        // The data file is disc4, with no extension. The sheet shares the .toc extension with
        // Kind::Toc, so the extension alone does not tell the two formats apart.
        return dir + "/disc4.toc";
    }
    }
    // Each case above returns, so only a kind without a case gets here. make_image would then
    // delete the ISO whose path it returns, so a new kind needs its own case.
    return iso;
}

// Builds the folder, the ISO and the container in that order, and returns the path to run on.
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
        // Old and new names have the same length, so the patch can overwrite them in place without
        // moving anything in the directory. A result other than 1 fails the test.
        EXPECT_EQ(disc_images::patch_joliet_names(bytes, "Rozure.Dez_1", "Rozure.Dez;1"), 1);
        for (int n : c.markers) {
            std::string name = marker_name(n, c.style);
            // Drops the "_1" and adds the real suffix: "disk04_1" becomes "disk04;1".
            std::string versioned = name.substr(0, name.size() - 2) + ";1";
            EXPECT_EQ(disc_images::patch_joliet_names(bytes, name, versioned), 1);
        }
        testing_support::write_file(iso, bytes);
    }
    std::string named = make_kind(dir, iso, c.kind, c.layout);
    // Removed only after make_kind has read it, so that the plain ISO does not lie beside the
    // container under test.
    if (c.kind != Kind::Iso) fs::remove(iso);
    return named;
}

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// its messages instead of a dump of the object's bytes. The other PrintTo overloads here serve the
// same end.
void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

// Cases that return inside the switch have made their finished input. Those that break have only
// filled the source folder, and the common end turns it into an image.
std::string make_broken(const std::string& dir, const FailureCase& c) {
    std::string source = dir + "/source";
    switch (c.broken) {
    case Broken::NoMarkers:
        write_folder(source, {}, "ROZURE.DEZ");
        break;
    case Broken::MarkerIsAFolder:
        // The marker's name exists but belongs to a directory, with a file of that name inside.
        // This call also creates the source folder, to which the next one adds the archive.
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
        // 300 raw sectors are four seconds of sound at the CD rate of 75 a second. The sheet and
        // its file agree; what the disc lacks is a data track.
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
        // 40 blocks reach past block 16, where ISO 9660 puts its first volume descriptor, so the
        // place can be read but holds only filler.
        std::vector<std::uint8_t> blocks(40 * disc_images::kBlockSize, 0x5A);
        testing_support::write_file(dir + "/blocks.iso", blocks);
        EXPECT_TRUE(disc_images::make_raw_image(dir + "/blocks.iso", dir + "/blank.bin",
                                                DataMode::Mode1, 0));
        return dir + "/blank.bin";
    }
    case Broken::NeroBadFooter: {
        std::vector<std::uint8_t> nrg(10000, 0);
        // A NER5 footer is the tag and a 64-bit big-endian offset to the first chunk. This one
        // says 0x7F000000, about 2.1 billion, in a file of 10,000 bytes.
        const char tail[12] = {'N', 'E', 'R', '5', 0, 0, 0, 0, 0x7F, 0, 0, 0};
        std::copy(tail, tail + 12, nrg.end() - 12);
        testing_support::write_file(dir + "/bad.nrg", nrg);
        return dir + "/bad.nrg";
    }
    case Broken::TruncatedIso:
    // Only the folder is made here; the cut follows after the switch, once the ISO exists.
    case Broken::TruncatedBin:
        write_folder(source, {"DISK01"}, "ROZURE.DEZ");
        break;
    case Broken::Device:
        // It exists and can be opened, but it is a character device that reports the end at the
        // first read.
        return "/dev/null";
    case Broken::TrackFileMissing: {
        write_folder(source, {"DISK04"}, "ROZURE.DEZ");
        EXPECT_TRUE(disc_images::make_iso(source, dir + "/disc.iso", IsoNames::Plain));
        const std::string base = "Tawn Hollow Rain (Japan) (Disc 4)";
        EXPECT_TRUE(disc_images::make_track_files(dir + "/disc.iso", dir, base,
                                                  dir + "/" + base + ".cue", DataMode::Mode1, 2));
        // Track 1 and the sheet stay. fs::remove reports no error for an absent file, so this name
        // must match the one make_track_files writes, or nothing would be missing.
        fs::remove(dir + "/" + base + " (Track 2).bin");
        return dir + "/" + base + ".cue";
    }
    case Broken::CueBinIsAFifo:
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A
        // program that opens the file without looking at its type would hang rather than fail. The
        // other FIFO cases rest on the same effect.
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
        // The image and sheet are sound. The empty name keeps a real .sub from being written,
        // which leaves the path free for mkfifo; it fails on an existing file.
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
        // The sheet stays behind, so the set is incomplete rather than absent.
        fs::remove(dir + "/disc.b01");
        return dir + "/disc.b6t";
    }
    }
    std::string iso = dir + "/disc.iso";
    EXPECT_TRUE(disc_images::make_iso(source, iso, IsoNames::Plain));
    // The cut comes before the wrapping, so when c.raw is set the raw image is made from the
    // shortened ISO and consists of whole sectors.
    if (c.broken == Broken::TruncatedIso || c.broken == Broken::TruncatedBin) {
        // Cut in the middle of the archive, found by its first block.
        std::vector<std::uint8_t> bytes = testing_support::read_file(iso);
        const std::vector<std::uint8_t>& archive = archive_bytes();
        std::size_t start = 0;
        // Files in an ISO start on 2048-byte blocks, so stepping by blocks is enough. The
        // comparison reads 2048 bytes of the archive, which must be at least that long. If nothing
        // matches, the loop runs to the end of the image and the check below fails.
        while (start + 2048 <= bytes.size() &&
               !std::equal(archive.begin(), archive.begin() + 2048,
                           bytes.begin() + static_cast<long>(start)))
            start += 2048;
        EXPECT_LT(start, bytes.size());
        // Half the archive, rounded down to whole blocks: for 100,000 bytes, 50,000 becomes 24
        // blocks or 49,152 bytes. The ISO's directory still states the full size.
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

// Overwrites four bytes, lowest first, and never grows the vector, so at + 4 must not exceed its
// size. Writing 0x12345678 at 10 puts 78 56 34 12 at positions 10 to 13.
void put_le32_at(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PrintTo(const BrokenDescriptor& c, std::ostream* os) {
    *os << c.name;
}

} // namespace disc_image_cases
