// An archive larger than 4 GiB is walked to its end: offsets, the archive size and the percent
// of the progress line are 64-bit all the way. The archive is a sparse file, so it costs a few
// kilobytes of disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/archive_layout.h"
#include "support/end_to_end.h"
#include "support/run_program.h"

namespace {

using archive_layout::Bytes;
using fixture::Picture;
using fixture::PictureKind;

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;

struct Placed {
    std::uint64_t offset;
    Picture picture;
    Bytes entry;
};

TEST(LargeArchive, IsWalkedPastFourGiB) {
    // Pictures at the start, in the last sector below 4 GiB, at 4 GiB and beyond it; the
    // sectors between them are holes, read as zeros: candidates of neither kind.
    std::vector<Placed> placed;
    const std::uint64_t offsets[] = {2048, kFourGiB - 2048, kFourGiB, kFourGiB + 10 * 2048};
    for (std::size_t i = 0; i < std::size(offsets); ++i) {
        Picture p = fixture::make_picture(static_cast<PictureKind>(i), 24 + static_cast<int>(i), 30,
                                          40 + i);
        Bytes entry = fixture::make_picture_entry(
            p, i % 2 ? fixture::EntryKind::Prefixed : fixture::EntryKind::Direct,
            static_cast<std::uint8_t>(0x61 + i));
        ASSERT_LE(entry.size(), 2048u);
        placed.push_back({offsets[i], p, entry});
    }
    const std::uint64_t size = placed.back().offset + 2048;

    std::string root = end_to_end::fresh_folder("large");
    std::string disc = root + "/disc";
    ASSERT_TRUE(fixture::write_disc_marker(disc, 1));
    std::string path = fixture::archive_path(disc);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    Bytes banner = archive_layout::layout({});
    bool written = pwrite(fd, banner.data(), banner.size(), 0) == ssize_t(banner.size());
    for (const Placed& p : placed)
        written = written && pwrite(fd, p.entry.data(), p.entry.size(), off_t(p.offset)) ==
                                 ssize_t(p.entry.size());
    written = written && ftruncate(fd, off_t(size)) == 0;
    struct stat info {};
    fstat(fd, &info);
    close(fd);
    ASSERT_TRUE(written);
    if (std::uint64_t(info.st_blocks) * 512 > (64u << 20))
        GTEST_SKIP() << "this file system does not keep holes in files";

    std::string out = root + "/out";
    std::filesystem::create_directories(out);
    end_to_end::RunOptions options;
    options.give_up_seconds = 900;
    end_to_end::Outcome outcome = end_to_end::run(out, {disc}, options);
    std::filesystem::remove(path);

    // A progress line for every sector: each picture's and each hole's.
    const std::uint64_t unit = size / 100;
    std::string expected;
    std::size_t next = 0;
    for (std::uint64_t at = 2048; at + 36 <= size; at += 2048) {
        expected += end_to_end::progress(unsigned(at / unit), unsigned(next));
        if (next < placed.size() && placed[next].offset == at) ++next;
    }
    ASSERT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.console.size(), expected.size() + 11);
    EXPECT_TRUE(outcome.console == expected + "completed!\n");
    // The last picture's line: 4 GiB + 20,480 of 4 GiB + 22,528 bytes.
    EXPECT_EQ(outcome.console.substr(outcome.console.size() - 11 - 10, 10), " 99%(  3)\r");

    std::vector<std::string> names;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        std::string name = "TAWNA00" + std::to_string(i) + ".BMP";
        names.push_back(name);
        EXPECT_TRUE(testing_support::read_file(out + "/" + name) ==
                    end_to_end::bmp_of(placed[i].picture))
            << name;
    }
    EXPECT_EQ(end_to_end::list_folder(out), names);
}

} // namespace
