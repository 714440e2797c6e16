// Output workers: a walk that hands its pictures to workers leaves exactly what a walk writing
// each file itself leaves, console bytes included, in every format, with stale pixels carried
// from one picture to the next, when a file fails part-way through the disc, and when one slow
// picture holds back the settling of many quick ones behind it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixture/fixture.h"
#include "run/picture_output.h"
#include "run/walk.h"
#include "support/memory_walk.h"
#include "support/run_program.h"

namespace zidura {
namespace {

using testing_support::fresh_dir;

using FolderRun = testing_support::FolderWalk;

// Walks `archive` in this process with `workers` output workers, writing into `dir`.
FolderRun walk_into(const std::vector<std::uint8_t>& archive, OutputFormat format, unsigned workers,
                    const std::string& dir) {
    testing_support::WalkOptions options;
    options.format = format;
    FolderRun run = testing_support::walk_into_folder(archive, dir, workers, options);
    // Messages name the folder; runs into different folders are compared without it.
    for (std::size_t at; (at = run.console.find(dir)) != std::string::npos;)
        run.console.replace(at, dir.size(), "OUT");
    return run;
}

std::vector<std::uint8_t> picture_entry(fixture::PictureKind kind, int width, int height,
                                        std::uint64_t seed) {
    return fixture::make_picture_entry(fixture::make_picture(kind, width, height, seed),
                                       fixture::EntryKind::Direct,
                                       static_cast<std::uint8_t>(seed * 37));
}

// A noise picture whose token stream stops after `decoded` pixels: the rest of the file shows
// what the pictures before it left in the image buffer.
std::vector<std::uint8_t> cut_entry(int width, int height, int decoded, std::uint64_t seed) {
    const fixture::Picture picture =
        fixture::make_picture(fixture::PictureKind::Noise, width, height, seed);
    std::vector<std::uint8_t> tokens = fixture::encode_tokens(picture);
    tokens.resize(2 * static_cast<std::size_t>(decoded)); // noise is all two-byte literals
    return fixture::make_entry(fixture::EntryKind::Prefixed, 0x5A,
                               fixture::make_image_block(static_cast<std::int16_t>(width),
                                                         static_cast<std::int16_t>(height),
                                                         tokens));
}

// Quick pictures, slow ones (a large grainy picture takes the PIC writer some milliseconds,
// while the small ones after it take microseconds, more of them than may wait to be put in place),
// cut pictures after both, filler and zero sectors.
std::vector<std::uint8_t> mixed_archive() {
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    std::uint64_t seed = 1;
    for (int round = 0; round < 3; ++round) {
        fixture::add_entry(builder, picture_entry(fixture::PictureKind::Grain, 640, 480, seed++));
        fixture::add_entry(builder, cut_entry(128, 96, 4000, seed++));
        for (int i = 0; i < 40; ++i) {
            const auto kind = static_cast<fixture::PictureKind>(i % fixture::kPictureKindCount);
            fixture::add_entry(builder, picture_entry(kind, 32 + i % 5, 16 + i % 3, seed++));
        }
        fixture::add_filler(builder, 3, seed++);
        fixture::add_entry(builder, picture_entry(fixture::PictureKind::Scene, 320, 240, seed++));
        fixture::add_entry(builder, cut_entry(200, 150, 600, seed++));
        fixture::add_zero_sectors(builder, 4);
        fixture::add_entry(builder, picture_entry(fixture::PictureKind::Noise, 20, 32, seed++));
    }
    return builder.bytes;
}

// An entry the walk decodes at length and then refuses, for a copy from before the picture: it
// keeps the main thread busy without handing anything to a worker.
std::vector<std::uint8_t> refused_entry(std::uint64_t seed) {
    std::vector<std::uint8_t> tokens;
    for (int i = 0; i < 60000; ++i) {
        tokens.push_back(static_cast<std::uint8_t>(0x80 | ((seed + i) & 0x7F)));
        tokens.push_back(static_cast<std::uint8_t>(i));
    }
    // Five pixels from 15 rows of 20,000 up: before the picture's first pixel.
    tokens.push_back(5);
    tokens.push_back(0x01);
    // A prefixed entry: the kind test of a direct one would not take so wide a picture.
    return fixture::make_entry(fixture::EntryKind::Prefixed, 0x21,
                               fixture::make_image_block(20000, 15, tokens));
}

// A picture of noise whose last row is made by copy runs of `tokens_b1` (their horizontal and
// vertical offsets): 0x00 copies each pixel onto itself, which keeps what
// the buffer held there, 0x30 reads three pixels ahead, where nothing of this picture is yet.
std::vector<std::uint8_t> borrowing_entry(int width, int height, std::uint8_t tokens_b1,
                                          std::uint64_t seed) {
    const fixture::Picture picture =
        fixture::make_picture(fixture::PictureKind::Noise, width, height, seed);
    std::vector<std::uint8_t> tokens = fixture::encode_tokens(picture);
    tokens.resize(2 * static_cast<std::size_t>(width) * (height - 1));
    for (int x = 0; x < width; x += 100) { // runs of 100 pixels (at most 127) over the row
        tokens.push_back(100);
        tokens.push_back(tokens_b1);
    }
    return fixture::make_entry(fixture::EntryKind::Prefixed, 0x3C,
                               fixture::make_image_block(static_cast<std::int16_t>(width),
                                                         static_cast<std::int16_t>(height),
                                                         tokens));
}

// Pictures each smaller than the last, then ones that read or keep pixels left by those, a
// picture too small for a file (whose pixels the next ones still find), cut ones, and a large
// one again.
std::vector<std::uint8_t> stale_pixels_archive() {
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    std::uint64_t seed = 900;
    for (int round = 0; round < 2; ++round) {
        fixture::add_entry(builder, picture_entry(fixture::PictureKind::Grain, 640, 480, seed++));
        for (int width = 400; width >= 40; width -= 60)
            fixture::add_entry(builder,
                               picture_entry(fixture::PictureKind::Scene, width, 100, seed++));
        fixture::add_entry(builder, cut_entry(400, 120, 2000, seed++)); // shows what each left
        fixture::add_entry(builder, borrowing_entry(500, 90, 0x00, seed++));
        fixture::add_entry(builder, borrowing_entry(200, 60, 0x30, seed++));
        fixture::add_entry(builder, cut_entry(20, 20, 300, seed++)); // no file: too small
        fixture::add_entry(builder, cut_entry(300, 200, 1000, seed++));
        fixture::add_entry(builder, picture_entry(fixture::PictureKind::Shapes, 64, 48, seed++));
        fixture::add_entry(builder, cut_entry(640, 480, 9000, seed++));
    }
    return builder.bytes;
}

struct FormatCase {
    const char* name;
    OutputFormat format;
};

const FormatCase kFormats[] = {
    {"bmp", OutputFormat::Bmp},
    {"pic", OutputFormat::Pic},
    {"png", OutputFormat::Png},
};

// Every format's run of `archive` with one worker, `some_workers` and the most leaves exactly the
// console, names and files of the walk alone, which writes `files` files.
void expect_workers_leave_what_the_walk_leaves(const std::vector<std::uint8_t>& archive,
                                               std::size_t files, unsigned some_workers) {
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        const FolderRun alone =
            walk_into(archive, f.format, 0, fresh_dir(std::string("_") + f.name));
        ASSERT_TRUE(alone.ok);
        ASSERT_EQ(alone.names.size(), files);
        for (unsigned workers : {1u, some_workers, output_worker_limit()}) {
            SCOPED_TRACE(workers);
            const FolderRun run = walk_into(archive, f.format, workers,
                                            fresh_dir(std::string("_") + f.name + "_workers"));
            ASSERT_TRUE(run.had_workers);
            EXPECT_TRUE(run.ok);
            EXPECT_EQ(run.console, alone.console);
            EXPECT_EQ(run.names, alone.names);
            EXPECT_TRUE(run.files == alone.files);
        }
    }
}

TEST(OutputWorkers, LeaveExactlyWhatTheWalkAloneLeaves) {
    expect_workers_leave_what_the_walk_leaves(mixed_archive(), 3u * 45u, 3);
}

TEST(OutputWorkers, LaterPicturesFindWhatEarlierOnesLeft) {
    expect_workers_leave_what_the_walk_leaves(stale_pixels_archive(), 2u * 14u, 2);
}

TEST(OutputWorkers, AFailedFileEndsTheRunWhereTheWalkAloneWouldStop) {
    const std::vector<std::uint8_t> archive = mixed_archive();
    // A folder under the name of a picture that follows a slow one: the pictures after it are
    // with the workers, or already written, when its failure is seen.
    struct Case {
        const char* taken;
        OutputFormat format;
    };
    const Case cases[] = {
        {"TAWNA001.BMP", OutputFormat::Bmp}, {"TAWNA02E.BMP", OutputFormat::Bmp},
        {"TAWNA001.PIC", OutputFormat::Pic}, {"TAWNA02E.PIC", OutputFormat::Pic},
        {"TAWNA050.PIC", OutputFormat::Pic}, {"TAWNA001.PNG", OutputFormat::Png},
        {"TAWNA02E.PNG", OutputFormat::Png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken);
        std::vector<FolderRun> runs;
        for (unsigned workers : {0u, output_worker_limit()}) {
            const std::string dir = fresh_dir(workers == 0 ? "_alone" : "_workers");
            ASSERT_TRUE(std::filesystem::create_directory(dir + "/" + c.taken));
            runs.push_back(walk_into(archive, c.format, workers, dir));
        }
        EXPECT_FALSE(runs[0].ok);
        EXPECT_FALSE(runs[1].ok);
        EXPECT_NE(runs[0].console.find("file create errror.["), std::string::npos);
        EXPECT_EQ(runs[1].console, runs[0].console);
        EXPECT_EQ(runs[1].names, runs[0].names);
        EXPECT_TRUE(runs[1].files == runs[0].files);
    }
}

TEST(OutputWorkers, DoNotWaitForOneAnotherWhenEveryFileIsWaiting) {
    // A slow picture, then as many quick ones as may wait behind it, then a long stretch the
    // walk spends decoding entries it refuses: by the next picture every worker has finished
    // and every file waits to be put in place, none of them with a worker.
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    std::uint64_t seed = 500;
    for (int round = 0; round < 3; ++round) {
        fixture::add_entry(builder,
                           picture_entry(fixture::PictureKind::Dithered, 640, 480, seed++));
        for (unsigned i = 0; i + 1 < kMaxWaitingFiles; ++i)
            fixture::add_entry(builder,
                               picture_entry(fixture::PictureKind::Shapes, 32, 16, seed++));
        for (int i = 0; i < 40; ++i)
            fixture::add_entry(builder, refused_entry(seed++));
        fixture::add_entry(builder, picture_entry(fixture::PictureKind::Text, 64, 64, seed++));
    }
    const std::vector<std::uint8_t> archive = builder.bytes;
    const FolderRun alone = walk_into(archive, OutputFormat::Pic, 0, fresh_dir("_alone"));
    ASSERT_TRUE(alone.ok);
    ASSERT_EQ(alone.names.size(), 3u * (kMaxWaitingFiles + 1));
    // A walk that waits for a worker with nothing to do never ends: the alarm ends the test.
    alarm(60);
    const FolderRun run = walk_into(archive, OutputFormat::Pic, 3, fresh_dir("_workers"));
    alarm(0);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.console, alone.console);
    EXPECT_TRUE(run.files == alone.files);
}

} // namespace
} // namespace zidura
