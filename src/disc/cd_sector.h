// A CD data sector as a raw image stores it, 2352 bytes, checked and mended from its own codes.
//
//   0..11     sync: 00, ten FF, 00
//   12..15    header: address (minutes, seconds, frames in BCD) and mode
//   Mode 1:   16..2063 data, 2064..2067 EDC over bytes 0..2063, 2068..2075 zero
//   Mode 2 Form 1: 16..23 subheader (given twice), 24..2071 data, 2072..2075 EDC over 16..2071
//   2076..2247 P parity, 2248..2351 Q parity
//
// The EDC is a CRC-32 (polynomial 0x8001801B, least significant bit first). The parity is a
// product code over GF(2^8) of the 2064 bytes from byte 12 on: P over 86 columns of 24 bytes
// and two parity bytes each, then Q over 52 diagonals of 43 bytes and two parity bytes, which
// take the P bytes in too. In Mode 2 the header is left out of both, the parity taken as if it
// were zero, so that a sector keeps its codes wherever it is copied.
//
// Each code word of P and Q mends one wrong byte. A sector with a few wrong bytes is restored
// by passes of P and Q in turn, each pass mending what the other could not; the EDC then says
// whether the result is the sector as written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zidura {

inline constexpr std::size_t kRawSectorSize = 2352; // bytes of a raw sector, without subchannel

enum class SectorMode : std::uint8_t {
    Mode1,
    Mode2Form1,
};

enum class SectorState : std::uint8_t {
    Good,       // the EDC matches as read
    Corrected,  // mended in place from the parity; the EDC matches now
    Unreadable, // not restorable, or no sector at all
};

// Where the 2048 bytes of user data start in a raw sector.
constexpr std::size_t cd_sector_data_offset(SectorMode mode) {
    return mode == SectorMode::Mode1 ? 16 : 24;
}

// The CRC-32 the EDC field holds, over `length` bytes.
std::uint32_t cd_edc(const std::uint8_t* bytes, std::size_t length);

// The same CRC carried on from `crc` over `length` more bytes: cd_edc(a + b) is
// cd_edc_update(cd_edc(a), b).
std::uint32_t cd_edc_update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

// Whether `bytes` begins with the sync pattern of a data sector.
bool cd_has_sync(const std::uint8_t* bytes);

// Checks the raw sector and, when its EDC fails, mends it in place where the parity can. A
// sector whose sync pattern is mostly missing is no sector (a hole in the image) and counts as
// unreadable; a few wrong sync bytes are put right, since nothing else guards them.
SectorState cd_sector_check(std::uint8_t* sector, SectorMode mode);

// Makes the raw sector whole again after its data changed: writes the sync pattern, the EDC and
// the P and Q parity (and, in Mode 1, the eight zero bytes after the EDC) from the header, the
// subheader and the data the sector holds, which stay as they are.
void cd_sector_encode(std::uint8_t* sector, SectorMode mode);

// Writes the sync pattern and the P and Q parity over the bytes from 12 on as they stand, the
// header taken as zero when its mode byte says 2, whatever the EDC: the codes a CHD's
// compressor takes out of a sector only when they are exactly these, so that they are made
// again as they were.
void cd_sector_restore_codes(std::uint8_t* sector);

} // namespace zidura
