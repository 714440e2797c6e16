// Disc images in the wrappers archivists keep them in: ECM, zip, 7z, gzip, xz, bzip2, each made
// by the program that makes it (ECM by the tests' own encoder, Debian having none), each read
// to the same files and lines as the disc folder, listed and put back the same; and the
// wrappers that claim too much, end early or fail their checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/disc_images.h"
#include "support/disc_run.h"
#include "support/ecm_encode.h"
#include "support/isz_encode.h"
#include "support/run_program.h"
#include "support/stored_zip.h"

namespace {

namespace fs = std::filesystem;
using disc_images::DataMode;

constexpr bool kWrappersBuiltIn = true;

// The programs that make the wrappers, found on PATH: a test skips where one is missing, and
// fails instead with ZIDURA_REQUIRE_TOOLS=1.
using testing_support::tool_path;

const std::vector<std::uint8_t>& archive_bytes() {
    static const std::vector<std::uint8_t> bytes =
        testing_support::sample_archive({41, 0, 0, 6, 43});
    return bytes;
}

void write_folder(const std::string& dir) {
    fs::create_directories(dir);
    testing_support::write_file(dir + "/DISK01", {'D', 'I', 'S', 'K', '0', '1', '\r', '\n'});
    testing_support::write_file(dir + "/ROZURE.DEZ", archive_bytes());
}

using testing_support::run_on;
using testing_support::RunResult;

// Runs a wrapping program in `dir`; false when it fails.
bool run_tool(const std::string& tool, const std::vector<std::string>& args,
              const std::string& dir) {
    testing_support::ProgramResult result = testing_support::run_program(tool, args, dir);
    EXPECT_EQ(result.status, 0) << tool << ": " << result.output << result.errors;
    return result.status == 0;
}

enum class Wrap {
    EcmBin,       // disc.bin.ecm alone
    EcmBesideCue, // disc.cue naming disc.bin, disc.bin.ecm beside it
    ZipCueBin,    // disc.zip holding disc.cue and disc.bin
    ZipIso,       // disc.zip holding disc.iso
    ZipInFolder,  // disc.zip holding "Disc 1/disc.cue" and "Disc 1/disc.bin"
    SevenZipCue,  // disc.7z holding disc.cue and disc.bin
    GzipIso,      // disc.iso.gz
    XzBin,        // disc.bin.xz alone
    XzBesideCue,  // disc.cue naming disc.bin, disc.bin.xz beside it
    GzipBesideCue,
    Bzip2Iso, // disc.iso.bz2
    Isz,      // disc.isz: zlib, stored and bzip2 chunks, by the tests' own encoder
};

struct WrapCase {
    const char* name;
    Wrap wrap;
    DataMode mode;
    const char* tool; // the program that makes it; null for ECM
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class WrappedImage : public ::testing::TestWithParam<WrapCase> {
  protected:
    void SetUp() override {
        if (!kWrappersBuiltIn) GTEST_SKIP() << "built without libcdio or libarchive";
        if (!disc_images::have_mastering_tool())
            GTEST_SKIP() << "neither genisoimage nor xorriso found";
        const char* tool = GetParam().tool;
        if (tool != nullptr) {
            tool_ = tool_path(tool);
            TOOL_OR_SKIP(tool_, tool);
        }
        dir_ = testing_support::fresh_dir();
        write_folder(dir_ + "/folder");
        iso_ = dir_ + "/made/disc.iso";
        fs::create_directories(dir_ + "/made");
        ASSERT_TRUE(disc_images::make_iso(dir_ + "/folder", iso_, disc_images::IsoNames::Joliet));
    }

    // Makes the wrapped image in `dir_/wrapped` and returns the path to name.
    std::string make(const WrapCase& c) {
        const std::string made = dir_ + "/made";
        const std::string out = dir_ + "/wrapped";
        fs::create_directories(out);
        disc_images::RawLayout layout;
        layout.mode = c.mode;
        EXPECT_TRUE(
            disc_images::make_bin_cue(iso_, made + "/disc.bin", made + "/disc.cue", layout));
        switch (c.wrap) {
        case Wrap::EcmBin:
        case Wrap::EcmBesideCue:
            testing_support::write_file(
                out + "/disc.bin.ecm",
                ecm_encode::encode_image(testing_support::read_file(made + "/disc.bin")));
            if (c.wrap == Wrap::EcmBin) return out + "/disc.bin.ecm";
            fs::copy_file(made + "/disc.cue", out + "/disc.cue");
            return out + "/disc.cue";
        case Wrap::ZipCueBin:
            run_tool(tool_, {"-q", out + "/disc.zip", "disc.cue", "disc.bin"}, made);
            return out + "/disc.zip";
        case Wrap::ZipIso:
            run_tool(tool_, {"-q", out + "/disc.zip", "disc.iso"}, made);
            return out + "/disc.zip";
        case Wrap::ZipInFolder:
            fs::create_directories(made + "/Disc 1");
            fs::copy_file(made + "/disc.cue", made + "/Disc 1/disc.cue");
            fs::copy_file(made + "/disc.bin", made + "/Disc 1/disc.bin");
            run_tool(tool_, {"-q", "-r", out + "/disc.zip", "Disc 1"}, made);
            return out + "/disc.zip";
        case Wrap::SevenZipCue:
            run_tool(tool_, {"a", "-bd", out + "/disc.7z", "disc.cue", "disc.bin"}, made);
            return out + "/disc.7z";
        case Wrap::Isz: {
            isz_encode::Options options;
            const std::string bzip2 = tool_;
            options.bzip2 = [&made, &bzip2](const std::vector<std::uint8_t>& chunk) {
                testing_support::write_file(made + "/chunk", chunk);
                run_tool(bzip2, {"-f", "chunk"}, made);
                return testing_support::read_file(made + "/chunk.bz2");
            };
            testing_support::write_file(
                out + "/disc.isz", isz_encode::encode(testing_support::read_file(iso_), options));
            return out + "/disc.isz";
        }
        case Wrap::GzipIso:
        case Wrap::Bzip2Iso: {
            const char* extension = c.wrap == Wrap::GzipIso ? ".gz" : ".bz2";
            run_tool(tool_, {"-k", "disc.iso"}, made);
            fs::rename(made + "/disc.iso" + extension, out + "/disc.iso" + extension);
            return out + "/disc.iso" + extension;
        }
        case Wrap::XzBin:
        case Wrap::XzBesideCue:
        case Wrap::GzipBesideCue: {
            const char* extension = c.wrap == Wrap::GzipBesideCue ? ".gz" : ".xz";
            run_tool(tool_, {"-k", "disc.bin"}, made);
            fs::rename(made + "/disc.bin" + extension, out + "/disc.bin" + extension);
            if (c.wrap == Wrap::XzBin) return out + "/disc.bin.xz";
            fs::copy_file(made + "/disc.cue", out + "/disc.cue");
            return out + "/disc.cue";
        }
        }
        return "";
    }

    std::string dir_;
    std::string iso_;
    std::string tool_;
};

void expect_same_run(const RunResult& expected, const RunResult& got) {
    ASSERT_EQ(expected.program.status, 0) << expected.program.output;
    EXPECT_EQ(got.program.status, 0);
    EXPECT_EQ(got.program.output, expected.program.output);
    EXPECT_EQ(got.program.errors, "");
    ASSERT_EQ(got.files.size(), expected.files.size());
    for (const auto& [name, bytes] : expected.files) {
        auto found = got.files.find(name);
        ASSERT_NE(found, got.files.end()) << name;
        EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
}

TEST_P(WrappedImage, SameFilesAndListAsTheFolder) {
    const std::string image = make(GetParam());
    RunResult expected = run_on(dir_ + "/from_folder", {dir_ + "/folder"});
    ASSERT_GE(expected.files.size(), 10u);
    expect_same_run(expected, run_on(dir_ + "/from_image", {image}));
    expect_same_run(run_on(dir_ + "/list_folder", {"--list", dir_ + "/folder"}),
                    run_on(dir_ + "/list_image", {"--list", image}));
    // The scratch files are made in $TMPDIR and leave no name there; without a folder to make
    // them in, the run says so.
    const std::string tmp = dir_ + "/tmp";
    fs::create_directories(tmp);
    testing_support::ProgramResult scratch = testing_support::run_program(
        "/usr/bin/env", {"TMPDIR=" + tmp, ZIDURA_BINARY, "--list", image}, dir_);
    EXPECT_EQ(scratch.status, 0) << scratch.output;
    EXPECT_TRUE(testing_support::list_files(tmp).empty());
    scratch = testing_support::run_program(
        "/usr/bin/env", {"TMPDIR=" + dir_ + "/none", ZIDURA_BINARY, "--list", image}, dir_);
    EXPECT_EQ(scratch.status, 1);
    EXPECT_TRUE(scratch.output.starts_with("scratch file write error![")) << scratch.output;
    // Nothing is left behind: the decoded files had no name.
    EXPECT_EQ(testing_support::list_files(dir_ + "/wrapped").size(),
              GetParam().wrap == Wrap::EcmBesideCue || GetParam().wrap == Wrap::XzBesideCue ||
                      GetParam().wrap == Wrap::GzipBesideCue
                  ? 2u
                  : 1u);
}

// Putting back every picture unchanged gives the image inside, byte for byte, in a plain image
// beside OUT; a compressed OUT is refused, naming its kind, and nothing is made.
TEST_P(WrappedImage, PutBackIntoAPlainImageNotIntoAWrapper) {
    const WrapCase& c = GetParam();
    const std::string image = make(c);
    const std::string work = dir_ + "/work";
    RunResult extracted = run_on(work + "/pictures", {image});
    ASSERT_EQ(extracted.program.status, 0) << extracted.program.output;

    const bool iso = c.wrap == Wrap::ZipIso || c.wrap == Wrap::GzipIso ||
                     c.wrap == Wrap::Bzip2Iso || c.wrap == Wrap::Isz;
    const bool alone = c.wrap == Wrap::EcmBin || c.wrap == Wrap::XzBin;
    const std::string out = work + (iso ? "/new.iso" : alone ? "/new.bin" : "/new.cue");
    testing_support::ProgramResult put =
        testing_support::run_zidura({"-r", "pictures", "-o", out, image}, work);
    ASSERT_EQ(put.status, 0) << put.output;
    const std::string data = iso ? out : work + "/new.bin";
    EXPECT_TRUE(testing_support::read_file(data) ==
                testing_support::read_file(dir_ + (iso ? "/made/disc.iso" : "/made/disc.bin")));
    if (!iso && !alone) {
        const std::vector<std::uint8_t> bytes = testing_support::read_file(out);
        const std::string sheet(bytes.begin(), bytes.end());
        EXPECT_NE(sheet.find("FILE \"new.bin\" BINARY"), std::string::npos) << sheet;
    }

    // Into a folder: under the name of the image inside the wrapper.
    fs::create_directories(work + "/into");
    put = testing_support::run_zidura({"-r", "pictures", "-o", "into", image}, work);
    ASSERT_EQ(put.status, 0) << put.output;
    const std::string inside = work + (iso ? "/into/disc.iso" : "/into/disc.bin");
    EXPECT_TRUE(testing_support::read_file(inside) ==
                testing_support::read_file(dir_ + (iso ? "/made/disc.iso" : "/made/disc.bin")));
    EXPECT_EQ(testing_support::list_files(work + "/into").size(), iso || alone ? 1u : 2u);

    const std::string wrapped = work + "/new.bin.ecm";
    testing_support::ProgramResult refused =
        testing_support::run_zidura({"-r", "pictures", "-o", wrapped, image}, work);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "image kind not written![" + wrapped + ", ECM]\n");
    EXPECT_FALSE(fs::exists(wrapped));
}

INSTANTIATE_TEST_SUITE_P(
    Wrappers, WrappedImage,
    ::testing::Values(WrapCase{"ecm_bin_alone", Wrap::EcmBin, DataMode::Mode1, nullptr},
                      WrapCase{"ecm_beside_cue", Wrap::EcmBesideCue, DataMode::Mode1, nullptr},
                      WrapCase{"ecm_mode2_beside_cue", Wrap::EcmBesideCue, DataMode::Mode2Form1,
                               nullptr},
                      WrapCase{"zip_cue_bin", Wrap::ZipCueBin, DataMode::Mode1, "zip"},
                      WrapCase{"zip_iso", Wrap::ZipIso, DataMode::Mode1, "zip"},
                      WrapCase{"zip_in_folder", Wrap::ZipInFolder, DataMode::Mode1, "zip"},
                      WrapCase{"7z_cue_bin", Wrap::SevenZipCue, DataMode::Mode2Form1, "7z"},
                      WrapCase{"iso_gz", Wrap::GzipIso, DataMode::Mode1, "gzip"},
                      WrapCase{"bin_xz_alone", Wrap::XzBin, DataMode::Mode1, "xz"},
                      WrapCase{"bin_xz_beside_cue", Wrap::XzBesideCue, DataMode::Mode1, "xz"},
                      WrapCase{"bin_gz_beside_cue", Wrap::GzipBesideCue, DataMode::Mode1, "gzip"},
                      WrapCase{"iso_bz2", Wrap::Bzip2Iso, DataMode::Mode1, "bzip2"},
                      WrapCase{"isz", Wrap::Isz, DataMode::Mode1, "bzip2"}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A zip of one member "disc.iso" whose directory claims `claimed` bytes for it, where it holds
// ten: what a zip bomb's directory says, without the gigabytes behind it.
std::vector<std::uint8_t> zip_claiming(std::uint32_t claimed) {
    const std::string name = "disc.iso";
    std::vector<std::uint8_t> zip;
    put_le(zip, 0x04034B50, 4); // local file header
    put_le(zip, 20, 2);         // version needed
    put_le(zip, 0, 2);          // flags
    put_le(zip, 8, 2);          // method: deflate
    put_le(zip, 0, 4);          // time and date
    put_le(zip, 0, 4);          // CRC-32
    put_le(zip, 10, 4);         // compressed size
    put_le(zip, claimed, 4);    // uncompressed size
    put_le(zip, name.size(), 2);
    put_le(zip, 0, 2); // extra field
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), 10, 0x00);
    const std::size_t directory = zip.size();
    put_le(zip, 0x02014B50, 4); // central directory header
    put_le(zip, 20, 2);         // version made by
    put_le(zip, 20, 2);         // version needed
    put_le(zip, 0, 2);          // flags
    put_le(zip, 8, 2);          // method
    put_le(zip, 0, 4);          // time and date
    put_le(zip, 0, 4);          // CRC-32
    put_le(zip, 10, 4);         // compressed size
    put_le(zip, claimed, 4);    // uncompressed size
    put_le(zip, name.size(), 2);
    put_le(zip, 0, 2); // extra field
    put_le(zip, 0, 2); // comment
    put_le(zip, 0, 2); // disk
    put_le(zip, 0, 2); // internal attributes
    put_le(zip, 0, 4); // external attributes
    put_le(zip, 0, 4); // offset of the local header
    zip.insert(zip.end(), name.begin(), name.end());
    const std::size_t directory_size = zip.size() - directory;
    put_le(zip, 0x06054B50, 4); // end of central directory
    put_le(zip, 0, 2);          // this disk
    put_le(zip, 0, 2);          // the directory's disk
    put_le(zip, 1, 2);          // entries here
    put_le(zip, 1, 2);          // entries in all
    put_le(zip, directory_size, 4);
    put_le(zip, directory, 4);
    put_le(zip, 0, 2); // comment
    return zip;
}

// The sector of the raw image that holds the middle of the archive.
std::size_t archive_middle_sector(const std::vector<std::uint8_t>& bin) {
    const std::vector<std::uint8_t>& archive = archive_bytes();
    for (std::size_t sector = 0; (sector + 1) * 2352 <= bin.size(); ++sector)
        if (std::equal(archive.begin(), archive.begin() + 2048, bin.begin() + sector * 2352 + 16))
            return sector + archive.size() / 2048 / 2;
    ADD_FAILURE() << "the archive is not in the image";
    return 0;
}

enum class Fault {
    ZipClaimsTooMuch, // a member claiming more than a CD holds
    ZipMemberMissing, // a zip holding the sheet without its .bin
    ZipCorrupt,       // a stored member with one byte changed: its CRC fails
    EcmCorrupt,       // a data byte changed: the checksum at the end fails
    EcmCutShort,      // the .bin.ecm beside its sheet cut inside the archive
    XzCutShort,       // the same for .bin.xz
    GzipNotGzip,      // "disc.iso.gz" that is no gzip file
    EcmNotEcm,        // "disc.bin.ecm" that is no ECM file
};

struct FaultCase {
    const char* name;
    Fault fault;
    const char* tool;
    const char* line; // the last line, "%s" the image or the file inside it; null: a damaged disc
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class WrappedFault : public ::testing::TestWithParam<FaultCase> {
  protected:
    void SetUp() override {
        if (!kWrappersBuiltIn) GTEST_SKIP() << "built without libcdio or libarchive";
        if (!disc_images::have_mastering_tool())
            GTEST_SKIP() << "neither genisoimage nor xorriso found";
        if (GetParam().tool != nullptr) {
            tool_ = tool_path(GetParam().tool);
            TOOL_OR_SKIP(tool_, GetParam().tool);
        }
        dir_ = testing_support::fresh_dir();
        write_folder(dir_ + "/folder");
        fs::create_directories(dir_ + "/made");
        ASSERT_TRUE(disc_images::make_iso(dir_ + "/folder", dir_ + "/made/disc.iso",
                                          disc_images::IsoNames::Joliet));
        ASSERT_TRUE(disc_images::make_bin_cue(dir_ + "/made/disc.iso", dir_ + "/made/disc.bin",
                                              dir_ + "/made/disc.cue", {}));
    }

    // Makes the faulty image; `named` is what the run is given, `shown` what its line names.
    void make(Fault fault, std::string& named, std::string& shown) {
        const std::string made = dir_ + "/made";
        const std::vector<std::uint8_t> bin = testing_support::read_file(made + "/disc.bin");
        switch (fault) {
        case Fault::ZipClaimsTooMuch:
            named = shown = made + "/bomb.zip";
            testing_support::write_file(named, zip_claiming(0xF0000000));
            return;
        case Fault::ZipMemberMissing:
            named = made + "/disc.zip";
            shown = named + ":/disc.bin";
            run_tool(tool_, {"-q", named, "disc.cue"}, made);
            return;
        case Fault::ZipCorrupt: {
            named = made + "/disc.zip";
            shown = named + ":/disc.bin";
            run_tool(tool_, {"-q", "-0", named, "disc.cue", "disc.bin"}, made);
            std::vector<std::uint8_t> zip = testing_support::read_file(named);
            zip[zip.size() / 2] ^= 0x40; // inside the stored .bin
            testing_support::write_file(named, zip);
            return;
        }
        case Fault::EcmCorrupt: {
            std::vector<std::uint8_t> ecm = ecm_encode::encode_image(bin);
            ecm[ecm.size() / 2] ^= 0x01;
            named = shown = made + "/disc.bin.ecm";
            testing_support::write_file(named, ecm);
            return;
        }
        case Fault::EcmCutShort:
        case Fault::XzCutShort: {
            fs::remove(made + "/disc.iso");
            std::string wrapped = made + "/disc.bin.ecm";
            if (fault == Fault::EcmCutShort) {
                testing_support::write_file(wrapped, ecm_encode::encode_image(bin));
            } else {
                wrapped = made + "/disc.bin.xz";
                run_tool(tool_, {"-0", "disc.bin"}, made);
            }
            fs::remove(made + "/disc.bin");
            // Cut inside the archive, which is a small part of the image: for ECM, where
            // every sector of the one run takes 2051 bytes, at the archive's middle sector; xz
            // at half its size, most of it the archive's, the rest of the image being zeros.
            std::vector<std::uint8_t> bytes = testing_support::read_file(wrapped);
            bytes.resize(fault == Fault::EcmCutShort ? 8 + archive_middle_sector(bin) * 2051
                                                     : bytes.size() / 2);
            testing_support::write_file(wrapped, bytes);
            named = shown = made + "/disc.cue";
            return;
        }
        case Fault::EcmNotEcm:
            named = shown = made + "/disc.bin.ecm";
            testing_support::write_file(named, bin);
            return;
        case Fault::GzipNotGzip:
            named = shown = made + "/disc.iso.gz";
            testing_support::write_file(named, {'n', 'o', 't', ' ', 'g', 'z', '\n'});
            return;
        }
    }

    std::string dir_;
    std::string tool_;
};

// A refused wrapper prints its one line and ends with status 1; one cut short is a damaged
// disc: the pictures before the cut are the folder's, the loss is told, status 1.
TEST_P(WrappedFault, RefusedWithItsLineOrReadAsADamagedDisc) {
    const FaultCase& c = GetParam();
    std::string named;
    std::string shown;
    make(c.fault, named, shown);
    RunResult got = run_on(dir_ + "/out", {named});
    EXPECT_EQ(got.program.status, 1) << got.program.output;
    EXPECT_EQ(got.program.errors, "");
    if (c.line != nullptr) {
        char expected[8192];
        std::snprintf(expected, sizeof expected, c.line, shown.c_str());
        EXPECT_EQ(got.program.output, std::string(expected) + "\n");
        EXPECT_TRUE(got.files.empty());
        return;
    }
    EXPECT_NE(got.program.output.find("damaged disc!["), std::string::npos) << got.program.output;
    RunResult clean = run_on(dir_ + "/clean", {dir_ + "/folder"});
    ASSERT_GE(got.files.size(), 3u);
    EXPECT_LT(got.files.size(), clean.files.size());
    for (const auto& [name, bytes] : got.files)
        EXPECT_TRUE(clean.files[name] == bytes) << name << " differs";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WrappedFault,
    ::testing::Values(
        FaultCase{"zip_claims_more_than_a_cd", Fault::ZipClaimsTooMuch, nullptr,
                  "image larger than a CD![%s]"},
        FaultCase{"zip_member_missing", Fault::ZipMemberMissing, "zip", "image file missing![%s]"},
        FaultCase{"zip_crc_fails", Fault::ZipCorrupt, "zip", "compressed image damaged![%s]"},
        FaultCase{"ecm_checksum_fails", Fault::EcmCorrupt, nullptr,
                  "compressed image damaged![%s]"},
        FaultCase{"ecm_cut_short", Fault::EcmCutShort, nullptr, nullptr},
        FaultCase{"xz_cut_short", Fault::XzCutShort, "xz", nullptr},
        FaultCase{"gz_not_gzip", Fault::GzipNotGzip, nullptr, "not a readable disc image![%s]"},
        FaultCase{"ecm_not_ecm", Fault::EcmNotEcm, nullptr, "not a readable disc image![%s]"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// How a sheet inside a container names the members it needs, as sheets made on other systems
// do; a zip made in code, its members stored, so that the names are exactly these.
struct MemberCase {
    const char* name;
    const char* sheet_folder; // where the sheet lies in the archive
    const char* named;        // the name its FILE line gives
    const char* member;       // where the .bin lies in the archive
    const char* missing;      // the line's name after "<zip>:/"; null when it reads
};

void PrintTo(const MemberCase& c, std::ostream* os) {
    *os << c.name;
}

class ContainerMember : public ::testing::TestWithParam<MemberCase> {};

TEST_P(ContainerMember, FoundAsTheSheetNamesItOrToldMissing) {
    if (!kWrappersBuiltIn) GTEST_SKIP() << "built without libcdio or libarchive";
    if (!disc_images::have_mastering_tool())
        GTEST_SKIP() << "neither genisoimage nor xorriso found";
    const MemberCase& c = GetParam();
    const std::string dir = testing_support::fresh_dir();
    write_folder(dir + "/folder");
    ASSERT_TRUE(
        disc_images::make_iso(dir + "/folder", dir + "/disc.iso", disc_images::IsoNames::Joliet));
    ASSERT_TRUE(
        disc_images::make_bin_cue(dir + "/disc.iso", dir + "/disc.bin", dir + "/unused.cue", {}));
    const std::string sheet = std::string("FILE \"") + c.named +
                              "\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 "
                              "00:00:00\r\n";
    const std::string zip = dir + "/disc.zip";
    testing_support::write_file(
        zip, stored_zip::zip({{std::string(c.sheet_folder) + "disc.cue",
                               std::vector<std::uint8_t>(sheet.begin(), sheet.end())},
                              {c.member, testing_support::read_file(dir + "/disc.bin")}}));

    RunResult got = run_on(dir + "/out", {zip});
    if (c.missing != nullptr) {
        EXPECT_EQ(got.program.status, 1);
        EXPECT_EQ(got.program.output, "image file missing![" + zip + ":/" + c.missing + "]\n");
        return;
    }
    expect_same_run(run_on(dir + "/from_folder", {dir + "/folder"}), got);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ContainerMember,
    ::testing::Values(
        MemberCase{"other_case", "", "DISC.BIN", "disc.bin", nullptr},
        MemberCase{"backslash_folder", "", "tracks\\disc.bin", "tracks/disc.bin", nullptr},
        MemberCase{"beside_sheet_in_folder", "Disc 1/", "disc.bin", "Disc 1/disc.bin", nullptr},
        MemberCase{"dot_folder", "", "./disc.bin", "disc.bin", nullptr},
        MemberCase{"not_in_archive", "", "track01.bin", "disc.bin", "track01.bin"},
        MemberCase{"not_beside_sheet", "Disc 1/", "disc.bin", "disc.bin", "Disc 1/disc.bin"}),
    [](const ::testing::TestParamInfo<MemberCase>& info) { return std::string(info.param.name); });

} // namespace
