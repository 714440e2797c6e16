// The walk over ROZURE.DEZ and the decoding of its picture entries.
//
// The archive has no directory. The walk looks at the first 36 bytes of every 2048-byte sector
// from offset 2048 on; a sector whose header bytes hold zeros where an entry header has them is
// a candidate, and a candidate whose payload begins as a picture does is an entry. An entry is
// read whole into the record buffer, descrambled with its one-byte key, expanded into the image
// buffer and handed to the writer; the walk then skips the sectors the entry occupies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry/entry_read.h"
#include "run/state.h"

namespace zidura {

// What became of a recognised entry.
enum class EntryOutcome : std::uint8_t {
    Written,   // a picture of 512 pixels or more: the entry gives a file
    TooSmall,  // fewer than 512 pixels decoded: no file
    BadLength, // payload length that cannot hold an image block or overflows the record buffer
    BadSize,   // width or height of zero or less, or more pixels than the image buffer holds
    BadCopy,   // a copy run whose source lies outside the image buffer
    Lost,      // its payload could not all be read: no file, its number used up
};

// Descrambles and decodes the entry in the record buffer (image block at `block_offset`, the
// payload ending at `end`) into the image buffer, setting the picture's width and height.
EntryOutcome decode_image_block(ConverterState& state, std::size_t end, std::size_t block_offset,
                                std::uint8_t key);

// One recognised entry as the walk hands it on. A decoded picture lies in the state's image
// buffer, its width and height beside it; the entry's bytes, descrambled from its image block
// on, in the record buffer.
struct WalkEntry {
    std::uint32_t number;
    std::uint64_t offset; // of its first byte in the archive
    EntryKind kind;
    EntryOutcome outcome;
    std::uint32_t length;  // payload bytes its header claims
    std::size_t block;     // offset of its image block in the record
    std::size_t end;       // bytes of the record read; 0 when its payload was not read
    std::uint8_t key;      // its scramble key
    std::uint64_t sectors; // the walk steps over: at least 1
};

// What takes the walk's entries: extracting pictures, listing entries or putting pictures
// back. The walk itself neither writes nor lists; it only reads, decodes and tells what it met
// of the disc.
struct WalkConsumer {
    void* context;
    // Takes one entry. False ends the walk; the consumer has said why.
    bool (*take)(ConverterState& state, void* context, const WalkEntry& entry);
    // Puts in place what is in hand before the walk prints a line of its own, so that lines
    // come out in the walk's order. False when that failed; the consumer has said so.
    bool (*drain)(ConverterState& state, void* context);
    // After the last entry, before the walk tells of a damaged disc; `entries` were met.
    void (*finish)(ConverterState& state, void* context, std::uint32_t entries);
    // Takes the lines the walk tells as it goes (a mended sector, a run of unreadable ones) and
    // those it closes with, for a consumer whose output has a form that lines would break;
    // null for the console.
    void (*tell)(ConverterState& state, void* context, const Report& report) = nullptr;
};

// Tells that `entry` at `offset` gives no file: its payload could not all be read.
void report_lost(ConverterState& state, std::uint32_t entry, std::uint64_t offset);

// Walks the whole archive, past any sectors that cannot be read, and hands every entry it
// recognises to `consumer`. Returns false when some sectors could not be read, when the disc
// has gone or when the consumer ended the walk; the closing message has then been printed.
bool scan_archive(ConverterState& state, const WalkConsumer& consumer);

} // namespace zidura
