#include "io/output_file.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/output_file_os.h"
#include "platform/page_buffer.h"

namespace zidura {
namespace {

// The temporary files a signal handler must remove: one place for each file being written or
// waiting to be renamed, as many as may exist at once. A name is written only while its place
// is not active, and the handler reads only active places. A place is active only while a file
// this process created stands under its temporary name, so the handler never removes a file of
// anyone else's. The flags are lock-free atomics, safe to read in a handler and seen alike by
// every thread.
constexpr int kTempSlots = kMaxTempFiles;

struct TempSlot {
    char path[kPathSize];       // the temporary file, when it has a name
    char final_path[kPathSize]; // where it goes when complete
    char aside[kPathSize];      // while a set is put in place: the earlier file's other name
    bool aside_linked;          // and the earlier file is still under its own name as well
    int unnamed_fd = -1;        // the closed file's descriptor while it has no name, else -1
    bool check_name;            // whether the final name can take a file is still to be asked
    std::atomic<int> active;
    std::atomic<bool> taken; // held for one temporary file, from its creation until it is gone
};

// The process's own, not a run's: the handler of an ending signal removes these files, and a
// handler is given nothing to find them through.
TempSlot g_temps[kTempSlots];

// Set once the run is being ended: no temporary file is created after it.
std::atomic<bool> g_ending{false};
// Creations under way on some thread; the handler waits for them before it removes anything,
// so that a file created at that moment is removed too.
std::atomic<int> g_creating{0};
// Files being put in place on some thread, which holds the ending signals off itself: the
// handler waits for them to be done, so that a name is never removed after its file was
// renamed away from it (another file may stand there by then) and a set of files is never
// left half in place.
std::atomic<int> g_committing{0};

// Names tried for a temporary file, the first "<name>.tmp", then "<name>.1.tmp" and on.
constexpr int kTempNameTries = 100;

bool temp_name(char (&temp)[kPathSize], const char* path, int attempt) {
    int written = attempt == 0 ? std::snprintf(temp, sizeof temp, "%s.tmp", path)
                               : std::snprintf(temp, sizeof temp, "%s.%d.tmp", path, attempt);
    return written >= 0 && static_cast<std::size_t>(written) < sizeof temp;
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

// Starts putting files in place: false when the run is ending, and the handler then removes
// the temporary files itself.
bool commit_start() {
    output_os::hold_ending();
    g_committing.fetch_add(1);
    if (!g_ending.load()) return true;
    g_committing.fetch_sub(1);
    output_os::let_ending();
    return false;
}

void commit_end() {
    g_committing.fetch_sub(1);
    output_os::let_ending();
}

void release_temp_slot(OutputFile& out) {
    if (out.temp_slot < 0) return;
    release_slot(out.temp_slot);
    out.temp_slot = -1;
}

// Makes a file under the first free temporary name for `final_path`, into `place.path`:
// `make(path)` creates or links it there, never over anything, and tells whether the name was
// taken.
template <typename Make>
output_os::Created under_temp_name(TempSlot& place, const char* final_path, Make make) {
    g_creating.fetch_add(1);
    output_os::Created made = output_os::Created::Taken;
    for (int attempt = 0; attempt < kTempNameTries && made == output_os::Created::Taken;
         ++attempt) {
        char temp[kPathSize]; // made apart: `final_path` may be place.final_path
        if (g_ending.load() || !temp_name(temp, final_path, attempt)) {
            made = output_os::Created::Failed;
            break;
        }
        std::memcpy(place.path, temp, sizeof temp);
        made = make(place.path);
    }
    g_creating.fetch_sub(1);
    return made;
}

// Creates the temporary file for `out.path` under the first free name, in the place `slot`.
bool create_temp(OutputFile& out, int slot) {
    TempSlot& place = g_temps[slot];
    const output_os::Created created = under_temp_name(place, out.path, [&](const char* path) {
        return output_os::create_new(path, out.fd, place.active);
    });
    if (created == output_os::Created::Ok) return true;
    out.fd = -1;
    return false;
}

// Creates the file without a name in the folder of `out.path`, where the system allows.
bool create_unnamed(OutputFile& out) {
    char folder[kPathSize];
    std::size_t end = std::strlen(out.path);
    while (end > 0 && !output_os::is_separator(out.path[end - 1]))
        --end;
    std::memcpy(folder, out.path, end);
    folder[end] = '\0';
    out.unnamed = output_os::create_unnamed(folder, out.fd);
    return out.unnamed;
}

// Puts the complete file without a name, open as `fd`, in place under the final name; closes it.
OutputPlaced place_unnamed(TempSlot& place, int fd) {
    switch (output_os::link_unnamed(fd, place.final_path, nullptr)) {
    case output_os::Created::Ok:
        if (output_os::close_file(fd)) return OutputPlaced::Ok;
        // Nothing stood under the name before.
        output_os::remove_file(place.final_path);
        return OutputPlaced::Failed;
    case output_os::Created::Failed:
        output_os::close_file(fd);
        return OutputPlaced::Failed;
    case output_os::Created::Taken:
        break;
    }
    if (place.check_name && !output_os::name_takes_file(place.final_path)) {
        output_os::close_file(fd);
        return OutputPlaced::NameRefused;
    }
    // A file or a symlink stands under the name: the file takes a temporary name beside it,
    // the first free one as for a file created named, and the rename replaces what is there.
    const output_os::Created linked =
        under_temp_name(place, place.final_path, [&](const char* path) {
            return output_os::link_unnamed(fd, path, &place.active);
        });
    const bool closed = output_os::close_file(fd);
    if (linked != output_os::Created::Ok) return OutputPlaced::Failed;
    if (closed && output_os::rename_over(place.path, place.final_path)) return OutputPlaced::Ok;
    output_os::remove_file(place.path);
    return OutputPlaced::Failed;
}

void emit(OutputFile& out, std::size_t length) {
    if (out.sink != nullptr) {
        out.sink(out.sink_context, out.buffer, length);
    } else if (!out.failed && !output_os::write_all(out.fd, out.buffer, length)) {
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

// The file in `slot`, closed, is not to be put in place: its temporary name (if it has one) is
// removed, or the descriptor that kept it without one closed.
void discard_slot(int slot) {
    TempSlot& place = g_temps[slot];
    if (!place.taken.load()) return;
    if (place.unnamed_fd >= 0) {
        output_os::close_file(place.unnamed_fd);
        place.unnamed_fd = -1;
    } else if (place.path[0] != '\0') {
        output_os::remove_file(place.path);
    }
    release_slot(slot);
}

// discard_slot where no commit is under way on this thread: the handler waits meanwhile, so
// that it never removes the name again after this thread has (another file may have it by
// then). When the run is ending, the handler removes the file itself.
void discard_alone(int slot) {
    if (!commit_start()) return;
    discard_slot(slot);
    commit_end();
}

// Removes the file of `out`, being written or closed and not yet handed over.
void remove_temp(OutputFile& out) {
    discard_alone(out.temp_slot);
    out.temp_slot = -1;
    out.unnamed = false;
}

// Puts the closed file in `slot` in place under its final name; anything but Ok: its
// temporary file is gone. The slot stays taken.
OutputPlaced place_slot(int slot) {
    TempSlot& place = g_temps[slot];
    if (place.unnamed_fd >= 0) {
        const OutputPlaced placed = place_unnamed(place, place.unnamed_fd);
        place.unnamed_fd = -1;
        return placed;
    }
    if (output_os::rename_over(place.path, place.final_path)) return OutputPlaced::Ok;
    output_os::remove_file(place.path);
    return OutputPlaced::Failed;
}

// Names aside the file standing under the final name of `place`, if any, into `place.aside`:
// "<name>.old", or the next free one ("<name>.1.old", ...). False when that cannot be done.
bool set_aside(TempSlot& place) {
    place.aside[0] = '\0';
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
        char aside[kPathSize];
        const int written =
            attempt == 0
                ? std::snprintf(aside, sizeof aside, "%s.old", place.final_path)
                : std::snprintf(aside, sizeof aside, "%s.%d.old", place.final_path, attempt);
        if (written < 0 || static_cast<std::size_t>(written) >= sizeof aside) return false;
        const output_os::Aside set = output_os::set_aside(place.final_path, aside);
        switch (set) {
        case output_os::Aside::Linked:
        case output_os::Aside::Moved:
            std::memcpy(place.aside, aside, sizeof aside);
            place.aside_linked = set == output_os::Aside::Linked;
            return true;
        case output_os::Aside::Nothing:
            return true;
        case output_os::Aside::Taken:
            break;
        case output_os::Aside::Failed:
            return false;
        }
    }
    return false;
}

} // namespace

bool output_path(char (&path)[kPathSize], const char* directory, const char* name) {
    int written;
    if (directory != nullptr && directory[0] != '\0') {
        const char* separator = output_os::kSeparator;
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
    out.unnamed = false;
    out.check_name_late = false;
    out.used = 0;
    out.path[0] = '\0';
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

    // A name the file could not take is reported now, as creating it in place would be, and
    // not by the rename after the whole picture has been written; or, with check_name_late,
    // when the name turns out to be in use.
    if (!out.check_name_late && !output_os::name_takes_file(out.path))
        return OutputOpen::CannotCreate;
    out.temp_slot = take_temp_slot();
    if (out.temp_slot < 0) return OutputOpen::CannotCreate;
    TempSlot& place = g_temps[out.temp_slot];
    std::memcpy(place.final_path, out.path, std::strlen(out.path) + 1);
    place.path[0] = '\0';
    place.unnamed_fd = -1;
    place.check_name = out.check_name_late;
    if (create_unnamed(out)) return OutputOpen::Ok;
    if ((out.check_name_late && !output_os::name_takes_file(out.path)) ||
        !create_temp(out, out.temp_slot)) {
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

bool output_write_at(OutputFile& out, std::uint64_t offset, const void* bytes, std::size_t length) {
    drain(out);
    if (out.sink != nullptr || out.failed || out.fd < 0) return false;
    if (!output_os::write_at(out.fd, offset, static_cast<const std::uint8_t*>(bytes), length))
        out.failed = true;
    return !out.failed;
}

bool output_close(OutputFile& out) {
    drain(out);
    if (out.sink != nullptr) return true;
    if (out.fd < 0) return false;
    if (out.unnamed && !out.failed) {
        // Kept open: only through its descriptor can the file be given its name.
        g_temps[out.temp_slot].unnamed_fd = out.fd;
        out.fd = -1;
        out.unnamed = false;
        return true;
    }
    bool ok = !out.failed;
    if (!output_os::close_file(out.fd)) ok = false;
    out.fd = -1;
    if (!ok) remove_temp(out);
    return ok;
}

OutputPlaced output_commit(OutputFile& out) {
    if (out.sink != nullptr) return OutputPlaced::Ok;
    ClosedFile closed;
    output_hand_over(out, closed);
    return output_commit_closed(closed);
}

void output_hand_over(OutputFile& from, ClosedFile& closed) {
    closed.temp_slot = from.fd < 0 ? from.temp_slot : -1;
    if (closed.temp_slot >= 0) from.temp_slot = -1;
}

OutputPlaced output_commit_closed(ClosedFile& closed) {
    if (closed.temp_slot < 0) return OutputPlaced::Failed;
    const int slot = closed.temp_slot;
    closed.temp_slot = -1;
    if (!commit_start()) return OutputPlaced::Failed;
    const OutputPlaced placed = place_slot(slot);
    release_slot(slot);
    commit_end();
    return placed;
}

OutputPlaced output_commit_set(ClosedFile* files, int count, int& failed) {
    failed = -1;
    for (int i = 0; i < count && failed < 0; ++i)
        if (files[i].temp_slot < 0) failed = i;
    if (failed >= 0) {
        for (int i = 0; i < count; ++i)
            output_remove_closed(files[i]);
        return OutputPlaced::Failed;
    }
    if (!commit_start()) {
        for (int i = 0; i < count; ++i)
            files[i].temp_slot = -1;
        failed = 0;
        return OutputPlaced::Failed;
    }
    for (int i = 0; i < count; ++i)
        g_temps[files[i].temp_slot].aside[0] = '\0';
    OutputPlaced result = OutputPlaced::Ok;
    for (int i = 0; i < count && result == OutputPlaced::Ok; ++i) {
        if (set_aside(g_temps[files[i].temp_slot])) continue;
        result = OutputPlaced::Failed;
        failed = i;
    }
    int placed = count; // files[placed] to the last are in place
    bool placing_failed = false;
    while (result == OutputPlaced::Ok && placed > 0) {
        result = place_slot(files[placed - 1].temp_slot);
        if (result == OutputPlaced::Ok) {
            --placed;
        } else {
            failed = placed - 1;
            placing_failed = true; // and its temporary file is gone
        }
    }
    for (int i = 0; i < count; ++i) {
        const int slot = files[i].temp_slot;
        files[i].temp_slot = -1;
        TempSlot& place = g_temps[slot];
        const bool had_aside = place.aside[0] != '\0';
        if (result == OutputPlaced::Ok) {
            if (had_aside) output_os::remove_file(place.aside);
        } else if (had_aside && i < placed && place.aside_linked) {
            // The earlier file never left its name.
            output_os::remove_file(place.aside);
        } else if (had_aside) {
            // The earlier file back under its name, over the new one if that got there.
            output_os::rename_over(place.aside, place.final_path);
        } else if (i >= placed) {
            // Nothing stood under the name before: the file just put there goes.
            output_os::remove_file(place.final_path);
        }
        place.aside[0] = '\0';
        if (result != OutputPlaced::Ok && i < placed && !(placing_failed && i == placed - 1))
            discard_slot(slot); // never put in place
        else
            release_slot(slot);
    }
    commit_end();
    return result;
}

void output_remove_closed(ClosedFile& closed) {
    if (closed.temp_slot < 0) return;
    discard_alone(closed.temp_slot);
    closed.temp_slot = -1;
}

bool output_finish(OutputFile& out) {
    return output_close(out) && output_commit(out) == OutputPlaced::Ok;
}

void output_abandon(OutputFile& out) {
    out.used = 0;
    if (out.sink != nullptr) return;
    if (out.fd >= 0) output_os::close_file(out.fd);
    out.fd = -1;
    if (out.temp_slot >= 0) remove_temp(out);
}

void output_os::remove_temps_at_end() {
    g_ending.store(true);
    // A creation under way on another thread finishes first (the creating thread holds the
    // handler off itself meanwhile); one that never returns is not waited for long.
    for (int waited = 0; waited < 200 && g_creating.load() != 0; ++waited)
        output_os::pause_briefly();
    // Files being put in place get there first, however long that takes: a few renames.
    while (g_committing.load() != 0)
        output_os::pause_briefly();
    for (TempSlot& slot : g_temps)
        if (slot.active.load() != 0) output_os::remove_file(slot.path);
}

OutputFolder output_make_folder(const char* path) {
    int found = output_os::folder_state(path);
    if (found >= 0) return found == 1 ? OutputFolder::Ok : OutputFolder::NotAFolder;

    char partial[kPathSize];
    std::size_t length = std::strlen(path);
    if (length >= sizeof partial) return OutputFolder::CannotCreate;
    std::memcpy(partial, path, length + 1);
    // Each parent in turn; one that already exists, or a drive such as "C:", fails harmlessly,
    // and whether the whole path became a folder is all that counts.
    for (std::size_t i = 1; i < length; ++i) {
        if (!output_os::is_separator(partial[i]) || output_os::is_separator(partial[i - 1]))
            continue;
        partial[i] = '\0';
        output_os::make_one_folder(partial);
        partial[i] = path[i];
    }
    output_os::make_one_folder(partial);
    return output_os::folder_state(path) == 1 ? OutputFolder::Ok : OutputFolder::CannotCreate;
}

} // namespace zidura
