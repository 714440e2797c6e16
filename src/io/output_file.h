// One output picture file, written so that no damaged file ever stands under a picture's name.
//
// The bytes go to a temporary file beside the final one, through a buffer written out in large
// pieces. Where the system allows (Linux, on most file systems) that file has no name at all
// until it is complete, and is then linked in under the final name if that is free; it is gone
// with the process, so nothing is left of it whatever ends the run. Otherwise, and where a file
// or a symlink already stands under the final name, the file takes a temporary name beside it
// ("TAWNA007.BMP.tmp"), always anew: where that name is already taken (by a file, or by a
// symlink someone planted in a folder others can write to) the next free one is used
// ("TAWNA007.BMP.1.tmp", ...), so nothing is ever written through a symlink or into a file that
// was there before. Only when every write and the close have succeeded is it renamed over the
// final name, replacing a file or a symlink there (the link itself); on any failure it is
// removed, so a full disk or an interrupted run leaves the earlier file of that name, if any,
// untouched. Every signal that ends a run (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE), and on
// Windows Ctrl+C, Ctrl+Break and closing the console, removes every temporary file before the
// process ends; one being put in place at that moment (or a set of them) is put in place
// first, so that no name is removed after its file was renamed away from it.
//
// Writing and renaming are separate steps, so that the files written by the output workers are
// put in place in the order of the pictures.
//
// For tests and fuzzing the bytes can go to a function instead of a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constants.h"
#include "platform/output_file_os.h"
#include "platform/page_buffer.h"

namespace zidura {

using OutputSink = void (*)(void* context, const std::uint8_t* bytes, std::size_t length);

// Every field starts as "nothing open", also in a struct that is only zeroed or defaulted and
// never given to output_init: a descriptor of 0 would be the program's standard input, which a
// release at the end of a run would otherwise close (a dropped window's wait for Enter then read
// end-of-file at once), and a slot of 0 another file's name.
struct OutputFile {
    int fd = -1;          // the temporary file while it is open, or -1
    bool failed = false;  // a write failed: the file will be removed, not renamed
    bool unnamed = false; // the open file has no name yet
    // Whether the final name can take a file is first asked when the file is put in place, and
    // only if the name is in use; otherwise output_create asks. For the many small files of a
    // run: a look-up of each name beside the creations in the same folder cost more than all
    // the writing.
    bool check_name_late = false;
    std::size_t used = 0;
    std::uint8_t* buffer = nullptr; // kOutputBufferSize bytes, allocated once by output_init
    char path[kPathSize] = {};      // final path
    OutputSink sink = nullptr;      // when set, bytes go here and no file is made
    void* sink_context = nullptr;
    // Where the signal handler finds the temporary file's name while the file is there (open,
    // or closed and not yet renamed); -1 when there is none.
    int temp_slot = -1;
};

enum class OutputOpen : std::uint8_t { Ok, CannotCreate, NoMemory };

// Allocates the buffer. `sink` null means real files.
bool output_init(OutputFile& out, OutputSink sink, void* sink_context);
void output_release(OutputFile& out);

// Starts a file `name` inside `directory` (null or empty: the current directory). CannotCreate
// also when the name cannot take a file (unless `check_name_late`).
OutputOpen output_create(OutputFile& out, const char* directory, const char* name);

void output_write(OutputFile& out, const void* bytes, std::size_t length);

// Overwrites `length` bytes written before at `offset`, for a header whose fields are known
// only once the rest is written. False with a sink, which has had the bytes already, or when
// the write fails (the file is then failed).
bool output_write_at(OutputFile& out, std::uint64_t offset, const void* bytes, std::size_t length);

// Room for `length` bytes (at most kOutputBufferSize - kPageSize) at the end of the buffer; the
// caller fills them and then calls output_advance(length).
std::uint8_t* output_reserve(OutputFile& out, std::size_t length);
inline void output_advance(OutputFile& out, std::size_t length) {
    out.used += length;
}

// Writes out the rest and closes the temporary file. False when anything failed; the temporary
// file is then gone and the final name untouched.
bool output_close(OutputFile& out);

enum class OutputPlaced : std::uint8_t {
    Ok,
    NameRefused, // the name cannot take a file (asked late, see check_name_late)
    Failed,
};

// Puts the closed temporary file in place under the final name. Anything but Ok: the temporary
// file is gone and the final name untouched.
OutputPlaced output_commit(OutputFile& out);

// output_close, then output_commit.
bool output_finish(OutputFile& out);

// Temporary files that may exist at once: being written, or closed and waiting to be renamed.
inline constexpr int kMaxTempFiles = 64;

// A closed temporary file waiting to be put in place, held apart from the OutputFile that wrote
// it: the signal handler's place for it, where its path is kept. -1 when there is none.
struct ClosedFile {
    int temp_slot = -1;
};

// Moves the closed file that waits for output_commit from `from` to `closed`; `from` is then
// free for its next file.
void output_hand_over(OutputFile& from, ClosedFile& closed);

// Puts the closed file in place under its final name, as output_commit does.
OutputPlaced output_commit_closed(ClosedFile& closed);

// Removes the closed file.
void output_remove_closed(ClosedFile& closed);

// Puts the `count` closed files of one output (an image's sheet and the files it names) in
// place together, from the last to the first, so that a sheet given first never names a file
// not yet there: either every one stands under its final name or, on a failure, none does and
// whatever stood under those names before stands there again. Files already under the names are
// kept aside under a name of their own ("new.bin.old", the next free one as for temporary
// files) until the whole set is in place, and put back if a later step fails; a signal that ends
// the run waits until the set is committed or rolled back. On anything but Ok `failed` is the
// index of the file at fault. Every file of `files` is either in place or removed, whichever
// way it goes. One set at a time.
OutputPlaced output_commit_set(ClosedFile* files, int count, int& failed);

// `directory` and `name` joined as output_create joins them; false when the path is too long.
bool output_path(char (&path)[kPathSize], const char* directory, const char* name);

// Abandons the file being written.
void output_abandon(OutputFile& out);

enum class OutputFolder : std::uint8_t { Ok, NotAFolder, CannotCreate };

// Makes sure `path` is a folder, creating it and any missing parents.
OutputFolder output_make_folder(const char* path);

} // namespace zidura
