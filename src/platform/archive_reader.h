// Reads the archive's bytes by offset, wherever they come from.
//
// The walk asks for 36 bytes at the start of every sector. Serving each request with its own
// system call would make the walk cost a call per sector, so the reader keeps a read-ahead
// window and answers small requests from it; large requests (whole entries) go straight to the
// source. Whatever the source, a request tells the end of the archive (fewer bytes than asked,
// no error) apart from a failed read (the `failed` flag), so a scratched disc is never taken
// for a complete walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constants.h"

namespace zidura {

struct DiscImage; // an open disc image or drive, where image reading is built in

enum class ArchiveSource : std::uint8_t {
    None,
    File,   // a file of the host's file system
    Memory, // bytes already in memory (tests and fuzzing)
    Image,  // a file inside a disc image or on a raw drive
};

struct ArchiveReader {
    ArchiveSource source;
    std::uint64_t size; // bytes
    bool failed;        // a read failed: the rest of the archive is unknown

    // File
    int fd;
    // Memory
    const std::uint8_t* memory;
    std::uint64_t fail_at; // Memory only: reads reaching this offset fail (fault injection)
    // Image
    DiscImage* image;
    std::uint32_t first_block; // the archive's first 2048-byte block on the image

    std::uint8_t* window; // kReadWindowSize bytes, or null when the source is already memory
    std::uint64_t window_offset;
    std::size_t window_length;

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

// Gives a memory source the read-ahead window a file has, so that tests and fuzzing go through
// the same refills and failures. False when the window cannot be allocated.
bool archive_read_ahead(ArchiveReader& reader);

// Copies up to `length` bytes from `offset` into `destination` and returns how many arrived.
// Fewer than asked means the end of the archive, or a failure when `reader.failed` is set.
std::size_t archive_read(ArchiveReader& reader, std::uint64_t offset, std::uint8_t* destination,
                         std::size_t length);

// Records that the archive's sector at byte `offset` was mended from its error-correction code.
void archive_note_corrected(ArchiveReader& reader, std::uint64_t offset);

void archive_close(ArchiveReader& reader);

} // namespace zidura
