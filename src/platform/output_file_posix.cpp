#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ending_signals_posix.h"
#include "platform/output_file_os.h"

namespace zidura {
namespace {

using output_os::ending_set;
using output_os::kEndingSignals;

// The mask of the thread that holds the ending signals, from before it held them.
thread_local sigset_t t_before_hold;

void on_signal(int signal_number) {
    const int saved = errno;
    output_os::remove_temps_at_end();
    // The signal is held until the handler returns, and then ends the process as it would have
    // without the handler, so the status still tells which signal it was.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    errno = saved;
}

} // namespace

namespace output_os {

const char kSeparator[] = "/";

Created create_new(const char* path, int& fd, std::atomic<int>& armed) {
    // O_EXCL takes nothing that is there, a symlink included, even one that points nowhere.
    const sigset_t set = ending_set();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &set, &before);
    fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int error = errno;
    if (fd >= 0) armed.store(1);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd >= 0) return Created::Ok;
    return error == EEXIST ? Created::Taken : Created::Failed;
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_at(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t length) {
    // pwrite leaves the position where it is.
    while (length > 0) {
        ssize_t n = pwrite(fd, bytes, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        offset += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool close_file(int fd) {
    return close(fd) == 0;
}

bool rename_over(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

void remove_file(const char* path) {
    unlink(path);
}

Aside set_aside(const char* path, const char* aside) {
    // A second link leaves the file under its name meanwhile; linkat() without
    // AT_SYMLINK_FOLLOW links a symlink itself, and never replaces what is at `aside`.
    if (linkat(AT_FDCWD, path, AT_FDCWD, aside, 0) == 0) return Aside::Linked;
    if (errno == EEXIST) return Aside::Taken;
    if (errno == ENOENT) return Aside::Nothing;
    // A file system without hard links (FAT, say): the file is moved aside instead, once the
    // name is seen free; a rename has no way to refuse a name in use.
    struct stat info;
    if (lstat(path, &info) != 0) return errno == ENOENT ? Aside::Nothing : Aside::Failed;
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return Aside::Failed;
    if (lstat(aside, &info) == 0) return Aside::Taken;
    return std::rename(path, aside) == 0 ? Aside::Moved : Aside::Failed;
}

void hold_ending() {
    const sigset_t set = ending_set();
    pthread_sigmask(SIG_BLOCK, &set, &t_before_hold);
}

void let_ending() {
    pthread_sigmask(SIG_SETMASK, &t_before_hold, nullptr);
}

bool name_takes_file(const char* path) {
    // lstat: a symlink at the name is looked at itself, never what it points to; the rename
    // replaces the link.
    struct stat info;
    if (lstat(path, &info) != 0) return true;
    if (S_ISLNK(info.st_mode)) return true;
    return S_ISREG(info.st_mode) && access(path, W_OK) == 0;
}

int folder_state(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return -1;
    return S_ISDIR(info.st_mode) ? 1 : 0;
}

void make_one_folder(const char* path) {
    mkdir(path, 0777);
}

void pause_briefly() {
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
}

bool is_separator(char c) {
    return c == '/';
}

} // namespace output_os

void output_install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    // One ending at a time on a thread: a second signal waits until the first has cleaned up.
    action.sa_mask = ending_set();
    action.sa_flags = SA_RESTART;
    for (int signal_number : kEndingSignals) {
        // A signal the run was started with ignored stays ignored (nohup zidura ...), except a
        // closed pipe, which would otherwise leave the run writing into nothing.
        struct sigaction before {};
        if (signal_number != SIGPIPE && sigaction(signal_number, nullptr, &before) == 0 &&
            before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace zidura
