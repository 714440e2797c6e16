// What writing an output file asks of the operating system, one implementation per OS
// (output_file_posix.cpp, output_file_windows.cpp; the unnamed files in output_unnamed_linux.cpp
// and output_unnamed_other.cpp); output_file.cpp builds the rest on it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zidura::output_os {

enum class Created : std::uint8_t { Ok, Taken, Failed };

// Creates `path` anew for writing, never opening anything already there (a file, a symlink,
// a pipe): Taken when the name is in use, Failed when no file can be made there at all. Sets
// `armed` once the file exists, and a signal that ends the run waits on this thread until then,
// so that no moment leaves a file of ours the handler would not remove, nor arms a name that
// someone else's file holds.
Created create_new(const char* path, int& fd, std::atomic<int>& armed);

// Creates a file with no name yet in `directory` (null or empty: the current one), open for
// writing: it is gone with its descriptor unless link_unnamed names it. False where the system
// or the file system has no such files, or none can be made there; the caller then creates a
// named one as above.
bool create_unnamed(const char* directory, int& fd);

// Gives the unnamed file open as `fd` the name `path`, never replacing anything there: Taken
// when the name is in use (a file, a symlink, a folder). With `armed`, sets it once the name
// exists, as create_new does.
Created link_unnamed(int fd, const char* path, std::atomic<int>* armed);

bool write_all(int fd, const std::uint8_t* bytes, std::size_t length);
// Overwrites `length` bytes at `offset` of the file, already written, and leaves the file's
// position at its end, where write_all goes on.
bool write_at(int fd, std::uint64_t offset, const std::uint8_t* bytes, std::size_t length);
bool close_file(int fd);

// Puts `from` in place under `to`, replacing a file or a symlink there (the link itself, not
// what it points to).
bool rename_over(const char* from, const char* to);

// Removes a file's name. Safe in a signal handler.
void remove_file(const char* path);

enum class Aside : std::uint8_t { Linked, Moved, Nothing, Taken, Failed };

// Makes what stands at `path` (a file or a symlink, the link itself) reachable under `aside`,
// never replacing anything there: Linked when it stays at `path` as well, Moved when it is
// only at `aside` now, Taken when `aside` is in use, Nothing when nothing stands at `path`.
Aside set_aside(const char* path, const char* aside);

// The signals that end the run wait while this thread puts files in place, so that the handler
// never runs on it halfway; let_ending lets them in again. Not nested. (Windows runs its console
// handler on a thread of its own, which waits for the files instead.)
void hold_ending();
void let_ending();

// Whether a file may be put under `path`: nothing is there yet, a symlink (replaced itself),
// or a file this process may overwrite. A directory or a read-only file is not replaced.
bool name_takes_file(const char* path);

// 1 for a folder, 0 for anything else, -1 for nothing there.
int folder_state(const char* path);
void make_one_folder(const char* path);

// Lets other threads run for a moment; safe in a signal handler.
void pause_briefly();

// The run is ending: creates no more temporary files and removes every one there is. Called
// by the signal or console handler, on whatever thread that runs.
void remove_temps_at_end();

bool is_separator(char c);
extern const char kSeparator[];

} // namespace zidura::output_os

namespace zidura {

// The handlers that remove the temporary files when the run is ended from outside (signals; on
// Windows the console's Ctrl+C, Ctrl+Break, close, logoff and shutdown events), and file-size
// limits reported as write errors instead of killing the process (SIGXFSZ).
void output_install_signal_handlers();

} // namespace zidura
