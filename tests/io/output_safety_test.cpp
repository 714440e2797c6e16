// No damaged file ever stands under a picture's name: a full disk, an output folder that takes
// no files, or a run killed while it writes leaves the earlier file of that name as it was and
// no temporary file behind; and nothing planted in the folder is ever written through.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "support/archive_layout.h"
#include "support/end_to_end.h"
#include "support/run_program.h"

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
    testing_support::write_file(out + "/TAWNA001.BMP", kEarlierFile);

    // Room for the small picture's file (2,630 bytes) but not the large one's.
    end_to_end::RunOptions options;
    options.file_size_limit = 65536;
    end_to_end::Outcome outcome = end_to_end::run(out, {root + "/disc"}, options);

    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.console, two_pictures().console + "file write error.[TAWNA001.BMP]\n");
    EXPECT_EQ(end_to_end::list_folder(out),
              (std::vector<std::string>{"TAWNA000.BMP", "TAWNA001.BMP"}));
    EXPECT_TRUE(testing_support::read_file(out + "/TAWNA000.BMP") ==
                end_to_end::bmp_of(two_pictures().small));
    EXPECT_TRUE(testing_support::read_file(out + "/TAWNA001.BMP") == kEarlierFile);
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
         testing_support::write_file(out + "/TAWNA000.BMP", kEarlierFile);
         chmod((out + "/TAWNA000.BMP").c_str(), 0444);
     },
     false,
     {"TAWNA000.BMP"}},
};

class CreateFailure : public testing::TestWithParam<CreateCase> {};

TEST_P(CreateFailure, IsReportedAndLeavesNoFile) {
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

// What a test plants in the output folder before the run, under a name the program may pick.
enum class Planted {
    LinkToOutside, // a symlink to a file of the user's outside the folder
    LinkToNowhere, // a symlink to a name where nothing is
    File,          // a regular file
    Pipe,          // a named pipe: opening it to write would wait for a reader forever
};

struct PlantCase {
    const char* name;
    std::vector<std::pair<std::string, Planted>> planted;
};

const PlantCase kPlantCases[] = {
    {"link_at_temporary_name", {{"TAWNA000.BMP.tmp", Planted::LinkToOutside}}},
    {"dangling_link_at_temporary_name", {{"TAWNA000.BMP.tmp", Planted::LinkToNowhere}}},
    {"link_at_final_name", {{"TAWNA000.BMP", Planted::LinkToOutside}}},
    {"dangling_link_at_final_name", {{"TAWNA001.BMP", Planted::LinkToNowhere}}},
    {"file_at_temporary_name", {{"TAWNA000.BMP.tmp", Planted::File}}},
    {"pipe_at_temporary_name", {{"TAWNA001.BMP.tmp", Planted::Pipe}}},
    {"two_temporary_names_taken",
     {{"TAWNA001.BMP.tmp", Planted::File}, {"TAWNA001.BMP.1.tmp", Planted::LinkToOutside}}},
    // The final name in use: the file goes there by way of a temporary name, the next free one.
    {"final_and_temporary_names_taken",
     {{"TAWNA001.BMP", Planted::File},
      {"TAWNA001.BMP.tmp", Planted::LinkToOutside},
      {"TAWNA001.BMP.1.tmp", Planted::Pipe}}},
};

bool is_temporary_name(const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

class PlantedName : public testing::TestWithParam<PlantCase> {};

// A folder others can write to may hold anything under the names the program uses: it never
// writes through what is there, and a link at a final name is replaced by the file itself.
TEST_P(PlantedName, IsNeverWrittenThrough) {
    const PlantCase& c = GetParam();
    std::string root = prepare(std::string("planted_") + c.name);
    std::string out = root + "/out";
    std::vector<std::string> targets; // what each link points to, outside the folder
    std::vector<std::string> expected_names = {"TAWNA000.BMP", "TAWNA001.BMP"};
    for (std::size_t i = 0; i < c.planted.size(); ++i) {
        const auto& [name, kind] = c.planted[i];
        std::string at = out + "/" + name;
        std::string target = root + "/user_file_" + std::to_string(i);
        targets.push_back(target);
        switch (kind) {
        case Planted::LinkToOutside:
            testing_support::write_file(target, kEarlierFile);
            ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
            break;
        case Planted::LinkToNowhere:
            ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
            break;
        case Planted::File:
            testing_support::write_file(at, kEarlierFile);
            break;
        case Planted::Pipe:
            ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
            break;
        }
        if (is_temporary_name(name)) expected_names.push_back(name);
    }
    std::sort(expected_names.begin(), expected_names.end());

    end_to_end::Outcome outcome = end_to_end::run(out, {root + "/disc"});

    EXPECT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.console, two_pictures().console + "completed!\n");
    EXPECT_EQ(end_to_end::list_folder(out), expected_names);
    for (const char* name : {"TAWNA000.BMP", "TAWNA001.BMP"}) {
        struct stat info {};
        ASSERT_EQ(lstat((out + "/" + name).c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << name << " is not the file itself";
    }
    EXPECT_TRUE(testing_support::read_file(out + "/TAWNA000.BMP") ==
                end_to_end::bmp_of(two_pictures().small));
    EXPECT_TRUE(testing_support::read_file(out + "/TAWNA001.BMP") ==
                end_to_end::bmp_of(two_pictures().large));
    for (std::size_t i = 0; i < c.planted.size(); ++i) {
        const auto& [name, kind] = c.planted[i];
        const std::string at = out + "/" + name;
        const bool link = kind == Planted::LinkToOutside || kind == Planted::LinkToNowhere;
        struct stat info {};
        if (kind == Planted::LinkToOutside) {
            EXPECT_TRUE(testing_support::read_file(targets[i]) == kEarlierFile) << name;
        }
        if (kind == Planted::LinkToNowhere) {
            EXPECT_NE(lstat(targets[i].c_str(), &info), 0) << name << ": its target was made";
        }
        if (!is_temporary_name(name)) continue; // a final name: checked above
        ASSERT_EQ(lstat(at.c_str(), &info), 0) << name;
        if (link) {
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
            EXPECT_EQ(std::filesystem::read_symlink(at).string(), targets[i]) << name;
        } else if (kind == Planted::File) {
            EXPECT_TRUE(testing_support::read_file(at) == kEarlierFile) << name;
        } else {
            EXPECT_TRUE(S_ISFIFO(info.st_mode)) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedName, testing::ValuesIn(kPlantCases),
                         [](const testing::TestParamInfo<PlantCase>& info) {
                             return std::string(info.param.name);
                         });

// Large pictures, enough of them that the run spends most of its time with a temporary file
// in the folder.
struct ManyPictures {
    std::vector<Picture> pictures;
    Bytes archive;
};

constexpr int kManyPictures = 24;

const ManyPictures& many_pictures() {
    static const ManyPictures m = [] {
        ManyPictures m;
        std::vector<Bytes> entries;
        for (int i = 0; i < kManyPictures; ++i) {
            m.pictures.push_back(fixture::make_picture(PictureKind::Shapes, 640, 480, 100 + i));
            entries.push_back(
                fixture::make_picture_entry(m.pictures.back(), fixture::EntryKind::Direct, 0x33));
        }
        m.archive = archive_layout::layout(entries);
        return m;
    }();
    return m;
}

std::string picture_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "TAWNA%03X.BMP", i);
    return name;
}

// Whether process `pid` holds a file open in `folder` that is not in place yet: one under a
// temporary name, or one with no name at all (shown as "#<inode> (deleted)").
bool writing_into(int pid, const std::string& folder) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (error || target.compare(0, folder.size() + 1, folder + "/") != 0) continue;
        const std::string name = target.substr(folder.size() + 1);
        if (is_temporary_name(name) || name.find(" (deleted)") != std::string::npos) return true;
    }
    return false;
}

// Stops the program, started stopped, at a moment when it is writing a file in `folder`: it is
// let go on and stopped again at once, over and over, and looked at while stopped. False when
// the run ended first.
bool stop_while_writing(int pid, const std::string& folder) {
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return false;
    for (;;) {
        kill(pid, SIGCONT);
        kill(pid, SIGSTOP);
        if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return false;
        if (writing_into(pid, folder)) return true;
    }
}

// The folder holds the complete files of the first pictures and nothing after them, and no
// temporary file; the last picture's name keeps the earlier file unless that picture was written.
void expect_complete_files_only(const std::string& out) {
    const std::string last = picture_name(kManyPictures - 1);
    const bool earlier_kept = testing_support::read_file(out + "/" + last) == kEarlierFile;
    std::vector<std::string> names = end_to_end::list_folder(out);
    std::vector<std::string> expected;
    while (expected.size() < names.size() &&
           names[expected.size()] == picture_name(static_cast<int>(expected.size())))
        expected.push_back(names[expected.size()]);
    if (earlier_kept && (expected.empty() || expected.back() != last)) expected.push_back(last);
    EXPECT_EQ(names, expected);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == last && earlier_kept) continue;
        EXPECT_TRUE(testing_support::read_file(out + "/" + expected[i]) ==
                    end_to_end::bmp_of(many_pictures().pictures[i]))
            << expected[i];
    }
}

std::string prepare_many(const std::string& name) {
    std::string root = end_to_end::fresh_folder(name);
    EXPECT_TRUE(fixture::write_disc_folder(root + "/disc", 1, many_pictures().archive));
    std::filesystem::create_directories(root + "/out");
    testing_support::write_file(root + "/out/" + picture_name(kManyPictures - 1), kEarlierFile);
    return root;
}

// A run over the many pictures into a new folder `out`, stopped while it writes a file. On a
// busy machine (or under ThreadSanitizer, beside the other tests) a run may end before it is
// once seen writing; it is then made again, up to twenty times. The pid is -1 when no run could
// be stopped.
end_to_end::Running run_stopped_while_writing(const std::string& name, std::string& out) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string root = prepare_many(name + "_" + std::to_string(attempt));
        out = root + "/out";
        end_to_end::RunOptions options;
        options.start_stopped = true;
        end_to_end::Running running = end_to_end::start(out, {root + "/disc"}, options);
        if (stop_while_writing(running.pid, out)) return running;
        close(running.output);
    }
    return end_to_end::Running{};
}

// A signal's default action may dump core into the output folder; the tests want none.
void no_core_files() {
    rlimit limit{};
    getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &limit);
}

class Interrupted : public testing::TestWithParam<int> {};

// The signal comes while the program is stopped in the middle of writing a file.
TEST_P(Interrupted, RemovesEveryTemporaryFileAndKeepsTheEarlierOne) {
    const int signal_number = GetParam();
    no_core_files();
    std::string out;
    end_to_end::Running running =
        run_stopped_while_writing(std::string("signal_") + strsignal(signal_number), out);
    ASSERT_GT(running.pid, 0) << "every run ended before it could be stopped while writing";
    kill(running.pid, signal_number);
    kill(running.pid, SIGCONT);
    end_to_end::Outcome outcome = end_to_end::finish(running);

    EXPECT_EQ(outcome.status, 128 + signal_number);
    expect_complete_files_only(out);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE),
                         [](const testing::TestParamInfo<int>& info) {
                             std::string name = sigabbrev_np(info.param);
                             return "sig" + name;
                         });

// zidura ... | head -c1: the reader of standard output goes away in the middle of the run, and
// the run ends at its next line with the folder as clean as any interrupted run leaves it.
TEST(OutputSafety, ClosedStandardOutputEndsTheRunCleanly) {
    std::string out;
    end_to_end::Running running = run_stopped_while_writing("closed_output", out);
    ASSERT_GT(running.pid, 0) << "every run ended before it could be stopped while writing";
    close(running.output);
    kill(running.pid, SIGCONT);
    int status = 0;
    ASSERT_EQ(waitpid(running.pid, &status, 0), running.pid);

    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    expect_complete_files_only(out);
}

} // namespace
