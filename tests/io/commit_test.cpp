// What a run lets go of and what it puts in place: it never closes a descriptor that is not
// its own (a dropped window's wait for Enter read end-of-file when standard input was closed),
// never removes a name after its file was renamed away from it, and puts the files of one
// output (a .cue and its .bin) in place all together or not at all, whatever signal or failure
// comes between them. The end-to-end cases watch the real program through strace, and make it
// meet a signal or an error at each step of the commit in turn.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixture/fixture.h"
#include "io/output_file.h"
#include "run/picture_output.h"
#include "run/state.h"
#include "support/disc_images.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testing_support::read_file;
using testing_support::write_file;

constexpr const char kStrace[] = "/usr/bin/strace";

// strace is there and may trace here (a container may forbid ptrace).
bool have_strace() {
    static const bool works =
        access(kStrace, X_OK) == 0 &&
        testing_support::run_program(kStrace, {"-qq", "-o", "/dev/null", "/bin/true"}, "/")
                .status == 0;
    return works;
}

// Standard input, for the span of one case, is the read end of a pipe of the test's own.
class StandardInput {
  public:
    StandardInput() {
        saved_ = dup(0);
        if (pipe(pipe_) == 0) dup2(pipe_[0], 0);
        struct stat info {};
        fstat(pipe_[0], &info);
        inode_ = info.st_ino;
    }
    ~StandardInput() {
        dup2(saved_, 0);
        close(saved_);
        close(pipe_[0]);
        close(pipe_[1]);
    }
    // Whether descriptor 0 is still that pipe.
    bool intact() const {
        struct stat info {};
        return fstat(0, &info) == 0 && info.st_ino == inode_ && S_ISFIFO(info.st_mode);
    }

  private:
    int saved_ = -1;
    int pipe_[2] = {-1, -1};
    ino_t inode_ = 0;
};

// A file put in place through a temporary name (its final name was taken), then a file of
// someone else's made under that temporary name: whatever is let go afterwards must leave it.
struct AfterCommit {
    std::string folder;
    std::string planted;
};

AfterCommit commit_through_temporary_name() {
    AfterCommit after;
    after.folder = testing_support::fresh_dir();
    write_file(after.folder + "/PICTURE.BMP", {'o', 'l', 'd'});
    zidura::OutputFile out;
    EXPECT_TRUE(zidura::output_init(out, nullptr, nullptr));
    EXPECT_EQ(zidura::output_create(out, after.folder.c_str(), "PICTURE.BMP"),
              zidura::OutputOpen::Ok);
    zidura::output_write(out, "new", 3);
    EXPECT_TRUE(zidura::output_finish(out));
    zidura::output_release(out);
    after.planted = after.folder + "/PICTURE.BMP.tmp";
    write_file(after.planted, {'m', 'i', 'n', 'e'});
    return after;
}

enum class LetGo { ReleasedOutput, AbandonedOutput, StateWithWorkers, StateNeverStarted };

struct LetGoCase {
    const char* name;
    LetGo how;
};

class NeverOpened : public ::testing::TestWithParam<LetGoCase> {};

// An output file or a run's state that never opened a file holds no descriptor and no
// temporary name: letting it go closes nothing and removes nothing.
TEST_P(NeverOpened, LettingGoClosesAndRemovesNothing) {
    const AfterCommit after = commit_through_temporary_name();
    StandardInput input;
    ASSERT_TRUE(input.intact());
    static zidura::ConverterState state; // large: keep it off the stack
    static zidura::OutputFile out;
    switch (GetParam().how) {
    case LetGo::ReleasedOutput:
        out = zidura::OutputFile{};
        zidura::output_release(out);
        break;
    case LetGo::AbandonedOutput:
        out = zidura::OutputFile{};
        zidura::output_abandon(out);
        break;
    case LetGo::StateWithWorkers:
        // The main thread's own job is never set up when workers write the files.
        state = zidura::ConverterState{};
        state.format = zidura::OutputFormat::Bmp;
        ASSERT_TRUE(zidura::outputs_start(state, 2));
        zidura::outputs_stop(state);
        break;
    case LetGo::StateNeverStarted:
        // A run that fails before its output starts (no disc, say).
        state = zidura::ConverterState{};
        zidura::outputs_stop(state);
        break;
    }
    EXPECT_TRUE(input.intact()) << "standard input was closed";
    EXPECT_EQ(read_file(after.planted), (Bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(read_file(after.folder + "/PICTURE.BMP"), (Bytes{'n', 'e', 'w'}));
}

INSTANTIATE_TEST_SUITE_P(Cases, NeverOpened,
                         ::testing::Values(LetGoCase{"released", LetGo::ReleasedOutput},
                                           LetGoCase{"abandoned", LetGo::AbandonedOutput},
                                           LetGoCase{"workers", LetGo::StateWithWorkers},
                                           LetGoCase{"never_started", LetGo::StateNeverStarted}),
                         [](const ::testing::TestParamInfo<LetGoCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The real program -----------------------------------------------------------------------

// A disc folder, its .cue and .bin, and its pictures, in a fresh folder; empty when no image
// can be mastered here.
std::string prepare_disc() {
    const std::string root = testing_support::fresh_dir();
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    for (int i = 0; i < 3; ++i)
        fixture::add_entry(
            builder, fixture::make_picture_entry(
                         fixture::make_picture(fixture::PictureKind::Scene, 40 + i, 30, 10 + i),
                         fixture::EntryKind::Direct, static_cast<std::uint8_t>(0x21 * i)));
    EXPECT_TRUE(fixture::write_disc_folder(root + "/disc", 1, builder.bytes));
    if (!disc_images::make_iso(root + "/disc", root + "/disc.iso", disc_images::IsoNames::Plain))
        return "";
    EXPECT_TRUE(
        disc_images::make_bin_cue(root + "/disc.iso", root + "/disc.bin", root + "/disc.cue", {}));
    EXPECT_EQ(testing_support::run_zidura({"-q", "-o", "pictures", "disc"}, root).status, 0);
    fs::create_directories(root + "/out");
    return root;
}

// Runs zidura with `args` in `root` under strace, which writes its log of `syscalls` to
// `log` and may make one of them meet a signal or an error (`inject`, as strace's -e inject
// takes it). Standard input is a file.
testing_support::ProgramResult traced(const std::string& root, const std::string& syscalls,
                                      const std::string& inject, const std::string& log,
                                      const std::vector<std::string>& args) {
    // LeakSanitizer cannot work under ptrace, and would fail the run at its end.
    std::string command = "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; ";
    command += std::string("exec ") + kStrace + " -f -qq -o '" + log + "' -e trace=" + syscalls;
    if (!inject.empty()) command += " -e inject=" + inject;
    command += std::string(" '") + ZIDURA_BINARY + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    command += " </dev/null";
    return testing_support::run_program("/bin/sh", {"-c", command}, root);
}

std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::string text;
    for (std::uint8_t c : read_file(path))
        text.push_back(static_cast<char>(c));
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The name a traced call's first quoted argument gives: `unlink("out/x")` gives out/x.
std::string first_name(const std::string& line, std::size_t from) {
    std::size_t open = line.find('"', from);
    if (open == std::string::npos) return "";
    std::size_t close = line.find('"', open + 1);
    return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

struct RunCase {
    const char* name;
    std::vector<std::string> args;
    bool older_output;       // out/ holds the files of an earlier run first
    const char* inject = ""; // a signal the run meets, as strace's -e inject takes it
};

class TracedRun : public ::testing::TestWithParam<RunCase> {};

// The program never closes a descriptor it did not open (standard input above all), and never
// removes a name after renaming the file under it away: someone else's file may stand there.
TEST_P(TracedRun, ClosesOnlyItsOwnAndRemovesNoNameRenamedAway) {
    if (!have_strace()) GTEST_SKIP() << "no strace";
    const RunCase& c = GetParam();
    const std::string root = prepare_disc();
    if (root.empty()) GTEST_SKIP() << "no mastering tool";
    if (c.older_output) {
        ASSERT_EQ(testing_support::run_zidura(c.args, root).status, 0);
    }
    const std::string log = root + "/trace";
    traced(root, "close,unlink,unlinkat,rename,renameat,renameat2", c.inject, log, c.args);
    std::vector<std::string> renamed_away;
    for (const std::string& line : lines_of(log)) {
        const std::size_t call = line.find(' ') + 1; // after the thread's number
        for (const char* own : {"close(0)", "close(1)", "close(2)"})
            EXPECT_NE(line.compare(call, std::string(own).size(), own), 0) << line;
        if (line.compare(call, 7, "rename(") == 0 && line.ends_with("= 0")) {
            renamed_away.push_back(first_name(line, call));
        } else if (line.compare(call, 7, "unlink(") == 0) {
            const std::string name = first_name(line, call);
            for (const std::string& gone : renamed_away)
                EXPECT_NE(name, gone) << "removed after it was renamed away: " << line;
        }
    }
}

const RunCase kRuns[] = {
    {"extraction", {"-q", "-o", "out", "disc"}, false},
    {"extraction_over_older_files", {"-q", "-o", "out", "disc"}, true},
    {"png_extraction", {"-q", "-f", "png", "-o", "out", "disc"}, false},
    {"no_disc", {"-q", "-o", "out", "nothing-here"}, false},
    {"replace_into_cue", {"-q", "-r", "pictures", "-o", "out/new.cue", "disc.cue"}, false},
    {"replace_over_older_cue", {"-q", "-r", "pictures", "-o", "out/new.cue", "disc.cue"}, true},
    // SIGTERM the moment a file has been renamed into place: the handler then removes every
    // temporary file, but not the name just renamed away.
    {"extraction_signal_after_a_rename",
     {"-q", "-o", "out", "disc"},
     true,
     "rename:signal=SIGTERM:when=2"},
    {"replace_signal_after_a_rename",
     {"-q", "-r", "pictures", "-o", "out/new.cue", "disc.cue"},
     true,
     "rename:signal=SIGTERM:when=1"},
};

INSTANTIATE_TEST_SUITE_P(Runs, TracedRun, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- A set of files put in place ------------------------------------------------------------

struct InterruptCase {
    const char* name;
    bool older_output; // an earlier new.cue and new.bin stand in out/
    bool error;        // the step fails (EIO) instead of meeting SIGTERM
};

class CommitInterrupted : public ::testing::TestWithParam<InterruptCase> {};

// Each step of putting new.cue and new.bin in place meets, in one run after another, a SIGTERM
// or a failure: afterwards either the whole new set stands or whatever stood before, never a
// new .bin beside an older .cue nor a lone one, and no temporary or kept-aside file is left.
TEST_P(CommitInterrupted, LeavesTheOldSetOrTheWholeNewOne) {
    if (!have_strace()) GTEST_SKIP() << "no strace";
    const InterruptCase& c = GetParam();
    const std::string root = prepare_disc();
    if (root.empty()) GTEST_SKIP() << "no mastering tool";
    const std::vector<std::string> args = {"-q", "-r", "pictures", "-o", "out/new.cue", "disc.cue"};
    ASSERT_EQ(testing_support::run_zidura(args, root).status, 0);
    const Bytes new_cue = read_file(root + "/out/new.cue");
    const Bytes new_bin = read_file(root + "/out/new.bin");
    const Bytes old_cue = {'o', 'l', 'd', ' ', 'c', 'u', 'e'};
    const Bytes old_bin = {'o', 'l', 'd', ' ', 'b', 'i', 'n'};

    const char* how = c.error ? "error=EIO" : "signal=SIGTERM";
    // The steps the commit takes, by call: a link or a rename that puts a file in place or
    // keeps one aside, and removing what was kept aside.
    std::vector<std::string> calls = {"linkat", "rename"};
    if (!c.error) calls.push_back("unlink");
    int interrupted = 0;
    for (const std::string& call : calls) {
        for (int n = 1; n <= 20; ++n) {
            fs::remove_all(root + "/out");
            fs::create_directories(root + "/out");
            if (c.older_output) {
                write_file(root + "/out/new.cue", old_cue);
                write_file(root + "/out/new.bin", old_bin);
            }
            const std::string inject = call + ":" + how + ":when=" + std::to_string(n);
            const testing_support::ProgramResult result =
                traced(root, call, inject, root + "/trace", args);
            const std::string at = inject;
            const std::vector<std::string> names = testing_support::list_files(root + "/out");
            const bool whole_new = names == std::vector<std::string>{"new.bin", "new.cue"} &&
                                   read_file(root + "/out/new.cue") == new_cue &&
                                   read_file(root + "/out/new.bin") == new_bin;
            const bool old_set = c.older_output
                                     ? names == std::vector<std::string>{"new.bin", "new.cue"} &&
                                           read_file(root + "/out/new.cue") == old_cue &&
                                           read_file(root + "/out/new.bin") == old_bin
                                     : names.empty();
            bool met = false;
            for (const std::string& line : lines_of(root + "/trace"))
                // An error is marked on its call, a signal strace sends as the kernel's.
                met = met || line.ends_with("(INJECTED)") ||
                      line.find("si_code=SI_KERNEL") != std::string::npos;
            if (!met) break; // the run took fewer such steps: no later one to meet
            if (result.status == 0) {
                // A step whose failure the commit gets past (a name kept aside that is free).
                EXPECT_TRUE(whole_new) << at;
                continue;
            }
            ++interrupted;
            EXPECT_TRUE(whole_new || old_set) << at << ": " << ::testing::PrintToString(names);
            if (c.error) {
                EXPECT_EQ(result.status, 1) << at;
                EXPECT_TRUE(old_set) << at;
                EXPECT_TRUE(result.output.starts_with("file write error.[out/new.")) << at;
            } else {
                EXPECT_EQ(result.status, 128 + SIGTERM) << at;
            }
        }
    }
    EXPECT_GE(interrupted, 2); // the steps were met at all
}

INSTANTIATE_TEST_SUITE_P(Cases, CommitInterrupted,
                         ::testing::Values(InterruptCase{"signal_into_empty", false, false},
                                           InterruptCase{"signal_over_older", true, false},
                                           InterruptCase{"error_into_empty", false, true},
                                           InterruptCase{"error_over_older", true, true}),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
