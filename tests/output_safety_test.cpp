// No damaged file ever stands under a picture's name: a full disk, an output folder that takes
// no files, or a run killed while it writes leaves the earlier file of that name as it was and
// no temporary file behind.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/archive_layout.h"
#include "support/end_to_end.h"

namespace {

using archive_layout::Bytes;
using fixture::Picture;
using fixture::PictureKind;

const Bytes kEarlierFile = {'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i',
                            'e', 'r', ' ', 'f', 'i', 'l', 'e'};

// A small picture, then one whose file (90,054 bytes) is larger than a pipe holds.
struct TwoPictures {
    Picture small = fixture::make_picture(PictureKind::Shapes, 37, 23, 31);
    Picture large = fixture::make_picture(PictureKind::Gradient, 200, 150, 32);
    Bytes archive;
    std::string console; // the progress lines of both entries
};

const TwoPictures& two_pictures() {
    static const TwoPictures t = [] {
        TwoPictures t;
        Bytes small = fixture::make_picture_entry(t.small, fixture::EntryKind::Direct, 0x11);
        Bytes large = fixture::make_picture_entry(t.large, fixture::EntryKind::Prefixed, 0x22);
        t.archive = archive_layout::layout({small, large});
        const unsigned unit = static_cast<unsigned>(t.archive.size() / 100);
        t.console =
            end_to_end::progress(2048 / unit, 0) +
            end_to_end::progress(
                static_cast<unsigned>((2048 + (small.size() + 2047) / 2048 * 2048) / unit), 1);
        return t;
    }();
    return t;
}

// A disc folder and an empty output folder beside it.
std::string prepare(const std::string& name) {
    std::string root = end_to_end::fresh_folder(name);
    EXPECT_TRUE(fixture::write_disc_folder(root + "/disc", 1, two_pictures().archive));
    std::filesystem::create_directories(root + "/out");
    return root;
}

TEST(OutputSafety, FullDiskKeepsTheEarlierFileAndEndsTheRun) {
    std::string root = prepare("full_disk");
    std::string out = root + "/out";
    end_to_end::write_bytes(out + "/TAWNA001.BMP", kEarlierFile);

    // Room for the small picture's file (2,630 bytes) but not the large one's.
    end_to_end::RunOptions options;
    options.file_size_limit = 65536;
    end_to_end::Outcome outcome = end_to_end::run(out, {root + "/disc"}, options);

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.console, two_pictures().console + "file write error.[TAWNA001.BMP]\n");
    EXPECT_EQ(end_to_end::list_folder(out),
              (std::vector<std::string>{"TAWNA000.BMP", "TAWNA001.BMP"}));
    EXPECT_TRUE(end_to_end::read_bytes(out + "/TAWNA000.BMP") ==
                end_to_end::bmp_of(two_pictures().small));
    EXPECT_TRUE(end_to_end::read_bytes(out + "/TAWNA001.BMP") == kEarlierFile);
}

struct CreateCase {
    const char* name;
    bool needs_permissions; // root writes regardless of permissions: skipped as root
    void (*spoil)(const std::string& out);
    bool remove_folder;
    std::vector<std::string> left; // what the output folder holds afterwards
};

const CreateCase kCreateCases[] = {
    {"name_taken_by_folder",
     false,
     [](const std::string& out) { std::filesystem::create_directory(out + "/TAWNA000.BMP"); },
     false,
     {"TAWNA000.BMP"}},
    // Gone from under the program: no file can be created there, not even by root.
    {"folder_removed", false, [](const std::string&) {}, true, {}},
    {"folder_read_only", true, [](const std::string& out) { chmod(out.c_str(), 0555); }, false, {}},
    {"earlier_file_read_only",
     true,
     [](const std::string& out) {
         end_to_end::write_bytes(out + "/TAWNA000.BMP", kEarlierFile);
         chmod((out + "/TAWNA000.BMP").c_str(), 0444);
     },
     false,
     {"TAWNA000.BMP"}},
};

class CreateFailure : public testing::TestWithParam<CreateCase> {};

TEST_P(CreateFailure, IsReportedBeforeAnyByteIsWritten) {
    const CreateCase& c = GetParam();
    if (c.needs_permissions && geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
    std::string root = prepare(std::string("create_") + c.name);
    std::string out = root + "/out";
    c.spoil(out);
    end_to_end::RunOptions options;
    options.remove_folder = c.remove_folder;

    end_to_end::Outcome outcome = end_to_end::run(out, {root + "/disc"}, options);

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(
        outcome.console,
        end_to_end::progress(2048 / static_cast<unsigned>(two_pictures().archive.size() / 100), 0) +
            "file create errror.[TAWNA000.BMP]\n");
    if (c.remove_folder) return;
    chmod(out.c_str(), 0755);
    EXPECT_EQ(end_to_end::list_folder(out), c.left);
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateFailure, testing::ValuesIn(kCreateCases),
                         [](const testing::TestParamInfo<CreateCase>& info) {
                             return std::string(info.param.name);
                         });

class Interrupted : public testing::TestWithParam<int> {};

// The large picture's temporary file is a pipe that the test reads only two bytes from, so the
// program is certainly in the middle of writing that picture when the signal comes.
TEST_P(Interrupted, RemovesTheTemporaryFileAndKeepsTheEarlierOne) {
    const int signal_number = GetParam();
    std::string root = prepare("signal_" + std::to_string(signal_number));
    std::string out = root + "/out";
    end_to_end::write_bytes(out + "/TAWNA001.BMP", kEarlierFile);
    std::string temp = out + "/TAWNA001.BMP.tmp";
    ASSERT_EQ(mkfifo(temp.c_str(), 0644), 0);
    int reader = open(temp.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    end_to_end::Running running = end_to_end::start(out, {root + "/disc"});
    pollfd ready{reader, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 60'000), 1) << "the program never wrote the large picture";
    char first[2] = {};
    ASSERT_EQ(read(reader, first, 2), 2);
    EXPECT_EQ(std::string(first, 2), "BM");
    // The small picture may be written beside the large one; the signal comes once it is in
    // place, as it would be after the large one stalled in a program that writes one at a time.
    for (int waited = 0; waited < 6000 && access((out + "/TAWNA000.BMP").c_str(), F_OK) != 0;
         ++waited)
        usleep(10'000);
    kill(running.pid, signal_number);
    end_to_end::Outcome outcome = end_to_end::finish(running);
    close(reader);

    EXPECT_EQ(outcome.status, 128 + signal_number);
    EXPECT_EQ(end_to_end::list_folder(out),
              (std::vector<std::string>{"TAWNA000.BMP", "TAWNA001.BMP"}));
    EXPECT_TRUE(end_to_end::read_bytes(out + "/TAWNA000.BMP") ==
                end_to_end::bmp_of(two_pictures().small));
    EXPECT_TRUE(end_to_end::read_bytes(out + "/TAWNA001.BMP") == kEarlierFile);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "sigint" : "sigterm");
                         });

} // namespace
