// The real program on disc folders: every message and exit status of the command line, and a
// whole disc converted byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "fixture/fixture.h"
#include "support/memory_walk.h"
#include "support/messages.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::fresh_dir;
using testing_support::kInsertDisc;
using testing_support::kUsage;
using testing_support::list_files;
using testing_support::read_file;
using testing_support::run_zidura;

// One small picture at offset 2048 of a disc: its progress line and file name are known.
std::vector<std::uint8_t> one_picture_archive(const fixture::Picture& p) {
    // start_archive has to come first: what it writes fills the 2048 bytes before the entry, and
    // the expected progress figures rest on that offset.
    fixture::ArchiveBuilder b;
    fixture::start_archive(b);
    fixture::add_entry(b, fixture::make_picture_entry(p, fixture::EntryKind::Direct, 0x3C));
    return b.bytes;
}

// One row of the table below: how the disc folder is laid out, what the program is given, and what
// it must print, return and write.
struct Layout {
    const char* what;
    std::vector<const char*> markers; // files created at the disc root
    // When false, no archive is written and archive_name is not used.
    bool archive;
    const char* archive_name;
    std::vector<std::string> args; // "DISC" is replaced by the disc folder
    int status;
    std::string output; // "DISC" is replaced by the disc folder
    // Expected names in the output folder; empty when the run must write nothing.
    std::vector<std::string> files;
};

// The marker decides the letter in the file names: DISK01 gives TAWNA, DISK02 TAWNB, DISK03 TAWNC
// and DISK04 TAWND. With both DISK02 and DISK03 present the lower one wins. An argument that names
// the archive or a marker stands for the folder holding it, but that folder still needs a marker.
TEST(Driver, CommandLineAndDiscProbe) {
    fixture::Picture p = fixture::make_picture(fixture::PictureKind::Shapes, 32, 32, 3);
    // The percentage is the offset divided by a truncated hundredth of the size: 4096 / 100 = 40
    // and 2048 / 40 = 51, where 2048 * 100 / 4096 would give 50.
    const std::string done = " 51%(  0)\rcompleted!\n"; // 2048 of a 4096-byte archive
    const std::vector<Layout> layouts = {
        {"no argument", {"DISK01"}, true, "ROZURE.DEZ", {}, 1, kUsage, {}},
        {"empty argument", {"DISK01"}, true, "ROZURE.DEZ", {""}, 1, kInsertDisc, {}},
        {"no marker", {}, true, "ROZURE.DEZ", {"DISC"}, 1, kInsertDisc, {}},
        {"missing folder",
         {},
         false,
         "",
         {"DISC/nowhere"},
         1,
         std::string(kInsertDisc) + "path not found![DISC/nowhere]\n",
         {}},
        {"archive named but not there",
         {"DISK01"},
         false,
         "",
         {"DISC/ROZURE.DEZ"},
         1,
         std::string(kInsertDisc) + "path not found![DISC/ROZURE.DEZ]\n",
         {}},
        {"the archive given: its folder",
         {"DISK02"},
         true,
         "ROZURE.DEZ",
         {"DISC/ROZURE.DEZ"},
         0,
         done,
         {"TAWNB000.BMP"}},
        {"a marker given in lower case: its folder",
         {"disk04"},
         true,
         "rozure.dez",
         {"DISC/disk04"},
         0,
         done,
         {"TAWND000.BMP"}},
        {"the archive given, no marker beside it",
         {},
         true,
         "ROZURE.DEZ",
         {"DISC/ROZURE.DEZ"},
         1,
         kInsertDisc,
         {}},
        {"a second disc given as the flag: still the flag, and said",
         {"DISK01"},
         true,
         "ROZURE.DEZ",
         {"DISC", "DISC/ROZURE.DEZ"},
         0,
         "taken as the format flag![DISC/ROZURE.DEZ] to convert several discs, run zidura once "
         "per disc\n" +
             done,
         {"TAWNA000.BMP"}},
        {"disc 1", {"DISK01"}, true, "ROZURE.DEZ", {"DISC"}, 0, done, {"TAWNA000.BMP"}},
        {"disc 2 when DISK01 is missing",
         {"DISK02", "DISK03"},
         true,
         "ROZURE.DEZ",
         {"DISC"},
         0,
         done,
         {"TAWNB000.BMP"}},
        {"disc 4", {"DISK04"}, true, "ROZURE.DEZ", {"DISC", "b"}, 0, done, {"TAWND000.BMP"}},
        {"lower-case names", {"disk03"}, true, "rozure.dez", {"DISC"}, 0, done, {"TAWNC000.BMP"}},
        {"trailing slash", {"DISK01"}, true, "ROZURE.DEZ", {"DISC/"}, 0, done, {"TAWNA000.BMP"}},
        {"flag B", {"DISK01"}, true, "ROZURE.DEZ", {"DISC", "B"}, 0, done, {"TAWNA000.BMP"}},
        {"flag x",
         {"DISK01"},
         true,
         "ROZURE.DEZ",
         {"DISC", "x", "extra"},
         0,
         done,
         {"TAWNA000.BMP"}},
        {"marker without archive",
         {"DISK01"},
         false,
         "",
         {"DISC"},
         1,
         "file open error![DISC/ROZURE.DEZ]\n",
         {}},
        {"marker without archive, no disc 1 either",
         {"DISK02"},
         false,
         "",
         {"DISC/"},
         1,
         "file open error![DISC/ROZURE.DEZ]\n",
         {}},
    };
    for (const Layout& l : layouts) {
        // The row's index, taken from its address in the vector, gives each row a folder of its
        // own. This works only while l is a reference; a copy would have an unrelated address.
        std::string root = fresh_dir(std::string("-") += std::to_string(&l - layouts.data()));
        std::string disc = root + "/disc";
        std::string out = root + "/out";
        // Disc and output are kept apart so that the listing of out shows nothing but what the run
        // wrote.
        fs::create_directories(disc);
        fs::create_directories(out);
        // Every marker holds the same byte, so only its name can tell the discs apart.
        for (const char* m : l.markers)
            testing_support::write_file(disc + "/" + m, {'1'});
        if (l.archive)
            testing_support::write_file(disc + "/" + l.archive_name, one_picture_archive(p));
        // Used on both the arguments and the expected output, so a path is spelled the same way in
        // each.
        auto expand = [&](std::string s) {
            // The search restarts from the beginning after each replacement, so the disc path must
            // not itself contain "DISC" in capitals, or the loop would never end.
            for (std::size_t at; (at = s.find("DISC")) != std::string::npos;)
                s.replace(at, 4, disc);
            return s;
        };
        std::vector<std::string> args;
        for (const std::string& a : l.args)
            args.push_back(expand(a));
        auto result = run_zidura(args, out);
        // These are EXPECT checks, so a failing row is reported by its label and the remaining
        // rows still run.
        EXPECT_EQ(result.status, l.status) << l.what;
        EXPECT_EQ(result.output, expand(l.output)) << l.what;
        // Holds for the failing rows too: their messages are expected in the ordinary output.
        EXPECT_EQ(result.errors, "") << l.what;
        // Only names are compared here; the picture's bytes are checked in ExistingFileIsReplaced.
        EXPECT_EQ(list_files(out), l.files) << l.what;
    }
}

TEST(Driver, ShortArchiveCompletesWithoutProgress) {
    std::string root = fresh_dir();
    // 2083 bytes leave just 35 after offset 2048, and the run must end normally without printing a
    // progress line for them.
    ASSERT_TRUE(fixture::write_disc_folder(root + "/disc", 1, std::vector<std::uint8_t>(2083, 0)));
    auto result = run_zidura({root + "/disc"}, root);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "completed!\n");
}

TEST(Driver, OutputThatCannotBeCreatedEndsTheRun) {
    // The first picture's file cannot be made (its name is taken by a folder): the message
    // names the file, the run stops there and later pictures are not written.
    std::string root = fresh_dir();
    fixture::ArchiveBuilder b;
    fixture::start_archive(b);
    for (int i = 0; i < 2; ++i)
        fixture::add_entry(b, fixture::make_picture_entry(
                                  fixture::make_picture(fixture::PictureKind::Text, 40, 20, i),
                                  fixture::EntryKind::Direct, 1));
    ASSERT_TRUE(fixture::write_disc_folder(root + "/disc", 1, b.bytes));
    // This also creates the output folder itself.
    fs::create_directories(root + "/out/TAWNA000.BMP");
    auto result = run_zidura({root + "/disc"}, root + "/out");
    EXPECT_EQ(result.status, 1);
    // Three sectors make 6144 bytes, so a hundredth is 61 and 2048 / 61 = 33. The progress line
    // ends in a carriage return, so the message follows it directly.
    EXPECT_EQ(result.output, " 33%(  0)\rfile create errror.[TAWNA000.BMP]\n");
    // list_files does not count the blocking folder, so an empty list shows that the second
    // picture was not written either.
    EXPECT_EQ(list_files(root + "/out"), std::vector<std::string>{});
}

TEST(Driver, ExistingFileIsReplaced) {
    std::string root = fresh_dir();
    fixture::Picture p = fixture::make_picture(fixture::PictureKind::Gradient, 32, 32, 9);
    ASSERT_TRUE(fixture::write_disc_folder(root + "/disc", 1, one_picture_archive(p)));
    // The old file is longer than the new one: even at four bytes a pixel, 32x32 takes 4096 bytes
    // plus headers. A file overwritten without being cut short would keep a tail and fail the
    // comparison.
    testing_support::write_file(root + "/TAWNA000.BMP", std::vector<std::uint8_t>(5000, 7));
    auto result = run_zidura({root + "/disc"}, root);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(root + "/TAWNA000.BMP"), testing_support::expected_bmp(32, 32, p.pixels));
}

// A generated disc of a few hundred pictures: every file and every console byte as expected,
// the expectations derived from the disc's plan, not from the program.
TEST(Driver, WholeDiscByteForByte) {
    std::string root = fresh_dir();
    fixture::DiscPlan plan = fixture::plan_mixed_disc(300, 2026);
    fixture::ArchiveBuilder b;
    fixture::start_archive(b);
    // An offset at which a progress line is expected, and whether a picture starts there and so
    // raises the count.
    struct Candidate {
        std::uint64_t offset;
        bool entry;
    };
    std::vector<Candidate> candidates;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> expected_files;
    unsigned entries = 0;
    for (const fixture::DiscStep& step : plan.steps) {
        // Aligning comes before the size is read, so that at is where the step really begins.
        fixture::align_archive(b);
        std::uint64_t at = fixture::archive_size(b);
        ASSERT_TRUE(fixture::add_step(b, step));
        if (step.what == fixture::StepKind::Zeros) {
            // Each zero sector gets its own progress line: three sectors from 4096 give 4096, 6144
            // and 8192.
            for (int s = 0; s < step.sectors; ++s)
                candidates.push_back({at + 2048u * s, false});
        } else if (step.what == fixture::StepKind::Entry) {
            // An entry gives one line however many sectors it covers.
            candidates.push_back({at, true});
            fixture::Picture p = fixture::step_picture(step);
            char name[16];
            // The number is hexadecimal, so the eleventh entry is TAWNA00A.BMP. It goes up before
            // the size test, so a picture too small to be written still uses one and leaves a gap
            // in the names.
            std::snprintf(name, sizeof name, "TAWNA%03X.BMP", entries++);
            // A picture under 512 pixels, such as 20x25, is counted but gets no file.
            if (p.width * p.height >= 512)
                expected_files.emplace_back(
                    name, testing_support::expected_bmp(p.width, p.height, p.pixels));
        }
    }
    ASSERT_TRUE(fixture::write_disc_folder(root + "/disc", 1, b.bytes));
    // Needs the size of the finished archive, which is why the offsets are collected first and the
    // lines built in a second pass.
    std::uint64_t unit = b.bytes.size() / 100;
    std::string console;
    unsigned seen = 0;
    for (const Candidate& c : candidates) {
        char line[32];
        std::snprintf(line, sizeof line, "%3u%%(%3X)\r", unsigned(c.offset / unit), seen);
        console += line;
        // Raised after the line is built, so a picture's line shows its own number, starting at 0.
        if (c.entry) ++seen;
    }
    console += "completed!\n";

    fs::create_directories(root + "/out");
    auto result = run_zidura({root + "/disc"}, root + "/out");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, console);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : expected_files)
        names.push_back(name);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(list_files(root + "/out"), names);
    // Guards against a plan that yields few files, with which the comparison below would prove
    // little.
    ASSERT_GE(names.size(), 250u);
    for (const auto& [name, bytes] : expected_files)
        ASSERT_EQ(read_file(root + "/out/" + name), bytes) << name;
}

} // namespace
