/*
 * Runs faultfs as a child process that shows a source folder at a mount point, and gathers its
 * read statistics once it has ended. The constructor clears leftovers, starts the child and waits
 * until the mount appears; a failed start leaves a reason in failure_ and no process behind. A
 * positive pid_ marks a live mount, and unmount, called by the test or by the destructor, resets
 * it. The statistics are parsed only in unmount, so stats gives zeros before that.
 */
#include "support/fault_mount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fault_mount {

namespace {

using namespace std::chrono_literals;

// Whether `path` is the root of a mount: its device differs from its parent folder's.
bool is_mount_point(const std::string& path) {
    // A path that cannot be examined, such as one not created yet, counts as not mounted.
    struct stat here, parent;
    if (stat(path.c_str(), &here) != 0) return false;
    std::string above = std::filesystem::path(path).parent_path().string();
    return stat(above.c_str(), &parent) == 0 && here.st_dev != parent.st_dev;
}

// Runs a program to its end; its exit status, or -1.
int run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Looks the program up in PATH; if it cannot be executed, the caller gets 127. A program
        // ended by a signal gives -1, like a failed fork.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits up to `limit` for the child to end; true when it has, and it is reaped.
bool wait_for(int pid, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as ended too.
        if (done == pid || (done < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(5ms);
    }
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// "file=NAME reads=3 failed=1 ..." lines; other lines and unknown keys are passed over.
std::map<std::string, FileStats> parse_stats(const std::string& text) {
    std::map<std::string, FileStats> files;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 can only match at the start of the line, so this is a prefix test.
        if (line.rfind("file=", 0) != 0) continue;
        std::istringstream fields(line);
        std::string field, name;
        FileStats stats;
        while (fields >> field) {
            // The first '=' divides key from value; any later one stays in the value.
            const std::size_t equals = field.find('=');
            if (equals == std::string::npos) continue;
            const std::string key = field.substr(0, equals), value = field.substr(equals + 1);
            if (key == "file") {
                name = value;
                continue;
            }
            // Text that is not a number gives 0.
            const std::uint64_t n = std::strtoull(value.c_str(), nullptr, 10);
            if (key == "reads") stats.reads = n;
            if (key == "failed") stats.failed = n;
            if (key == "seeks") stats.seeks = n;
            if (key == "bytes") stats.bytes = n;
            if (key == "twice") stats.twice = n;
            if (key == "backwards") stats.backwards = n;
        }
        // Fields may come in any order, since the record is stored only at the end of the line. If
        // a file is named on two lines, the later one wins.
        files[name] = stats;
    }
    return files;
}

std::string test_name() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "any";
    // Names of parameterized tests contain slashes, which would turn into subfolders:
    // "Rates/Slow.Reads/2" becomes "Rates_Slow.Reads_2".
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

} // namespace

std::string unavailable() {
    const std::string faultfs = ZIDURA_FAULTFS;
    if (faultfs.empty()) return "faultfs is not built here (libfuse3 not found)";
    if (access(faultfs.c_str(), X_OK) != 0) return "faultfs is missing: " + faultfs;
    if (access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be opened";
    return "";
}

bool required() {
    const char* value = std::getenv("ZIDURA_REQUIRE_FUSE");
    // Only the exact value "1" counts; "0", "yes" or an empty string leave the tests free to skip.
    return value != nullptr && std::string(value) == "1";
}

FaultMount::FaultMount(const std::string& source, const Options& options) {
    failure_ = unavailable();
    if (!failure_.empty()) return;
    const std::filesystem::path base = std::filesystem::path(ZIDURA_TEST_SCRATCH) / test_name();
    path_ = base.string() + ".mnt";
    stats_path_ = base.string() + ".faultfs-stats";
    log_path_ = base.string() + ".faultfs-log";
    // A mount left by a test that was killed goes first; remove_all must not walk into one.
    if (is_mount_point(path_)) run({"fusermount3", "-u", "-z", "-q", path_});
    std::error_code ignored;
    // unmount takes the existence of this file as proof that faultfs wrote it, so one from an
    // earlier run must not remain.
    std::filesystem::remove(stats_path_, ignored);
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);

    // In the foreground faultfs stays the direct child, so the pid from fork is the one to wait
    // for and to kill.
    std::vector<std::string> arguments = {ZIDURA_FAULTFS, "--foreground", "--stats", stats_path_};
    // A range from 2048 to 4096 of A.BIN becomes "--fail A.BIN:2048-4096", the end being the first
    // byte that is readable again.
    for (const FailedRange& r : options.failed)
        arguments.insert(arguments.end(), {"--fail", r.file + ":" + std::to_string(r.start) + "-" +
                                                         std::to_string(r.end)});
    for (const std::string& file : options.failed_files)
        arguments.insert(arguments.end(), {"--fail-all", file});
    if (!options.fail_errno.empty())
        arguments.insert(arguments.end(), {"--fail-errno", options.fail_errno});
    arguments.insert(arguments.end(), options.more.begin(), options.more.end());
    arguments.insert(arguments.end(), {source, path_});

    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The descriptor itself closes on exec, while the copies dup2 makes as standard output and
    // error stay open. If the log cannot be opened, faultfs still starts and its messages go where
    // the test's go.
    const int log = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_t pid = fork();
    if (pid == 0) {
        if (log >= 0) {
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (log >= 0) close(log);
    if (pid < 0) {
        failure_ = "cannot start faultfs";
        return;
    }
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // The child gives no signal when it is ready, so the mount point is polled every 5 ms.
    while (!is_mount_point(path_)) {
        int status = 0;
        // An end before the mount appeared is a failure whatever the status, a failed execv
        // included. waitpid has reaped the child here, so nothing is left to clean up.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            failure_ = "faultfs could not mount " + path_ + ": " + read_text(log_path_);
            return;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            failure_ = "faultfs did not mount " + path_ + " within 10 s: " + read_text(log_path_);
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
    // Set only once the mount is there: mounted() stays false on the failure paths, and the
    // destructor then has nothing to do.
    pid_ = pid;
}

FaultMount::~FaultMount() {
    // Does nothing if the test has already unmounted.
    unmount();
}

bool FaultMount::unmount() {
    if (pid_ <= 0) return false;
    // A program that has only just closed its files may keep the mount busy for a moment.
    for (int attempt = 0; attempt < 50 && is_mount_point(path_); ++attempt) {
        if (run({"fusermount3", "-u", "-q", path_}) == 0) break;
        std::this_thread::sleep_for(20ms);
    }
    // Last resort for a mount that is still busy: -z detaches it now and lets it finish when its
    // last user is gone.
    if (is_mount_point(path_)) run({"fusermount3", "-u", "-z", "-q", path_});
    // The statistics may be read only after faultfs has ended, or the file could be missing or
    // incomplete.
    if (!wait_for(pid_, 10s)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    stats_ = parse_stats(read_text(stats_path_));
    // A run in which no file was opened may leave no records, so an existing file is enough.
    return !stats_.empty() || std::filesystem::exists(stats_path_);
}

FileStats FaultMount::stats(const std::string& file) const {
    auto found = stats_.find(file);
    // Looks the name up without inserting it, so asking about an unknown file leaves the map as it
    // was.
    return found == stats_.end() ? FileStats{} : found->second;
}

} // namespace fault_mount
