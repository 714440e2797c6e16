// Patches made by the real program: for each kind of input, `-o NAME.xdelta|.bps|.ppf` applied
// to the one file that changes gives byte for byte the file `-o` a new archive or image writes,
// and nothing else is written or touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/disc_images.h"
#include "support/end_to_end.h"
#include "support/patch_apply.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using fixture::EntryKind;
using fixture::Picture;
using fixture::PictureKind;
using testing_support::read_file;
using testing_support::write_file;

// Pictures of both entry kinds with filler between them, the last one flat in one sector.
struct Sample {
    // The position here is the entry number: pictures[2] is what TAWNA002.BMP holds, so additions
    // must keep the order in which entries go into the archive.
    std::vector<Picture> pictures;
    Bytes archive;
};

// Built on the first call and then shared by the tests in this program, which read it and take
// copies to edit.
const Sample& sample() {
    static const Sample disc = [] {
        Sample s;
        fixture::ArchiveBuilder builder;
        fixture::start_archive(builder);
        // Records the picture and adds its entry in one step, so that the list and the archive
        // cannot fall out of order.
        auto add = [&](const Picture& picture, EntryKind kind, std::uint8_t key) {
            s.pictures.push_back(picture);
            fixture::add_entry(builder, fixture::make_picture_entry(picture, kind, key));
        };
        add(fixture::make_picture(PictureKind::Shapes, 40, 30, 1), EntryKind::Direct, 0x5A);
        fixture::add_filler(builder, 30, 7); // the archive past PPF's check block at 0x9320
        add(fixture::make_picture(PictureKind::Scene, 33, 17, 2), EntryKind::Prefixed, 0xA5);
        add(fixture::make_picture(PictureKind::Text, 50, 20, 5), EntryKind::Direct, 0x77);
        Picture flat;
        flat.width = 32;
        flat.height = 32;
        // One colour over all 1024 pixels encodes small; noise of the same 32 by 32 size put in
        // its place is then too big for the entry.
        flat.pixels.assign(32 * 32, fixture::rgb15(3, 20, 9));
        add(flat, EntryKind::Prefixed, 0x42);
        fixture::add_filler(builder, 3, 8);
        s.archive = builder.bytes;
        return s;
    }();
    return disc;
}

constexpr int kFlat = 3;

// The number is upper-case hexadecimal of at least three digits: entry 3 gives TAWNA003.BMP and
// entry 10 gives TAWNA00A.BMP.
std::string name_of(int entry) {
    char name[32];
    std::snprintf(name, sizeof name, "TAWNA%03X.BMP", entry);
    return name;
}

// Hands the three five-bit fields of each pixel to rgb15 with the top field first; bit 15 is
// masked away. The size stays the same and equal colours stay equal, so the runs and repeats of
// the picture survive and it can go back without --grow.
Picture swapped(const Picture& picture) {
    Picture out = picture;
    for (std::uint16_t& p : out.pixels)
        p = fixture::rgb15(p >> 10 & 31, p >> 5 & 31, p & 31);
    return out;
}

// The list is taken by value, so putting -q in front leaves the caller's arguments alone. Relative
// paths among them are resolved from `cwd`.
testing_support::ProgramResult run(std::vector<std::string> args, const std::string& cwd) {
    args.insert(args.begin(), "-q");
    return testing_support::run_zidura(args, cwd);
}

enum class Input { Folder, Iso, CueBinAudio, TrackFiles };

// The paths are relative to the test's root. For a cue sheet, `full` names the sheet while
// `full_data` names the data file written with it, since the patch describes the data and not the
// sheet.
struct Layout {
    std::string disc;      // the argument naming the disc
    std::string full;      // -o for the new archive or image
    std::string source;    // the file a patch is applied to
    std::string full_data; // the file of the new one that it gives
};

// Makes the disc of kind `input` in `root`: false (with the test skipped) without a mastering
// tool.
Layout make_input(const std::string& root, Input input) {
    // EXPECT is used because the ASSERT macros return without a value, which this function cannot
    // do. A failure here is recorded, but the caller goes on.
    EXPECT_TRUE(fixture::write_disc_folder(root + "/disc", 1, sample().archive));
    // Returns before any image is made, so this kind needs no mastering tool; the callers check
    // for one before asking for another kind. The patch is for the archive inside the folder.
    if (input == Input::Folder) return {"disc", "new.dez", "disc/ROZURE.DEZ", "new.dez"};
    EXPECT_TRUE(
        disc_images::make_iso(root + "/disc", root + "/disc.iso", disc_images::IsoNames::Plain));
    if (input == Input::Iso) return {"disc.iso", "new.iso", "disc.iso", "new.iso"};
    if (input == Input::CueBinAudio) {
        disc_images::RawLayout layout;
        layout.audio_sectors = 40;
        EXPECT_TRUE(disc_images::make_bin_cue(root + "/disc.iso", root + "/Disc (1).bin",
                                              root + "/Disc (1).cue", layout));
        return {"Disc (1).cue", "new.cue", "Disc (1).bin", "new.bin"};
    }
    EXPECT_TRUE(disc_images::make_track_files(root + "/disc.iso", root, "Game", root + "/Game.cue",
                                              disc_images::DataMode::Mode2Form1, 2));
    // With a file for each track, the patch is for the first track's file alone, and that is the
    // file compared.
    return {"Game.cue", "new.cue", "Game (Track 1).bin", "new (Track 1).bin"};
}

// `name` becomes part of the test's name, so it must be unique and hold just letters, digits and
// underscores. The extension of `patch` picks both the format written and the applier used below.
struct RunCase {
    const char* name;
    Input input;
    const char* patch; // the patch's name
};

class PatchRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(PatchRun, AppliedGivesWhatTheNewImageHas) {
    const RunCase& c = GetParam();
    const std::string root = testing_support::fresh_dir();
    if (c.input != Input::Folder && !disc_images::have_mastering_tool())
        GTEST_SKIP() << "no mastering tool";
    // The search is case-sensitive and whatever is neither VCDIFF nor .bps goes to the PPF
    // applier, which is how d1.PPF gets there. A new case with an upper-case .BPS or .XDELTA would
    // need this changed.
    const bool vcdiff = std::string(c.patch).find(".xdelta") != std::string::npos ||
                        std::string(c.patch).find(".vcdiff") != std::string::npos;
    if (vcdiff) {
        XDELTA3_OR_SKIP();
    }
    const Layout layout = make_input(root, c.input);
    ASSERT_EQ(run({"-o", "bmp", layout.disc}, root).status, 0);
    // Entries 0 and 2 are edited while 1 and 3 stay as extracted, so unchanged pictures lie
    // between and after the changed ones.
    write_file(root + "/bmp/" + name_of(0), end_to_end::bmp_of(swapped(sample().pictures[0])));
    write_file(root + "/bmp/" + name_of(2), end_to_end::bmp_of(swapped(sample().pictures[2])));

    // The complete new archive or image is written first, as the reference for both the messages
    // and the bytes of the patch run.
    const testing_support::ProgramResult full =
        run({"-r", "bmp", "-o", layout.full, layout.disc}, root);
    ASSERT_EQ(full.status, 0) << full.output;
    // Without this count, a run that ignored the edits could still pass, as an empty patch would
    // match an unchanged image.
    ASSERT_NE(full.output.find("completed! pictures replaced: 2,"), std::string::npos)
        << full.output;
    // The directory must exist before the listing is taken. The patch then lands inside it, and
    // the root's own listing has to come out the same; this relies on list_files not descending
    // into directories.
    fs::create_directories(root + "/patches");
    const std::vector<std::string> before = testing_support::list_files(root);
    // Kept for two uses: to show that the run left the source alone, and as the input of the BPS
    // and PPF appliers.
    const Bytes source_before = read_file(root + "/" + layout.source);

    const std::string patch = "patches/" + std::string(c.patch);
    const testing_support::ProgramResult made = run({"-r", "bmp", "-o", patch, layout.disc}, root);
    // The run tells the same lines as the one writing the new image.
    EXPECT_EQ(made.output, full.output);
    ASSERT_EQ(made.status, 0);
    EXPECT_EQ(testing_support::list_files(root), before) << "only the patch is written";
    EXPECT_EQ(testing_support::list_files(root + "/patches"),
              std::vector<std::string>{std::string(c.patch)});
    EXPECT_EQ(read_file(root + "/" + layout.source), source_before);

    const Bytes wanted = read_file(root + "/" + layout.full_data);
    Bytes target;
    if (vcdiff) {
        // The appliers return an empty string on success and otherwise the reason, which the
        // failed assertion prints. This one writes a file into the root, so it must come after the
        // listings are compared.
        ASSERT_EQ(
            patch_apply::xdelta3(root + "/" + layout.source, root + "/" + patch, root + "/applied"),
            "");
        target = read_file(root + "/applied");
    } else if (std::string(c.patch).find(".bps") != std::string::npos) {
        ASSERT_EQ(patch_apply::bps(source_before, read_file(root + "/" + patch), target), "");
    } else {
        ASSERT_EQ(patch_apply::ppf(source_before, read_file(root + "/" + patch), target), "");
    }
    EXPECT_TRUE(target == wanted) << "the patched file differs from " << layout.full_data;
    // Counts unlike bytes over the length both files share. With 4000 of them the patch may have
    // 4000 * 5 / 4 + 4096 = 9096 bytes, so one that carries much unchanged data fails even though
    // it applies correctly.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < wanted.size() && i < source_before.size(); ++i)
        differing += wanted[i] != source_before[i];
    EXPECT_LE(read_file(root + "/" + patch).size(), differing * 5 / 4 + 4096);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PatchRun,
    ::testing::Values(RunCase{"folder_xdelta", Input::Folder, "d1.xdelta"},
                      RunCase{"folder_bps", Input::Folder, "d1.bps"},
                      RunCase{"folder_ppf", Input::Folder, "d1.PPF"},
                      RunCase{"iso_vcdiff", Input::Iso, "d1.vcdiff"},
                      RunCase{"iso_ppf", Input::Iso, "d1.ppf"},
                      RunCase{"cue_audio_bps", Input::CueBinAudio, "d1.bps"},
                      RunCase{"cue_audio_xdelta", Input::CueBinAudio, "d1.xdelta"},
                      RunCase{"tracks_ppf", Input::TrackFiles, "d1.ppf"},
                      RunCase{"tracks_xdelta", Input::TrackFiles, "d1.xdelta"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// A grown archive: VCDIFF and BPS describe it; PPF cannot make a file longer and is refused
// with one line, leaving nothing.
TEST(PatchRunGrown, VcdiffAndBpsDescribeItPpfIsRefused) {
    const std::string root = testing_support::fresh_dir();
    ASSERT_TRUE(fixture::write_disc_folder(root + "/disc", 1, sample().archive));
    ASSERT_EQ(run({"-o", "bmp", "disc"}, root).status, 0);
    // The size in pixels equals that of the flat picture it replaces, so the growth comes from the
    // encoded data alone.
    const Picture noise =
        fixture::make_picture(PictureKind::Noise, 32, 32, 99); // needs more than its one sector
    write_file(root + "/bmp/" + name_of(kFlat), end_to_end::bmp_of(noise));

    const testing_support::ProgramResult refused =
        run({"-r", "bmp", "--grow", "-o", "g.ppf", "disc"}, root);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "patch kind cannot grow the archive![g.ppf]\n");
    EXPECT_FALSE(fs::exists(root + "/g.ppf"));

    ASSERT_EQ(run({"-r", "bmp", "--grow", "-o", "grown.dez", "disc"}, root).status, 0);
    const Bytes grown = read_file(root + "/grown.dez");
    // Makes sure the archive did grow; otherwise the checks below would say nothing about moved
    // entries.
    ASSERT_GT(grown.size(), sample().archive.size());
    ASSERT_EQ(run({"-r", "bmp", "--grow", "-o", "g.bps", "disc"}, root).status, 0);
    Bytes target;
    ASSERT_EQ(patch_apply::bps(sample().archive, read_file(root + "/g.bps"), target), "");
    EXPECT_TRUE(target == grown);
    // The moved entries are copied from where they lay: only the grown entry travels.
    EXPECT_LE(read_file(root + "/g.bps").size(), 3 * 2048 * 5 / 4 + 4096);

    // Stands after the PPF and BPS checks so that they still run where xdelta3 is absent.
    XDELTA3_OR_SKIP();
    ASSERT_EQ(run({"-r", "bmp", "--grow", "-o", "g.xdelta", "disc"}, root).status, 0);
    ASSERT_EQ(
        patch_apply::xdelta3(root + "/disc/ROZURE.DEZ", root + "/g.xdelta", root + "/applied"), "");
    EXPECT_TRUE(read_file(root + "/applied") == grown);
    EXPECT_LE(read_file(root + "/g.xdelta").size(), 3 * 2048 * 5 / 4 + 4096);
}

} // namespace

namespace {

struct FailureCase {
    const char* name;
    // Prepares `root` (the disc folder `disc`, its extraction `bmp` with entry 0 edited, and the
    // image disc.iso); returns the arguments after "-q".
    std::vector<std::string> (*prepare)(const std::string& root);
    // The whole expected output, line end included; it is compared for equality, so an extra line
    // fails the case.
    const char* message;
};

const FailureCase kFailures[] = {
    {"unwritable",
     [](const std::string&) {
         // Nothing creates the directory `missing`, so the patch file cannot be opened.
         return std::vector<std::string>{"-r", "bmp", "-o", "missing/p.bps", "disc"};
     },
     "file create errror.[missing/p.bps]\n"},
    {"inside_the_disc",
     [](const std::string&) {
         return std::vector<std::string>{"-r", "bmp", "-o", "disc/p.xdelta", "disc"};
     },
     "output inside the disc folder![disc/p.xdelta]\n"},
    {"the_image_itself",
     [](const std::string& root) {
         // A hard link gives the image a second name, so comparing paths would not show that the
         // output is the input. Writing through it would change disc.iso, which the test compares
         // afterwards.
         fs::create_hard_link(root + "/disc.iso", root + "/same.ppf");
         return std::vector<std::string>{"-r", "bmp", "-o", "same.ppf", "disc.iso"};
     },
     "output is the disc image![same.ppf]\n"},
    {"picture_does_not_fit",
     [](const std::string& root) {
         // No --grow is given, so the 2100 bytes have to go into 2048 and are 52 too many. Entry 0
         // is edited as well, yet the run must leave no partial patch.
         write_file(root + "/bmp/" + name_of(kFlat),
                    end_to_end::bmp_of(fixture::make_picture(PictureKind::Noise, 32, 32, 99)));
         return std::vector<std::string>{"-r", "bmp", "-o", "p.xdelta", "disc.iso"};
     },
     "picture does not fit![TAWNA003.BMP needs 2100 bytes, entry 003 has 2048]\n"},
};

class PatchRunFailure : public ::testing::TestWithParam<FailureCase> {};

// A failed run is its one line, and leaves no patch, no temporary file, the disc untouched.
TEST_P(PatchRunFailure, IsOneLineAndLeavesNothing) {
    const FailureCase& c = GetParam();
    const std::string root = testing_support::fresh_dir();
    // Needed for every case, even those that name the folder, because the image is always made and
    // compared.
    if (!disc_images::have_mastering_tool()) GTEST_SKIP() << "no mastering tool";
    make_input(root, Input::Iso);
    ASSERT_EQ(run({"-o", "bmp", "disc"}, root).status, 0);
    write_file(root + "/bmp/" + name_of(0), end_to_end::bmp_of(swapped(sample().pictures[0])));
    // Runs before the listings and the copy of the image are taken, so the files it adds, such as
    // the hard link, count as already there.
    const std::vector<std::string> arguments = c.prepare(root);
    const std::vector<std::string> before = testing_support::list_files(root);
    // Listed apart from the root so that a file left inside the disc folder is noticed too.
    const std::vector<std::string> disc_before = testing_support::list_files(root + "/disc");
    const Bytes iso = read_file(root + "/disc.iso");

    const testing_support::ProgramResult result = run(arguments, root);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, c.message);
    EXPECT_EQ(testing_support::list_files(root), before);
    EXPECT_EQ(testing_support::list_files(root + "/disc"), disc_before);
    EXPECT_TRUE(read_file(root + "/disc.iso") == iso);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchRunFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
