// Discs read from image files: the same pictures and console output as from a folder holding
// the same files, whatever the image format, and a clear failure for what cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disc/archive_reader.h"
#include "disc/disc.h"
#include "disc/disc_image.h"
#include "support/disc_image_cases.h"
#include "support/disc_images.h"
#include "support/run_program.h"

// Each table's rows for one image kind are in tests/disc/<kind>/<kind>_read_test.cpp; here are
// the tests they run, and the rows about what every kind shares: the disc's file system and
// its names, the markers and the archive, and files that are no image at all.
namespace disc_image_cases {
namespace {

// ---- The same disc from a folder and from images ---------------------------------------------

TEST_P(ImageMatchesFolder, SamePicturesAndOutput) {
    const ImageCase& c = GetParam();
    std::string folder = dir_ + "/folder";
    std::vector<std::string> markers;
    // Marker 3 becomes DISK03. The zero is fixed text, so the list can hold single digits only.
    for (int n : c.markers)
        markers.push_back("DISK0" + std::to_string(n));
    write_folder(folder, markers, "ROZURE.DEZ");
    std::string image = make_image(dir_, c);

    // The folder's run is the reference, since no expected pictures are stored. Each run writes to
    // its own directory, so that neither can supply a file the other failed to write.
    RunResult expected = run_on(dir_ + "/from_folder", folder);
    RunResult got = run_on(dir_ + "/from_image", image);

    ASSERT_EQ(expected.program.status, 0) << expected.program.output;
    EXPECT_EQ(got.program.status, 0);
    EXPECT_EQ(got.program.output, expected.program.output);
    EXPECT_EQ(got.program.errors, "");
    // Guards the comparison below: two runs that wrote next to nothing would otherwise agree.
    ASSERT_GE(expected.files.size(), 10u);
    // Checking the letter on the reference files is enough, because the image's run must give the
    // same names.
    for (const auto& [name, bytes] : expected.files)
        EXPECT_EQ(name.substr(0, 5), std::string("TAWN") + c.disc_letter) << name;
    // Equal counts, together with each expected name being found, rule out an extra file from the
    // image.
    ASSERT_EQ(got.files.size(), expected.files.size());
    for (const auto& [name, bytes] : expected.files) {
        auto found = got.files.find(name);
        ASSERT_NE(found, got.files.end()) << name;
        // Compared inside EXPECT_TRUE so that a mismatch prints the file's name and not its bytes.
        EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
    EXPECT_TRUE(got.program.output.ends_with("completed!\n"));
}

// The container is a plain .iso in these rows; what varies is how the file system records the
// names and how they are spelled. Markers 2 and 3 together expect B, as the lower number decides.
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
                  'C'}),
    case_name<ImageCase>);

// Listing an image must print just what listing the folder prints. The two listings may share one
// working directory because neither may write there, which the last check confirms for both.
TEST_P(ListMatchesFolder, SameLines) {
    std::string folder = dir_ + "/folder";
    write_folder(folder, {"DISK02"}, "ROZURE.DEZ");
    // The marker list and letter repeat what write_folder was given: DISK02 goes with B. If the
    // two part, the outputs differ for a reason that has nothing to do with the image kind.
    ImageCase c{"list", IsoNames::Plain, NameStyle::Upper, GetParam().kind, {}, {2}, 'B'};
    std::string image = make_image(dir_, c);
    fs::create_directories(dir_ + "/run");
    testing_support::ProgramResult expected =
        testing_support::run_zidura({"--list", folder}, dir_ + "/run");
    testing_support::ProgramResult got =
        testing_support::run_zidura({"--list", image}, dir_ + "/run");
    ASSERT_EQ(expected.status, 0) << expected.output;
    // Two empty listings would be equal too, so the reference has to show at least one name of
    // disc B.
    EXPECT_NE(expected.output.find("TAWNB"), std::string::npos);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.output, expected.output);
    EXPECT_TRUE(testing_support::list_files(dir_ + "/run").empty());
}

// ---- What cannot be read -----------------------------------------------------------------

std::string with_path(const char* format, const std::string& path) {
    std::string message = format;
    // Only the first %s is replaced, and a message without one comes back unchanged. Replacing
    // text instead of calling printf leaves a percent sign in the path as it is. With /t/a.iso,
    // "file open error![%s:/ROZURE.DEZ]" becomes "file open error![/t/a.iso:/ROZURE.DEZ]".
    std::size_t at = message.find("%s");
    if (at != std::string::npos) message.replace(at, 2, path);
    return message;
}

TEST_P(ImageFailure, MessageAndStatus) {
    const FailureCase& c = GetParam();
    std::string disc = make_broken(dir_, c);
    RunResult got = run_on(dir_ + "/run", disc);
    // The missing name is relative to the test's directory; when it is null, the message must name
    // the path handed to the program.
    std::string message =
        with_path(c.message, c.missing != nullptr ? dir_ + "/" + c.missing : disc);
    const std::string& out = got.program.output;
    EXPECT_EQ(got.program.status, 1);
    EXPECT_EQ(got.program.errors, "");
    if (c.after_progress) {
        // The closing line, whatever the counts it ends with.
        std::size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
        // The search began just before the final newline, so it found the end of the line before
        // the last. For "a\nb\n" it starts at 2 and finds 1, and the closing line begins at 2.
        // When nothing is found, the output is a single line that begins at 0.
        last = last == std::string::npos ? 0 : last + 1;
        // Only the start of the line is compared, as the counts after it depend on where the image
        // was cut.
        EXPECT_EQ(out.compare(last, message.size(), message), 0) << out;
        EXPECT_TRUE(out.ends_with("\n")) << out;
        // Progress must have been printed before the failure: these discs open, and go wrong only
        // during the walk.
        EXPECT_NE(out.find("%("), std::string::npos);
        EXPECT_EQ(out.find("completed!"), std::string::npos);
    } else {
        // A failure before any progress leaves the message as the only output and writes no file.
        EXPECT_EQ(out, message);
        EXPECT_TRUE(got.files.empty());
    }
}

// The two truncated rows are the ones that set the flag for a failure after progress, so their
// messages stop before the counts and have no newline. The other messages are compared whole and
// must include their newline.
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
        // The sectors past the cut cannot be read: the walk goes on to the archive's end.
        FailureCase{"truncated_iso", Broken::TruncatedIso, false,
                    "damaged disc![%s:/ROZURE.DEZ] unreadable sectors: ", true},
        FailureCase{"truncated_bin", Broken::TruncatedBin, true,
                    "damaged disc![%s:/ROZURE.DEZ] unreadable sectors: ", true},
        FailureCase{"device_without_disc", Broken::Device, false, kInsertDisc, false}),
    case_name<FailureCase>);

// ---- Sheets that say nothing readable ---------------------------------------------------

TEST_P(SheetRefused, NotAReadableDiscImage) {
    const RefusedSheet& c = GetParam();
    write_folder(dir_ + "/source", {"DISK01"}, "ROZURE.DEZ");
    // Readable images are laid out under the names disc.bin, disc.img and disc.mdf, so that a
    // sheet naming one of them finds good data. What is then refused is the sheet's text and not a
    // missing or broken data file.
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
    // The message has to name the sheet, which is what the user gave, rather than the data file it
    // points to.
    EXPECT_EQ(got.program.output, "not a readable disc image![" + sheet + "]\n");
    EXPECT_TRUE(got.files.empty());
}

// ---- Binary descriptors that say nothing readable ----------------------------------------

TEST_P(DescriptorRefused, NotAReadableDiscImage) {
    const BrokenDescriptor& c = GetParam();
    write_folder(dir_ + "/source", {"DISK01"}, "ROZURE.DEZ");
    const std::string iso = dir_ + "/disc.iso";
    ASSERT_TRUE(disc_images::make_iso(dir_ + "/source", iso, IsoNames::Plain));
    // The first is the path the program is given and the second the file whose bytes are changed.
    // They are the same in the three branches here, but a format that keeps its description in
    // another file would need them apart.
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
        // Any kind other than Cdi and Clone lands here, so a new kind needs its own branch above
        // or it is tested as a .b6t.
        disc_images::B6tOptions options;
        options.audio_tracks = 1;
        ASSERT_TRUE(disc_images::make_b6t(iso, dir_, "disc", DataMode::Mode1, options));
        named = harmed = dir_ + "/disc.b6t";
    }
    // Sound as written: the fault alone makes it unreadable.
    ASSERT_EQ(run_on(dir_ + "/sound", named).program.status, 0);
    // Read only after the run on the unharmed file, which used a directory of its own. The second
    // run therefore starts with an empty one, and the check for no files speaks of the harmed
    // descriptor alone.
    std::vector<std::uint8_t> bytes = testing_support::read_file(harmed);
    c.harm(bytes);
    testing_support::write_file(harmed, bytes);
    RunResult got = run_on(dir_ + "/run", named);
    EXPECT_EQ(got.program.status, 1);
    EXPECT_EQ(got.program.output, "not a readable disc image![" + named + "]\n");
    EXPECT_TRUE(got.files.empty());
}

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
    // Keeps bytes 16 to 2351 of each raw sector, 2352 - 16 = 2336 bytes, the size that MODE2/2336
    // in the sheet below declares. The 8 bytes of subheader stay in front of the data, so the
    // reader must still step over them.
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
    // The pairs aim at edges: two bytes from 2047 straddle the first block boundary, 36 from 2048
    // start right on it, and 100 from ten before the end must give 10. The offsets subtracted from
    // size are unsigned, so the sample archive must hold at least 150000 bytes.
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
    // The four paths hold the same file system as cooked blocks, raw Mode 1, raw Mode 2 and
    // 2336-byte sectors, so one table of expected reads serves them.
    for (const std::string& path : {iso, dir_ + "/m1.cue", dir_ + "/m2.cue", dir_ + "/m3.cue"}) {
        zidura::Disc disc;
        ASSERT_EQ(zidura::disc_open(disc, path.c_str()), zidura::DiscOpen::Ok) << path;
        zidura::ArchiveReader reader;
        ASSERT_TRUE(zidura::disc_open_archive(disc, "ROZURE.DEZ", reader)) << path;
        EXPECT_EQ(reader.size, size);
        // As large as the longest read in the table; a longer one there needs a larger buffer
        // here.
        std::vector<std::uint8_t> got(200000);
        for (const Read& r : reads) {
            // The offset is tested first because size - r.offset would wrap round for a read past
            // the end, such as size + 5000, and give a huge count instead of 0.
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

// The kind decides which file holds the sectors and how far apart they lie, and the mode decides
// where the data begins within one. Both must match the image that was made, or harm() changes the
// wrong bytes.
struct HarmCase {
    const char* name;
    Kind kind;
    DataMode mode;
    Harm harm;
};

// gtest finds this by argument lookup and prints the case's name in failures in place of the
// struct's raw bytes.
void PrintTo(const HarmCase& c, std::ostream* os) {
    *os << c.name;
}

// The archive's first block in an .iso.
std::size_t archive_block(const std::vector<std::uint8_t>& iso) {
    const std::vector<std::uint8_t>& archive = archive_bytes();
    // Files start on a block boundary in an ISO 9660 image, so stepping by 2048 is enough. The
    // first 2048 bytes of the archive must occur in no earlier block, since the first match wins.
    for (std::size_t at = 0; at + 2048 <= iso.size(); at += 2048)
        if (std::equal(archive.begin(), archive.begin() + 2048,
                       iso.begin() + static_cast<long>(at)))
            return at / 2048;
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded and
    // the caller goes on with block 0.
    ADD_FAILURE() << "archive not found in the image";
    return 0;
}

// Where the raw sector for block `lba` lies in the file of an image of `kind`.
std::size_t raw_offset(Kind kind, std::size_t lba) {
    // For block 10 this gives 10 * 2448 = 24480 with subchannel data, where 96 bytes follow each
    // sector. It gives 160 * 2352 = 376320 in a .nrg, whose 150 pregap sectors are stored first,
    // and 23520 otherwise.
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
    // Often not the path the program is given: a cue sheet is what gets named, while the sectors
    // to harm are in disc.bin.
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
    // In Mode 1 the data follows 12 bytes of sync and 4 of header; Mode 2 Form 1 adds 8 bytes of
    // subheader. In both the EDC begins 2048 bytes further on, at 2064 or 2072.
    std::size_t data = mode == DataMode::Mode1 ? 16 : 24;
    switch (how) {
    case Harm::OneByte:
        // An exclusive or with a value other than zero is sure to change the byte, whatever the
        // archive holds there.
        s[data + 1000] ^= 0x20;
        break;
    case Harm::TwoBytes:
        s[data + 5] ^= 0xFF;
        // The second byte of the EDC. The checksum itself is now wrong as well, so mending has to
        // restore it along with the data.
        s[data + 2049] ^= 0x01;
        break;
    case Harm::Zeroed:
        // The sync and header go too, so nothing in the sector tells what it was.
        std::fill(s, s + disc_images::kRawSectorSize, 0);
        break;
    case Harm::BeyondRepair:
        // Changes 400 data bytes in a row, then everything from the EDC to the sector's end: 288
        // bytes in Mode 1 and 280 in Mode 2 Form 1. With the parity itself altered, there is
        // nothing left to rebuild the data from.
        for (std::size_t at = data; at < data + 400; ++at)
            s[at] ^= 0x44;
        for (std::size_t at = data + 2048; at < disc_images::kRawSectorSize; ++at)
            s[at] ^= 0x22;
        break;
    }
}

// Adds the parameter to the plain fixture, which TEST_F tests also use. MendedImage and
// UnreadableImage derive from it so that each can be given only the rows its expectations fit.
class DamagedImage : public DiscImageTest, public ::testing::WithParamInterface<HarmCase> {
  protected:
    // Makes the image with archive sector `sector` harmed; returns the path to name.
    std::string make_damaged(const HarmCase& c, std::size_t sector) {
        write_folder(dir_ + "/source", {"DISK01"}, "ROZURE.DEZ");
        std::string iso = dir_ + "/disc.iso";
        EXPECT_TRUE(disc_images::make_iso(dir_ + "/source", iso, IsoNames::Plain));
        // Looked up in the plain .iso, before the image is made, because there a block is just
        // 2048 bytes. The same block number then leads to the raw sector through raw_offset.
        std::size_t first = archive_block(testing_support::read_file(iso));
        std::string named = make_kind(dir_, iso, c.kind, {c.mode, 0, 0});
        std::string file = sector_file(dir_, c.kind);
        std::vector<std::uint8_t> bytes = testing_support::read_file(file);
        // Adding the sector number works because the archive lies in consecutive blocks on the
        // disc.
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
    // The expected outcome comes from the harm alone, so one test body serves both tables.
    bool mended = c.harm == Harm::OneByte || c.harm == Harm::TwoBytes;

    zidura::Disc disc;
    ASSERT_EQ(zidura::disc_open(disc, image.c_str()), zidura::DiscOpen::Ok);
    zidura::ArchiveReader reader;
    ASSERT_TRUE(zidura::disc_open_archive(disc, "ROZURE.DEZ", reader));
    std::vector<std::uint8_t> got(archive.size());
    // Once through the window in small reads, once in one read of it all, as a retry would.
    std::size_t small = 0;
    // Each turn reads 36 bytes and then the other 2012, which makes one block. A short first read
    // ends the loop, at the archive's end or at a sector that cannot be read; with sector 70 past
    // mending, small stops at 70 * 2048 = 143360.
    while (small < archive.size()) {
        std::size_t n = zidura::archive_read(reader, small, got.data() + small, 36);
        small += n;
        if (n < 36) break;
        // Capped at what is left, so the last turn does not ask for bytes beyond the archive.
        std::size_t skip = std::min<std::size_t>(2048 - 36, archive.size() - small);
        small += zidura::archive_read(reader, small, got.data() + small, skip);
    }
    // Cleared so that the flag checked below tells of the single large read only.
    reader.failed = false;
    std::size_t whole = zidura::archive_read(reader, 0, got.data(), archive.size());
    if (mended) {
        EXPECT_EQ(small, archive.size());
        EXPECT_EQ(whole, archive.size());
        EXPECT_FALSE(reader.failed);
        EXPECT_TRUE(got == archive);
        // One entry although the sector was read in both passes. Its offset counts from the
        // archive's start, 143360 here, and not from the start of the image.
        ASSERT_EQ(reader.corrected_count, 1u);
        EXPECT_EQ(reader.corrected[0], sector * 2048);
    } else {
        // Both passes must stop exactly at the sector's first byte: nothing before it is lost and
        // no part of it is passed on.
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
    // Sector 2 of the archive begins at 2 * 2048 = 4096, which is 0x1000, so this text must change
    // with the sector number above.
    std::string told = "sector corrected![0x00001000]\n";
    std::string output = got.program.output;
    std::size_t at = output.find(told);
    ASSERT_NE(at, std::string::npos) << got.program.output;
    // With this one line taken out, the output must equal the folder's. A second report of the
    // sector, or one at another offset, would be left over and fail the checks below.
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
    // The offset is where the picture's entry starts, 0x800 or block 1, and not the harmed sector,
    // which lies one block later at 0x1000.
    const std::string lost = "picture lost![TAWNA000.BMP, entry 000 at 0x00000800]\n";
    std::size_t at = output.find(lost);
    ASSERT_NE(at, std::string::npos) << output;
    // Searching on from the next character shows that the loss is told once only.
    EXPECT_EQ(output.find(lost, at + 1), std::string::npos) << output;
    const std::string closing =
        "damaged disc![" + image + ":/ROZURE.DEZ] unreadable sectors: 1, pictures lost: 1\n";
    // Without this, the subtraction below would wrap round when the output is shorter than the
    // closing line.
    ASSERT_GE(output.size(), closing.size());
    EXPECT_EQ(output.substr(output.size() - closing.size()), closing) << output;

    // Makes sure the clean run did write the picture. Once it is erased from the expected set,
    // equality also shows that no partial file was left for it.
    ASSERT_EQ(expected.files.count("TAWNA000.BMP"), 1u);
    expected.files.erase("TAWNA000.BMP");
    EXPECT_TRUE(got.files == expected.files);
}

// Only harms that can be mended belong here, as MendedImage expects status 0 and the clean files
// for each row. A new kind must also be known to raw_offset and sector_file, whose defaults assume
// 2352-byte sectors in disc.bin.
const HarmCase kMended[] = {
    {"cue_mode1_one_byte", Kind::Cue, DataMode::Mode1, Harm::OneByte},
    {"cue_mode2_two_bytes", Kind::Cue, DataMode::Mode2Form1, Harm::TwoBytes},
    {"bin_alone_two_bytes", Kind::BinAlone, DataMode::Mode1, Harm::TwoBytes},
    {"subchannel_one_byte", Kind::Subchannel, DataMode::Mode2Form1, Harm::OneByte},
    {"nero_raw_one_byte", Kind::NeroDisc, DataMode::Mode1, Harm::OneByte},
};
// UnreadableImage expects status 1 and a lost picture, so a row with a mendable harm would fail
// here.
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

// The reader's test runs over both tables, under a prefix for each, while the two tests of a whole
// run below take one table each.
INSTANTIATE_TEST_SUITE_P(Mended, DamagedImage, ::testing::ValuesIn(kMended), harm_name);
INSTANTIATE_TEST_SUITE_P(Unreadable, DamagedImage, ::testing::ValuesIn(kUnreadable), harm_name);
INSTANTIATE_TEST_SUITE_P(Images, MendedImage, ::testing::ValuesIn(kMended), harm_name);
INSTANTIATE_TEST_SUITE_P(Images, UnreadableImage, ::testing::ValuesIn(kUnreadable), harm_name);

// ---- Sheets as other programs write them -------------------------------------------------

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
    // A hundred sectors of filler and then the data track, so block 0 lies at 235200, the offset
    // the mixed.bin row expects. The filler is no file system, so a reader that starts at byte 0
    // finds no disc.
    std::vector<std::uint8_t> mixed(100 * disc_images::kRawSectorSize + raw.size(), 0x11);
    std::copy(raw.begin(), raw.end(), mixed.begin() + 100 * disc_images::kRawSectorSize);
    testing_support::write_file(dir_ + "/mixed.bin", mixed);
    testing_support::write_file(dir_ + "/disc.img", mixed);
    testing_support::write_file(dir_ + "/audio.wav", bytes_of("RIFF"));
    std::string sheet = dir_ + "/" + c.file;
    testing_support::write_file(sheet, bytes_of(c.text));

    auto disc = std::make_unique<zidura::Disc>();
    ASSERT_EQ(zidura::disc_open(*disc, sheet.c_str()), zidura::DiscOpen::Ok);
    // Finding the marker shows that the file system was really read from the place the sheet
    // gives, beyond the layout merely stating it.
    EXPECT_TRUE(zidura::disc_has_file(*disc, "DISK01"));
    const zidura::ImageLayout* layout = zidura::disc_image_layout(*disc);
    ASSERT_NE(layout, nullptr);
    // Several of the files written above hold the same bytes, so only the path tells whether the
    // right one was chosen, such as Tracks/disc.bin over disc.bin.
    EXPECT_EQ(std::string(layout->files[layout->data_file].path), dir_ + "/" + c.data_file);
    EXPECT_EQ(layout->data_start, c.data_start);
    EXPECT_EQ(layout->data_mode, zidura::TrackMode::RawMode1);
    zidura::disc_close(*disc);
}

// ---- How an open image describes itself --------------------------------------------------

// What the side that writes images back relies on: every file in the sheet's order, the
// tracks each holds, and the byte where the data track's block 0 lies.
TEST_F(DiscImageTest, LayoutNamesEveryFileAndPlacesTheDataTrack) {
    write_folder(dir_ + "/source", {"DISK04"}, "ROZURE.DEZ");
    std::string iso = dir_ + "/disc.iso";
    ASSERT_TRUE(disc_images::make_iso(dir_ + "/source", iso, IsoNames::Plain));
    const std::string base = "Tawn Hollow Rain (Japan) (Disc 4)";
    const std::string cue = dir_ + "/" + base + ".cue";
    // One data track and two audio tracks, each in its own file, which gives the three files and
    // three tracks expected below.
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
    // Track numbers count from 1, while the file and track indexes in the layout count from 0.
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
    // Two seconds at 75 sectors each are 150 sectors, so the track's start is 352800 bytes into
    // its file.
    EXPECT_EQ(layout->tracks[2].pregap, 150u);
    EXPECT_EQ(layout->data_track, 0u);
    EXPECT_EQ(layout->data_file, 0u);
    EXPECT_EQ(layout->data_start, 0u);
    EXPECT_EQ(layout->data_stride, 2352u);
    EXPECT_EQ(layout->data_mode, zidura::TrackMode::RawMode1);
    zidura::disc_close(*disc);

    ASSERT_EQ(zidura::disc_open(*disc, nrg.c_str()), zidura::DiscOpen::Ok);
    // Asked for again because the earlier pointer described the disc that has been closed.
    layout = zidura::disc_image_layout(*disc);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->kind, zidura::ImageKind::Nero);
    // A .nrg describes itself, so there is no sheet to name and the field is an empty string.
    EXPECT_EQ(layout->sheet[0], '\0');
    ASSERT_EQ(layout->file_count, 1u);
    EXPECT_EQ(std::string(layout->files[0].path), nrg);
    EXPECT_EQ(layout->files[0].track_count, 2u);
    ASSERT_EQ(layout->track_count, 2u);
    EXPECT_EQ(layout->tracks[1].mode, zidura::TrackMode::Audio);
    // The stored pregap comes before block 0.
    EXPECT_EQ(layout->data_start, 150u * 2448);
    EXPECT_EQ(layout->tracks[0].pregap, 150u);
    // 2352 bytes of sector and 96 of subchannel data. The pregap is stored at the same stride,
    // which puts block 0 at 150 * 2448 = 367200.
    EXPECT_EQ(layout->data_stride, 2448u);
    EXPECT_EQ(layout->data_mode, zidura::TrackMode::RawMode2Form1);
    zidura::disc_close(*disc);

    // CloneCD's .sub is one of the image's files, holding no track.
    const std::string ccd = dir_ + "/Disc4.ccd";
    // The three names differ in case on purpose: the layout must give the .IMG and .sub as they
    // are spelled on the disk.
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
    // The subchannel data is in a file of its own, so the sectors in the .IMG follow one another
    // without the 96 extra bytes.
    EXPECT_EQ(layout->data_stride, 2352u);
    zidura::disc_close(*disc);
}

} // namespace
} // namespace disc_image_cases
