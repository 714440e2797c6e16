// An ECM encoder for the tests: Debian ships no ECM tool, so the images the reader is tested on
// are made here, from the format's public description (the notes of Neill Corlett's ECM tools,
// cmdpack 1.03), apart from the reader's own code.
#pragma once

#include <cstdint>
#include <vector>

namespace ecm_encode {

// One record: `type` 0 (bytes as they are), 1 (Mode 1 sectors), 2 (Mode 2 Form 1) or 3
// (Mode 2 Form 2), and the bytes stored for it: for type 0 the bytes themselves; for type 1 each
// sector's 3-byte address and 2048 data bytes; for types 2 and 3 each sector's subheader (4
// bytes) and its 2048 or 2324 data bytes. `count` is bytes for type 0, sectors otherwise.
void put_record(std::vector<std::uint8_t>& out, int type, std::uint64_t count,
                const std::uint8_t* stored, std::size_t stored_size);

// "ECM\0".
void put_magic(std::vector<std::uint8_t>& out);

// The end of the records and the EDC of every decoded byte.
void put_end(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& decoded);

// The EDC, computed a bit at a time (CRC-32 of polynomial 0x8001801B, reflected).
std::uint32_t edc(const std::uint8_t* bytes, std::size_t length, std::uint32_t crc = 0);

// A raw image of 2352-byte sectors as the ECM tool encodes it: each Mode 1 sector whose codes
// are its own as one type 1 record, each Mode 2 Form 1 sector as its 16 bytes of sync and
// header then a type 2 record, runs of sectors of one type in one record, anything else (audio,
// a sector whose codes do not match) as bytes.
std::vector<std::uint8_t> encode_image(const std::vector<std::uint8_t>& raw);

} // namespace ecm_encode
