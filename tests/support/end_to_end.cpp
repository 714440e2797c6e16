/*
 * Starts the program as a child process, collects its console output and turns its end into an
 * Outcome; helpers prepare folders and the expected files and text. start hands a Running to
 * finish, which must be called to close the pipe and reap the child. The pipe carries standard
 * output alone.
 */
#include "support/end_to_end.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace end_to_end {

std::string fresh_folder(const std::string& name) {
    std::filesystem::path path = std::filesystem::path(ZIDURA_TEST_SCRATCH) / name;
    std::error_code ignored;
    // A folder left without owner permissions could not be emptied. The error is ignored because
    // the folder may not exist yet.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path.string();
}

Running start(const std::string& folder, const std::vector<std::string>& arguments,
              const RunOptions& options) {
    Running running;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return running;
    std::string program = ZIDURA_BINARY;
    // execv wants writable strings, so argv points into these copies, which must not change once
    // the pointers are taken.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (chdir(folder.c_str()) != 0) _exit(126);
        // rmdir comes after chdir, so the child keeps a working folder that no longer has a name.
        // It works on an empty folder only; otherwise the child exits with 126.
        if (options.remove_folder && rmdir(folder.c_str()) != 0) _exit(126);
        if (options.file_size_limit != 0) {
            rlimit limit{options.file_size_limit, options.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        // The child stops here, before execv, with folder and limit already set. The caller has to
        // send SIGCONT before finish, or finish waits until its deadline.
        if (options.start_stopped) raise(SIGSTOP);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held this write end open, read would never report the end of the output.
    close(pipe_fds[1]);
    running.pid = pid;
    running.output = pipe_fds[0];
    running.give_up_seconds = options.give_up_seconds;
    return running;
}

Outcome finish(Running& running) {
    Outcome outcome;
    // The deadline counts from this call, not from start.
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(running.give_up_seconds);
    char buffer[65536];
    for (;;) {
        // The time left is worked out anew each round, so a program that keeps printing cannot
        // push the deadline back.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            give_up - std::chrono::steady_clock::now());
        pollfd ready{running.output, POLLIN, 0};
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
            kill(running.pid, SIGKILL);
            outcome.hung = true;
            break;
        }
        ssize_t n = read(running.output, buffer, sizeof buffer);
        if (n <= 0) break;
        outcome.console.append(buffer, static_cast<std::size_t>(n));
    }
    close(running.output);
    running.output = -1;
    int status = 0;
    // A child killed at the deadline is reaped here as well and gives 128 + 9 = 137.
    if (running.pid > 0 && waitpid(running.pid, &status, 0) == running.pid)
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    running.pid = -1;
    return outcome;
}

Outcome run(const std::string& folder, const std::vector<std::string>& arguments,
            const RunOptions& options) {
    Running running = start(folder, arguments, options);
    return finish(running);
}

std::vector<std::string> list_folder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::uint8_t> bmp_of(const fixture::Picture& picture) {
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
    const std::uint32_t row = (3 * picture.width + 3) / 4 * 4;
    // The pixels start after a 14-byte file header and a 40-byte info header; header fields not
    // set below stay zero.
    const std::uint32_t size = 54 + row * picture.height;
    std::vector<std::uint8_t> file(size, 0);
    auto le = [&file](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + i] = static_cast<std::uint8_t>(value >> 8 * i);
    };
    file[0] = 'B';
    file[1] = 'M';
    le(2, size, 4);
    le(10, 54, 4);
    le(14, 40, 4);
    le(18, picture.width, 4);
    le(22, picture.height, 4);
    le(26, 1, 2);
    le(28, 24, 2);
    for (int y = 0; y < picture.height; ++y) {
        // BMP rows run from the bottom up, so the picture's row 0 is written last in the file.
        std::size_t at = 54 + static_cast<std::size_t>(picture.height - 1 - y) * row;
        for (int x = 0; x < picture.width; ++x) {
            std::uint16_t p = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
            // BMP wants blue first, which sits in bits 10 to 14 of the pixel. Five bits become
            // eight by a shift alone, so 31 gives 248, not 255.
            file[at++] = static_cast<std::uint8_t>((p >> 10 & 31) << 3);
            file[at++] = static_cast<std::uint8_t>((p >> 5 & 31) << 3);
            file[at++] = static_cast<std::uint8_t>((p & 31) << 3);
        }
    }
    return file;
}

std::string progress(unsigned percent, unsigned entries) {
    char line[32];
    // Percent 7 with 26 entries gives "  7%( 1A)" and a carriage return. The longest line two
    // 32-bit values can make is 22 characters, which fits.
    std::snprintf(line, sizeof line, "%3u%%(%3X)\r", percent, entries);
    return line;
}

} // namespace end_to_end
