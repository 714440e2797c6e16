// PIC files on disk: creation, the messages when a file cannot be created or written, and
// whole discs converted by the real program, every PIC file read back and compared with the
// BMP file of the same picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "driver/messages.h"
#include "fixture/fixture.h"
#include "pictures/pic.h"
#include "run/picture_output.h"
#include "support/pic_reader.h"
#include "support/run_program.h"

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#endif

namespace zidura {
namespace {

namespace fs = std::filesystem;
using pic_test::PicDecoded;
using pic_test::read_pic;
using testing_support::fresh_dir;
using testing_support::list_files;
using testing_support::read_file;

// A run's state writing real files into `dir`, holding a noisy 64 x 64 picture, written as the
// walk writes it without output workers.
struct FileState {
    explicit FileState(const std::string& dir, int disc_number = 1)
        : state(std::make_unique<ConverterState>()) {
        output_dir = dir;
        image.assign(kImageBufferSize, 0);
        state->image = image.data();
        state->format = OutputFormat::Pic;
        state->disc_number = disc_number;
        state->output_dir = output_dir.c_str();
        state->width = 64;
        state->height = 64;
        for (int i = 0; i < 64 * 64; ++i) {
            image[2 * i] = static_cast<std::uint8_t>((i * 37) >> 8 & 0x7F);
            image[2 * i + 1] = static_cast<std::uint8_t>(i * 37 & 0xFF);
        }
        console_init(state->console, true);
        messages_attach(*state);
        outputs_start(*state, 0);
    }
    ~FileState() { outputs_stop(*state); }
    std::unique_ptr<ConverterState> state;
    std::vector<std::uint8_t> image;
    std::string output_dir;
};

const std::vector<std::uint8_t> kOlderFile = {'o', 'l', 'd'};

TEST(PicFile, ReplacesAFileOfTheSameName) {
    const std::string dir = fresh_dir();
    testing_support::write_file(dir + "/TAWNA007.PIC", kOlderFile);
    FileState f(dir);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(output_picture(*f.state, 7));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(list_files(dir), std::vector<std::string>{"TAWNA007.PIC"});
    PicDecoded decoded;
    ASSERT_EQ(read_pic(read_file(dir + "/TAWNA007.PIC"), decoded), "");
    EXPECT_EQ(decoded.width, 64);
    EXPECT_EQ(decoded.pixels[100], 100 * 37 & 0x7FFF);
}

TEST(PicFile, CannotBeCreated) {
    const std::string dir = fresh_dir() + "/missing";
    FileState f(dir, 2);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(output_picture(*f.state, 0x2A));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "file create errror.[" + dir + "/TAWNB02A.PIC]\n");
    EXPECT_FALSE(fs::exists(dir));
    // The picture is in the PIC colour layout all the same, with no flag set.
    for (int i = 0; i < 64 * 64; ++i) {
        const unsigned pixel = static_cast<unsigned>(i * 37) & 0x7FFF;
        const unsigned blue = pixel >> 10 & 31, green = pixel >> 5 & 31, red = pixel & 31;
        ASSERT_EQ(f.image[2 * i] << 8 | f.image[2 * i + 1], green << 11 | red << 6 | blue << 1)
            << "pixel " << i;
    }
}

#if !defined(_WIN32)
// Writes a picture of about 10 KB under a file size limit of 2000 bytes, which leaves room for
// the captured console output; the exit status tells whether the writer failed as it should.
int write_past_size_limit(const std::string& dir) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{2000, 2000};
    setrlimit(RLIMIT_FSIZE, &limit);
    FileState f(dir);
    testing::internal::CaptureStdout();
    const bool written = output_picture(*f.state, 0);
    const std::string said = testing::internal::GetCapturedStdout();
    const bool ok = !written && said == "file write error.[" + dir + "/TAWNA000.PIC]\n" &&
                    list_files(dir) == std::vector<std::string>{"TAWNA000.PIC"} &&
                    read_file(dir + "/TAWNA000.PIC") == kOlderFile;
    return ok ? 0 : 1;
}

TEST(PicFileDeathTest, WriteFailureKeepsTheOlderFile) {
    const std::string dir = fresh_dir();
    testing_support::write_file(dir + "/TAWNA000.PIC", kOlderFile);
    // In a child process, so that the limit stays there.
    EXPECT_EXIT(std::exit(write_past_size_limit(dir)), testing::ExitedWithCode(0), "");
}
#endif

// ---- Whole discs through the program ------------------------------------------------------

// The pixels of a 24-bit BMP file, row 0 at the top, as 15-bit colours.
bool read_bmp(const std::vector<std::uint8_t>& file, int& width, int& height,
              std::vector<std::uint16_t>& pixels) {
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return false;
    auto le32 = [&](std::size_t at) {
        return static_cast<std::int32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                         static_cast<std::uint32_t>(file[at + 3]) << 24);
    };
    width = le32(18);
    height = le32(22);
    const std::size_t row_size = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
    if (file.size() != 54 + row_size * height) return false;
    pixels.assign(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = file.data() + 54 + row_size * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* bgr = row + 3 * x;
            pixels[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint16_t>((bgr[0] >> 3) << 10 | (bgr[1] >> 3) << 5 | bgr[2] >> 3);
        }
    }
    return true;
}

struct DiscCase {
    int disc_number;
    fixture::DiscPlan plan;
};

TEST(PicProgram, EveryPicFileShowsWhatItsBmpFileShows) {
    const DiscCase discs[] = {
        {1, fixture::plan_sample_disc(11)},
        {3, fixture::plan_mixed_disc(14, 12)},
    };
    const char letters[] = "?ABCD";
    for (const DiscCase& d : discs) {
        std::string suffix = "_disc";
        suffix += std::to_string(d.disc_number);
        const std::string root = fresh_dir(suffix);
        std::vector<std::uint8_t> archive;
        ASSERT_TRUE(fixture::build_archive(d.plan, archive));
        ASSERT_TRUE(fixture::write_disc_folder(root + "/disc", d.disc_number, archive));
        ASSERT_EQ(testing_support::run_zidura({"-q", "-o", "bmp", "disc", "b"}, root).status, 0);
        ASSERT_EQ(testing_support::run_zidura({"-q", "-o", "pic", "disc", "p"}, root).status, 0);

        // The pictures the disc holds, by the name each should be written under.
        std::vector<std::string> pic_names, bmp_names;
        std::uint32_t entry = 0;
        for (const fixture::DiscStep& step : d.plan.steps) {
            if (step.what != fixture::StepKind::Entry) continue;
            const fixture::Picture picture = fixture::step_picture(step);
            char stem[16];
            std::snprintf(stem, sizeof stem, "TAWN%c%03X", letters[d.disc_number], entry++);
            if (picture.width * picture.height < 512) continue;
            pic_names.push_back(std::string(stem) + ".PIC");
            bmp_names.push_back(std::string(stem) + ".BMP");

            PicDecoded decoded;
            ASSERT_EQ(read_pic(read_file(root + "/pic/" + pic_names.back()), decoded), "") << stem;
            int width = 0, height = 0;
            std::vector<std::uint16_t> bmp;
            ASSERT_TRUE(read_bmp(read_file(root + "/bmp/" + bmp_names.back()), width, height, bmp))
                << stem;
            EXPECT_EQ(decoded.width, width) << stem;
            EXPECT_EQ(decoded.height, height) << stem;
            EXPECT_EQ(decoded.pixels, bmp) << stem;
            EXPECT_EQ(decoded.pixels, picture.pixels) << stem;
        }
        ASSERT_FALSE(pic_names.empty());
        EXPECT_EQ(list_files(root + "/pic"), pic_names);
        EXPECT_EQ(list_files(root + "/bmp"), bmp_names);
    }
}

} // namespace
} // namespace zidura
