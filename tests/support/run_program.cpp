/*
 * Helpers for tests that start real programs and look at the files these leave. run_program forks
 * a child, collects its two output streams through pipes until both close, and then reaps it for
 * its status; run_zidura is the same call with the binary fixed at build time. The rest finds
 * tools on PATH, makes an empty scratch folder for the running test, and reads, writes and lists
 * files.
 */
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

bool tools_required() {
    const char* value = std::getenv("ZIDURA_REQUIRE_TOOLS");
    // Just the exact text "0" switches it off: "00" or "false" count as set.
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

std::string tool_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    // Empty entries of PATH, which a shell takes as the current folder, are passed over.
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && std::filesystem::exists(std::filesystem::path(folder) / name))
            return (std::filesystem::path(folder) / name).string();
    return "";
}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, int timeout_seconds) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {-1, "", "pipe failed"};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        // The duplicates at 1 and 2 stay open; the originals would otherwise leak into the
        // program.
        close(out_pipe[1]);
        close(err_pipe[1]);
        // The folder changes before execv, so a relative program path is resolved from cwd. The
        // caller sees a failure here as status 125, and a failed execv as 126, just as if the
        // program had exited with them.
        if (chdir(cwd.c_str()) != 0) _exit(125);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(126);
    }
    // The parent must drop its write ends, or the reads below would not reach end of file after
    // the child exits.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProgramResult result{-1, "", ""};
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (open_count > 0) {
        // -1 waits without limit: there is no deadline, or the child has already been killed and
        // what remains is to drain its pipes.
        int wait_ms = -1;
        if (timeout_seconds > 0 && !result.timed_out) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int ready = poll(fds, 2, wait_ms);
        if (ready == 0) {
            // Killed, it closes its pipes, and the loop reads what it wrote before.
            kill(pid, SIGKILL);
            result.timed_out = true;
            continue;
        }
        if (ready < 0) {
            // A signal interrupted the wait; the next round works out the remaining time afresh.
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed stream has descriptor -1, which poll ignores. POLLHUP may come without
            // POLLIN, and the read that then returns 0 is what closes the stream and lets the loop
            // end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.output : result.errors).append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    // Waiting comes after the pipes are drained: a child blocked on a full pipe would not exit.
    waitpid(pid, &status, 0);
    // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

ProgramResult run_zidura(const std::vector<std::string>& args, const std::string& cwd,
                         int timeout_seconds) {
    return run_program(ZIDURA_BINARY, args, cwd, timeout_seconds);
}

std::string fresh_dir(const std::string& suffix) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "any";
    // Parameterized tests have slashes in their names, which would make nested folders:
    // Formats/ThroughFaultfs becomes Formats_ThroughFaultfs.
    std::replace(name.begin(), name.end(), '/', '_');
    std::filesystem::path dir = std::filesystem::path(ZIDURA_TEST_SCRATCH) / (name + suffix);
    // A second call in the same test with the same suffix empties the folder the first one
    // returned, so each folder a test needs at once takes its own suffix.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector, the same as an empty file.
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> list_files(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir))
        if (item.is_regular_file()) names.push_back(item.path().filename().string());
    // directory_iterator gives entries in no specified order; sorting makes lists comparable
    // between runs.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testing_support
