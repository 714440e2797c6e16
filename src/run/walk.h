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
    Written,     // a file was written (or, when only listing, would be)
    TooSmall,    // fewer than 512 pixels decoded: no file
    BadLength,   // payload length that cannot hold an image block or overflows the record buffer
    BadSize,     // width or height of zero or less, or more pixels than the image buffer holds
    BadCopy,     // a copy run whose source lies outside the image buffer
    WriteFailed, // the writer failed and has said so: the run ends
    Lost,        // its payload could not all be read: no file, its number used up
};

// Descrambles and decodes the entry in the record buffer (image block at `block_offset`, the
// payload ending at `end`), then hands a large enough picture to the writer.
EntryOutcome decode_image_block(ConverterState& state, std::uint32_t entry, std::size_t end,
                                std::size_t block_offset, std::uint8_t key);

// Walks the whole archive, past any sectors that cannot be read. Returns false when some could
// not, when the disc has gone or when a writer failed; the closing message has then been
// printed.
bool scan_archive(ConverterState& state);

} // namespace zidura
