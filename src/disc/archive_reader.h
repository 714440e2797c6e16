// Reads the archive's bytes by offset, wherever they come from.
//
// The walk asks for 36 bytes at the start of every sector and, for an entry, for the rest of
// its payload. The reader serves both from a read-ahead window and reads the archive forward:
// a request takes what the window already holds and only the rest comes from the source,
// continuing where the window ends, so on an optical drive the archive streams past once
// without going back. Sectors the walk skips are read through when few, jumped over when many.
//
// A failed read is tried again, then narrowed down to the first 2048-byte sector that cannot be
// read: the request delivers the bytes before it and says why it came short (`failure`), so a
// scratched sector costs the walk that sector only, and the end of the archive is never taken
// for a failure or the other way round. A read-ahead that fails costs nothing until the walk
// needs the bytes it could not read.
//
// A host file is read ahead by a thread of its own, in reads of kReadAheadSize bytes that follow
// one another while the walk works on the bytes before them, so that a drive which reads only
// what it is asked for is never left waiting for the next request. A jump, or a read after a
// failure, starts it again from there; the walk's own retries are made with the thread idle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constants.h"

namespace zidura {

struct DiscImage; // an open disc image or drive, where image reading is built in
struct ReadAhead; // the reading thread of a host file (archive_reader.cpp)

enum class ArchiveSource : std::uint8_t {
    None,
    File,   // a file of the host's file system
    Memory, // bytes already in memory (tests and fuzzing)
    Image,  // a file inside a disc image or on a raw drive
};

// Why the last archive_read delivered fewer bytes than asked.
enum class ReadFailure : std::uint8_t {
    None,       // the archive ends there
    Unreadable, // the sector at `unreadable_at` could not be read, however often tried
    Gone,       // the disc or its drive has gone: nothing more will be read
};

inline constexpr int kReadAttempts = 3; // tries of a sector before it counts as unreadable
// Without one successful read for this long, the disc counts as gone.
inline constexpr std::uint64_t kGoneAfterMs = 180'000;
// Sectors the walk skips are read through up to this many bytes, jumped over beyond. A seek of
// an optical drive costs about 100 ms, the time it takes to read 4 MB at 40 MB/s; a drive reads
// through short forward gaps by itself anyway.
inline constexpr std::uint64_t kReadThroughLimit = 4 * 1024 * 1024; // bytes

// Bytes of the Memory source that fail to read: the first `failures` reads that reach them fail
// (UINT32_MAX: every read), as the bad sectors of a scratched disc do. A `mended` range reads
// well and is told once as the sector of `begin` mended, as a raw image's codes mend a sector.
struct MemoryFault {
    std::uint64_t begin; // first unreadable byte
    std::uint64_t end;   // just past the last
    std::uint32_t failures;
    bool gone; // the failure says the medium has gone rather than a bad sector
    bool mended;
};

// One read the Memory source served, in the order served (for tests).
struct MemoryRead {
    std::uint64_t offset;
    std::size_t length; // asked for
};

struct ArchiveReader {
    ArchiveSource source;
    std::uint64_t size; // bytes

    // Set by a source read that met an error: it delivered the bytes before the failure. `gone`
    // also when the error says that the medium or device is no longer there.
    bool failed;
    bool gone;

    // Of the last archive_read that came short.
    ReadFailure failure;
    std::uint64_t unreadable_at; // first byte of the unreadable sector

    // File
    int fd = -1; // -1 when none is open, also in a reader never opened
    // Memory
    const std::uint8_t* memory;
    std::uint64_t fail_at; // every byte from here on fails to read
    MemoryFault* faults;   // owned by the caller
    std::size_t fault_count;
    MemoryRead* read_log; // null, or room for read_log_capacity entries
    std::size_t read_log_capacity;
    std::size_t read_log_count; // reads served, also past the capacity
    // Image
    DiscImage* image;
    std::uint32_t first_block; // the archive's first 2048-byte block on the image

    std::uint8_t* window; // kReadWindowSize bytes, or null when the source is already memory
    ReadAhead* ahead;     // a host file's reading thread, whose reads the window then holds
    std::uint64_t window_offset;
    std::size_t window_length;
    bool window_failed; // the window ends where a read failed, not where the archive does

    std::uint64_t (*clock_ms)(); // a monotonic clock in milliseconds
    std::uint64_t last_success_ms;

    // Sectors of the archive mended from their error-correction codes, in the order they were
    // read, not yet told; the walk takes them after each read and prints a line for each.
    std::uint64_t corrected[kCorrectedQueue]; // byte offsets of the sectors in the archive
    std::size_t corrected_count;
    std::uint64_t corrected_dropped; // mended while the queue was full: counted, not told
};

// Opens a host file for reading. Returns false when it cannot be opened or is not a file.
bool archive_open_file(ArchiveReader& reader, const char* path);

// Serves `length` bytes from `bytes`, which must outlive the reader. Every byte from `fail_at`
// on is unreadable, as on a disc scratched from there to its end; pass UINT64_MAX for none.
void archive_open_memory(ArchiveReader& reader, const std::uint8_t* bytes, std::uint64_t length,
                         std::uint64_t fail_at);

// Serves the file of `size` bytes that starts at 2048-byte block `first_block` of an open disc
// image. Returns false when the read-ahead window cannot be allocated.
bool archive_open_image(ArchiveReader& reader, DiscImage* image, std::uint32_t first_block,
                        std::uint64_t size);

// Adds to a memory source the `count` unreadable ranges of `faults`, which must outlive the
// reader and whose failure counts it uses up. `log`, when not null, receives every read served.
void archive_memory_faults(ArchiveReader& reader, MemoryFault* faults, std::size_t count);
void archive_memory_log(ArchiveReader& reader, MemoryRead* log, std::size_t capacity);

// Gives a memory source the read-ahead window a file has, so that tests and fuzzing go through
// the same refills and failures. False when the window cannot be allocated.
bool archive_read_ahead(ArchiveReader& reader);

// Copies up to `length` bytes from `offset` into `destination` and returns how many arrived.
// Fewer than asked: `reader.failure` says whether the archive ends there or why not.
std::size_t archive_read(ArchiveReader& reader, std::uint64_t offset, std::uint8_t* destination,
                         std::size_t length);

// Records that the archive's sector at byte `offset` was mended from its error-correction code.
void archive_note_corrected(ArchiveReader& reader, std::uint64_t offset);

void archive_close(ArchiveReader& reader);

} // namespace zidura
