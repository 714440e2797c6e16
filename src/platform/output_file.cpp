#include "platform/output_file.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/page_buffer.h"

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

namespace zidura {
namespace {

// The temporary files a signal handler must remove: one place for each file being written or
// waiting to be renamed, as many as may exist at once. A name is written only while its place
// is not active, and the handler reads only active places. The flags are lock-free atomics,
// safe to read in a handler and seen alike by every thread.
constexpr int kTempSlots = kMaxTempFiles;

struct TempSlot {
    char path[kPathSize];
    std::atomic<int> active;
    std::atomic<bool> taken; // held for one temporary file, from its creation until it is gone
};

TempSlot g_temps[kTempSlots];

void on_signal(int signal_number) {
    for (TempSlot& slot : g_temps) {
        if (slot.active.load() != 0) {
#if defined(_WIN32)
            _unlink(slot.path);
#else
            unlink(slot.path);
#endif
        }
    }
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

int take_temp_slot() {
    for (int i = 0; i < kTempSlots; ++i) {
        bool expected = false;
        if (g_temps[i].taken.compare_exchange_strong(expected, true)) return i;
    }
    return -1;
}

// The temporary file is gone, or renamed: its place is free again.
void release_slot(int slot) {
    g_temps[slot].active.store(0);
    g_temps[slot].taken.store(false);
}

void release_temp_slot(OutputFile& out) {
    if (out.temp_slot < 0) return;
    release_slot(out.temp_slot);
    out.temp_slot = -1;
}

constexpr char kTempSuffix[] = ".tmp";

bool rename_over(const char* from, const char* to) {
#if defined(_WIN32)
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from, to) == 0;
#endif
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
#if defined(_WIN32)
        int n = _write(fd, bytes, static_cast<unsigned>(length));
        if (n <= 0) return false;
#else
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
#endif
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void emit(OutputFile& out, std::size_t length) {
    if (out.sink != nullptr) {
        out.sink(out.sink_context, out.buffer, length);
    } else if (!out.failed && !write_all(out.fd, out.buffer, length)) {
        out.failed = true;
    }
}

void drain(OutputFile& out) {
    if (out.used == 0) return;
    emit(out, out.used);
    out.used = 0;
}

// Writes the whole pages of the buffer and keeps the rest. Every write but a file's last then
// starts at a page boundary of the file and from the buffer's page-aligned start, which the
// kernel copies into its page cache markedly faster than writes that start mid-page.
void drain_pages(OutputFile& out) {
    std::size_t whole = out.used / kPageSize * kPageSize;
    if (whole == 0) return;
    emit(out, whole);
    out.used -= whole;
    std::memmove(out.buffer, out.buffer + whole, out.used);
}

int close_fd(int fd) {
#if defined(_WIN32)
    return _close(fd);
#else
    return close(fd);
#endif
}

// Whether a file may be written under `path`: nothing is there yet, or a file this process may
// overwrite. A directory or a read-only file is not replaced.
bool name_takes_file(const char* path) {
#if defined(_WIN32)
    struct _stat64 info;
    if (_stat64(path, &info) != 0) return true;
    return (info.st_mode & _S_IFMT) == _S_IFREG && _access(path, 2) == 0;
#else
    struct stat info;
    if (stat(path, &info) != 0) return true;
    return S_ISREG(info.st_mode) && access(path, W_OK) == 0;
#endif
}

void remove_temp(OutputFile& out) {
    std::remove(out.temp_path);
    release_temp_slot(out);
}

} // namespace

bool output_path(char (&path)[kPathSize], const char* directory, const char* name) {
    int written;
    if (directory != nullptr && directory[0] != '\0') {
#if defined(_WIN32)
        const char* separator = "\\";
#else
        const char* separator = "/";
#endif
        std::size_t n = std::strlen(directory);
        if (directory[n - 1] == '/' || directory[n - 1] == '\\') separator = "";
        written = std::snprintf(path, sizeof path, "%s%s%s", directory, separator, name);
    } else {
        written = std::snprintf(path, sizeof path, "%s", name);
    }
    return written >= 0 && static_cast<std::size_t>(written) < sizeof path;
}

bool output_init(OutputFile& out, OutputSink sink, void* sink_context) {
    out.fd = -1;
    out.failed = false;
    out.used = 0;
    out.path[0] = '\0';
    out.temp_path[0] = '\0';
    out.sink = sink;
    out.sink_context = sink_context;
    out.temp_slot = -1;
    out.buffer = page_buffer_alloc(kOutputBufferSize, false);
    return out.buffer != nullptr;
}

void output_release(OutputFile& out) {
    output_abandon(out);
    page_buffer_free(out.buffer);
    out.buffer = nullptr;
}

OutputOpen output_create(OutputFile& out, const char* directory, const char* name) {
    out.failed = false;
    out.used = 0;
    if (!output_path(out.path, directory, name)) return OutputOpen::CannotCreate;
    if (out.sink != nullptr) return OutputOpen::Ok;

    int written = std::snprintf(out.temp_path, sizeof out.temp_path, "%s%s", out.path, kTempSuffix);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof out.temp_path)
        return OutputOpen::CannotCreate;
    // A name the file could not take is reported now, as creating it in place would be, and
    // not by the rename after the whole picture has been written.
    if (!name_takes_file(out.path)) return OutputOpen::CannotCreate;
    // The handler may run between these steps; it only reads a complete path. It is armed
    // before the file exists, so that no moment leaves a temporary file it would not remove.
    out.temp_slot = take_temp_slot();
    if (out.temp_slot < 0) return OutputOpen::CannotCreate;
    std::memcpy(g_temps[out.temp_slot].path, out.temp_path, std::strlen(out.temp_path) + 1);
    g_temps[out.temp_slot].active.store(1);
#if defined(_WIN32)
    out.fd =
        _open(out.temp_path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    out.fd = open(out.temp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
#endif
    if (out.fd < 0) {
        release_temp_slot(out);
        return OutputOpen::CannotCreate;
    }
    return OutputOpen::Ok;
}

void output_write(OutputFile& out, const void* bytes, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (length > 0) {
        if (out.used == kOutputBufferSize) drain(out);
        std::size_t room = kOutputBufferSize - out.used;
        std::size_t n = length < room ? length : room;
        std::memcpy(out.buffer + out.used, p, n);
        out.used += n;
        p += n;
        length -= n;
    }
}

std::uint8_t* output_reserve(OutputFile& out, std::size_t length) {
    if (kOutputBufferSize - out.used < length) drain_pages(out);
    return out.buffer + out.used;
}

bool output_close(OutputFile& out) {
    drain(out);
    if (out.sink != nullptr) return true;
    if (out.fd < 0) return false;
    bool ok = !out.failed;
    if (close_fd(out.fd) != 0) ok = false;
    out.fd = -1;
    if (!ok) remove_temp(out);
    return ok;
}

bool output_commit(OutputFile& out) {
    if (out.sink != nullptr) return true;
    ClosedFile closed;
    output_hand_over(out, closed);
    return output_commit_closed(closed);
}

void output_hand_over(OutputFile& from, ClosedFile& closed) {
    closed.temp_slot = from.fd < 0 ? from.temp_slot : -1;
    if (closed.temp_slot >= 0) from.temp_slot = -1;
}

bool output_commit_closed(ClosedFile& closed) {
    if (closed.temp_slot < 0) return false;
    const char* temp = g_temps[closed.temp_slot].path;
    char path[kPathSize];
    const std::size_t length = std::strlen(temp);
    const std::size_t suffix = sizeof kTempSuffix - 1;
    bool ok = length > suffix;
    if (ok) {
        std::memcpy(path, temp, length - suffix);
        path[length - suffix] = '\0';
        ok = rename_over(temp, path);
    }
    if (!ok) std::remove(temp);
    release_slot(closed.temp_slot);
    closed.temp_slot = -1;
    return ok;
}

void output_remove_closed(ClosedFile& closed) {
    if (closed.temp_slot < 0) return;
    std::remove(g_temps[closed.temp_slot].path);
    release_slot(closed.temp_slot);
    closed.temp_slot = -1;
}

bool output_finish(OutputFile& out) {
    return output_close(out) && output_commit(out);
}

void output_abandon(OutputFile& out) {
    out.used = 0;
    if (out.sink != nullptr) return;
    if (out.fd >= 0) close_fd(out.fd);
    out.fd = -1;
    if (out.temp_slot >= 0) remove_temp(out);
}

namespace {

// 1 for a folder, 0 for anything else, -1 for nothing there.
int folder_state(const char* path) {
#if defined(_WIN32)
    struct _stat64 info;
    if (_stat64(path, &info) != 0) return -1;
    return (info.st_mode & _S_IFMT) == _S_IFDIR ? 1 : 0;
#else
    struct stat info;
    if (stat(path, &info) != 0) return -1;
    return S_ISDIR(info.st_mode) ? 1 : 0;
#endif
}

void make_one_folder(const char* path) {
#if defined(_WIN32)
    _mkdir(path);
#else
    mkdir(path, 0777);
#endif
}

bool is_separator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

} // namespace

OutputFolder output_make_folder(const char* path) {
    int found = folder_state(path);
    if (found >= 0) return found == 1 ? OutputFolder::Ok : OutputFolder::NotAFolder;

    char partial[kPathSize];
    std::size_t length = std::strlen(path);
    if (length >= sizeof partial) return OutputFolder::CannotCreate;
    std::memcpy(partial, path, length + 1);
    // Each parent in turn; one that already exists, or a drive such as "C:", fails harmlessly,
    // and whether the whole path became a folder is all that counts.
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_separator(partial[i]) || is_separator(partial[i - 1])) continue;
        partial[i] = '\0';
        make_one_folder(partial);
        partial[i] = path[i];
    }
    make_one_folder(partial);
    return folder_state(path) == 1 ? OutputFolder::Ok : OutputFolder::CannotCreate;
}

void output_install_signal_handlers() {
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
#if defined(SIGXFSZ)
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

} // namespace zidura
