// Disc images in the wrappers archivists keep them in: ECM, zip, 7z, gzip, xz, bzip2, each made
// by the program that makes it (ECM by the tests' own encoder, Debian having none), each read
// to the same files and lines as the disc folder, listed and put back the same; and the
// wrappers that claim too much, end early or fail their checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/disc_images.h"
#include "support/ecm_encode.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using disc_images::DataMode;

#if defined(ZIDURA_HAVE_CDIO) && defined(ZIDURA_HAVE_LIBARCHIVE)
// Each case makes one disc folder, turns it into an ISO and a raw image with a cue sheet, wraps
// one of these and runs zidura on the result. SetUp prepares the folder and the ISO; make()
// derives the rest from them, so each test calls it once before it names the image. A run on the
// plain folder serves as the expected result, so no list of files or lines is kept here. The
// unwrapped images stay in `made`, where the put-back test compares against them.
constexpr bool kWrappersBuiltIn = true;
#else
constexpr bool kWrappersBuiltIn = false;
#endif

// The programs that make the wrappers: a test skips where one is missing, and fails instead
// with ZIDURA_REQUIRE_TOOLS=1.
std::string tool_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    // The `<=` visits an empty last part too, and the loop ends because `at` becomes one more than
    // the size: "/a:/b" has parts at 0 and 3, then `at` is 6 and 6 > 5.
    for (std::size_t at = 0; at <= folders.size();) {
        std::size_t end = folders.find(':', at);
        if (end == std::string::npos) end = folders.size();
        fs::path candidate = fs::path(folders.substr(at, end - at)) / name;
        // An empty part is passed over; joined with the name it would give a bare relative path.
        if (end > at && fs::exists(candidate)) return candidate.string();
        at = end + 1;
    }
    return "";
}

// Unset, empty and anything starting with '0' mean no; "1" or "yes" mean yes.
bool tools_required() {
    const char* value = std::getenv("ZIDURA_REQUIRE_TOOLS");
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

// Built on the first call and kept for the rest of the process, so every test writes the same
// bytes without building them again.
const std::vector<std::uint8_t>& archive_bytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        fixture::DiscPlan plan = fixture::plan_sample_disc(41);
        fixture::DiscPlan mixed = fixture::plan_mixed_disc(6, 43);
        // Joins the steps of both plans, so one archive holds the contents of both.
        plan.steps.insert(plan.steps.end(), mixed.steps.begin(), mixed.steps.end());
        std::vector<std::uint8_t> archive;
        EXPECT_TRUE(fixture::build_archive(plan, archive));
        return archive;
    }();
    return bytes;
}

void write_folder(const std::string& dir) {
    fs::create_directories(dir);
    testing_support::write_file(dir + "/DISK01", {'D', 'I', 'S', 'K', '0', '1', '\r', '\n'});
    testing_support::write_file(dir + "/ROZURE.DEZ", archive_bytes());
}

// `files` is keyed by the name within the work folder, and being a map it makes the comparison
// independent of the order of listing.
struct RunResult {
    testing_support::ProgramResult program;
    std::map<std::string, std::vector<std::uint8_t>> files;
};

// Everything found in `work` afterwards counts as the run's result, so each run needs a folder of
// its own: leftovers of an earlier run would show up as files.
RunResult run_in(const std::string& work, const std::vector<std::string>& args) {
    fs::create_directories(work);
    RunResult result{testing_support::run_zidura(args, work), {}};
    for (const std::string& name : testing_support::list_files(work))
        result.files[name] = testing_support::read_file(work + "/" + name);
    return result;
}

// Runs a wrapping program in `dir`; false when it fails.
bool run_tool(const std::string& tool, const std::vector<std::string>& args,
              const std::string& dir) {
    testing_support::ProgramResult result = testing_support::run_program(tool, args, dir);
    // This marks the test as failed whatever the caller does with the return value, which is why
    // make() may ignore it. ASSERT would not compile in a function returning bool.
    EXPECT_EQ(result.status, 0) << tool << ": " << result.output << result.errors;
    return result.status == 0;
}

// A new value needs a branch in make(), and a look at the tests too: one counts the files left in
// `wrapped` by these values, the other derives the kind of OUT from them.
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
};

// `name` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. `mode` shapes the raw image alone, so it makes no difference to the cases that wrap
// the ISO.
struct WrapCase {
    const char* name;
    Wrap wrap;
    DataMode mode;
    const char* tool; // the program that makes it; null for ECM
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WrapCase; without it a failing case is shown as raw bytes.
void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class WrappedImage : public ::testing::TestWithParam<WrapCase> {
  protected:
    // The checks that skip come before the first folder is made. A skip or a fatal failure here
    // keeps the test body from running, so the bodies can rely on `iso_` and `tool_`.
    void SetUp() override {
        if (!kWrappersBuiltIn) GTEST_SKIP() << "built without libcdio or libarchive";
        if (disc_images::genisoimage_path()[0] == '\0' && disc_images::xorriso_path()[0] == '\0')
            GTEST_SKIP() << "neither genisoimage nor xorriso found";
        const char* tool = GetParam().tool;
        // The ECM cases have no tool: `tool_` stays empty and make() encodes in this process.
        if (tool != nullptr) {
            tool_ = tool_path(tool);
            if (tool_.empty()) {
                if (tools_required()) FAIL() << tool << " not found (ZIDURA_REQUIRE_TOOLS=1)";
                GTEST_SKIP() << tool << " not found";
            }
        }
        dir_ = testing_support::fresh_dir();
        write_folder(dir_ + "/folder");
        iso_ = dir_ + "/made/disc.iso";
        fs::create_directories(dir_ + "/made");
        ASSERT_TRUE(disc_images::make_iso(dir_ + "/folder", iso_, disc_images::IsoNames::Joliet));
    }

    // Makes the wrapped image in `dir_/wrapped` and returns the path to name.
    std::string make(const WrapCase& c) {
        // Only what the case is about goes to `out`. If disc.bin lay beside the sheet there, a run
        // could pass without decoding anything.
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
            // The sheet is copied unedited and still names disc.bin, which is absent here, so the
            // reader has to find disc.bin.ecm in its place.
            fs::copy_file(made + "/disc.cue", out + "/disc.cue");
            return out + "/disc.cue";
        case Wrap::ZipCueBin:
            // Run inside `made` with bare names, so the entries are stored without a folder part.
            run_tool(tool_, {"-q", out + "/disc.zip", "disc.cue", "disc.bin"}, made);
            return out + "/disc.zip";
        case Wrap::ZipIso:
            run_tool(tool_, {"-q", out + "/disc.zip", "disc.iso"}, made);
            return out + "/disc.zip";
        case Wrap::ZipInFolder:
            fs::create_directories(made + "/Disc 1");
            fs::copy_file(made + "/disc.cue", made + "/Disc 1/disc.cue");
            fs::copy_file(made + "/disc.bin", made + "/Disc 1/disc.bin");
            // With -r the folder is packed with its contents, which gives the entries their "Disc
            // 1/" prefix.
            run_tool(tool_, {"-q", "-r", out + "/disc.zip", "Disc 1"}, made);
            return out + "/disc.zip";
        case Wrap::SevenZipCue:
            run_tool(tool_, {"a", "-bd", out + "/disc.7z", "disc.cue", "disc.bin"}, made);
            return out + "/disc.7z";
        case Wrap::GzipIso:
        case Wrap::Bzip2Iso: {
            const char* extension = c.wrap == Wrap::GzipIso ? ".gz" : ".bz2";
            // -k keeps disc.iso, which the put-back test reads again. The tool writes its output
            // beside the input, hence the rename.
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
        // Each Wrap value returns above; this covers the end of the function for the compiler.
        return "";
    }

    // Root of everything one test writes: `folder`, `made`, `wrapped` and the folders of the runs.
    std::string dir_;
    std::string iso_;
    // Full path of the wrapping program, empty for the ECM cases.
    std::string tool_;
};

// The expected run must have succeeded first, or two runs failing alike would count as equal. An
// ASSERT here leaves only this function, not the calling test.
void expect_same_run(const RunResult& expected, const RunResult& got) {
    ASSERT_EQ(expected.program.status, 0) << expected.program.output;
    EXPECT_EQ(got.program.status, 0);
    EXPECT_EQ(got.program.output, expected.program.output);
    EXPECT_EQ(got.program.errors, "");
    // Equal counts, with every expected name found below, mean that there are no extra files
    // either.
    ASSERT_EQ(got.files.size(), expected.files.size());
    for (const auto& [name, bytes] : expected.files) {
        auto found = got.files.find(name);
        ASSERT_NE(found, got.files.end()) << name;
        // Compared inside EXPECT_TRUE so that a difference prints the file's name and not the
        // bytes of both vectors.
        EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
}

TEST_P(WrappedImage, SameFilesAndListAsTheFolder) {
    const std::string image = make(GetParam());
    RunResult expected = run_in(dir_ + "/from_folder", {dir_ + "/folder"});
    // Guards against a comparison that passes because both runs wrote next to nothing.
    ASSERT_GE(expected.files.size(), 10u);
    expect_same_run(expected, run_in(dir_ + "/from_image", {image}));
    expect_same_run(run_in(dir_ + "/list_folder", {"--list", dir_ + "/folder"}),
                    run_in(dir_ + "/list_image", {"--list", image}));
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
    // The pictures go to a folder under `work`, because the put-back runs below start in `work`
    // and name it as plain "pictures".
    RunResult extracted = run_in(work + "/pictures", {image});
    ASSERT_EQ(extracted.program.status, 0) << extracted.program.output;

    const bool iso = c.wrap == Wrap::ZipIso || c.wrap == Wrap::GzipIso || c.wrap == Wrap::Bzip2Iso;
    const bool alone = c.wrap == Wrap::EcmBin || c.wrap == Wrap::XzBin;
    // For example, zip_iso writes new.iso, bin_xz_alone writes new.bin, and zip_cue_bin writes
    // new.cue with new.bin beside it; in the last case the data to compare is new.bin, not the
    // sheet.
    const std::string out = work + (iso ? "/new.iso" : alone ? "/new.bin" : "/new.cue");
    testing_support::ProgramResult put =
        testing_support::run_zidura({"-r", "pictures", "-o", out, image}, work);
    ASSERT_EQ(put.status, 0) << put.output;
    const std::string data = iso ? out : work + "/new.bin";
    EXPECT_TRUE(testing_support::read_file(data) ==
                testing_support::read_file(dir_ + (iso ? "/made/disc.iso" : "/made/disc.bin")));
    // The sheet must name the new data file; a plain copy of the old one would still say disc.bin.
    if (!iso && !alone) {
        const std::vector<std::uint8_t> bytes = testing_support::read_file(out);
        const std::string sheet(bytes.begin(), bytes.end());
        EXPECT_NE(sheet.find("FILE \"new.bin\" BINARY"), std::string::npos) << sheet;
    }

    // Same pictures and same image as the run that just succeeded, so the name of OUT is the only
    // thing that can cause the refusal.
    const std::string wrapped = work + "/new.bin.ecm";
    testing_support::ProgramResult refused =
        testing_support::run_zidura({"-r", "pictures", "-o", wrapped, image}, work);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "image kind not written![" + wrapped + ", ECM]\n");
    EXPECT_FALSE(fs::exists(wrapped));
}

// Twelve cases, each run by both tests. The generator names them by WrapCase::name, as in
// Wrappers/WrappedImage.SameFilesAndListAsTheFolder/zip_iso.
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
                      WrapCase{"iso_bz2", Wrap::Bzip2Iso, DataMode::Mode1, "bzip2"}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

} // namespace
