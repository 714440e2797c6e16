/*
 * Turns a raw image into a stream of ECM records. encode_image types each whole sector with
 * sector_type, gathers neighbours of one type in a run and writes the run through put_record when
 * the type changes. The stream must be built in order: magic, records, then put_end, whose
 * checksum covers the decoded bytes, not the stored ones.
 */
#include "support/ecm_encode.h"

#include <algorithm>
#include <cstring>

#include "support/disc_images.h"

namespace ecm_encode {
namespace {

constexpr std::size_t kSector = 2352;

int from_bcd(std::uint8_t value) {
    return (value >> 4) * 10 + (value & 0x0F);
}

// The type the ECM tool gives the sector at `at`: whether re-making it from its data gives it
// back, as its sectors are only ever stored where decoding restores them exactly.
int sector_type(const std::uint8_t* at) {
    static const std::uint8_t sync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    if (std::memcmp(at, sync, 12) != 0 || (at[15] != 1 && at[15] != 2)) return 0;
    // The address counts 75 sectors to a second and starts at 150: BCD 00:02:00 gives 150, so
    // sector 0. Anything lower would wrap in the unsigned cast below.
    const int address = (from_bcd(at[12]) * 60 + from_bcd(at[13])) * 75 + from_bcd(at[14]);
    if (address < 150) return 0;
    std::uint8_t made[kSector] = {};
    const bool mode1 = at[15] == 1;
    disc_images::encode_sector(
        mode1 ? disc_images::DataMode::Mode1 : disc_images::DataMode::Mode2Form1,
        static_cast<std::uint32_t>(address - 150), at + (mode1 ? 16 : 24), made);
    if (std::memcmp(made, at, kSector) != 0) return 0;
    return mode1 ? 1 : 2;
}

// The first byte holds the type in bits 0 and 1, five count bits above it and a continuation flag
// in bit 7; later bytes hold seven bits each, lowest first. Type 0 with 2351 gives BC 49.
void put_count(std::vector<std::uint8_t>& out, int type, std::uint64_t stored_count) {
    std::uint64_t n = stored_count;
    std::uint8_t first = static_cast<std::uint8_t>(type | (n & 0x1F) << 2);
    n >>= 5;
    if (n != 0) first |= 0x80;
    out.push_back(first);
    while (n != 0) {
        std::uint8_t byte = n & 0x7F;
        n >>= 7;
        if (n != 0) byte |= 0x80;
        out.push_back(byte);
    }
}

} // namespace

std::uint32_t edc(const std::uint8_t* bytes, std::size_t length, std::uint32_t crc) {
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xD8018001u : 0);
    }
    return crc;
}

void put_magic(std::vector<std::uint8_t>& out) {
    out.insert(out.end(), {'E', 'C', 'M', 0});
}

void put_record(std::vector<std::uint8_t>& out, int type, std::uint64_t count,
                const std::uint8_t* stored, std::size_t stored_size) {
    // Counts are stored less one, so a count of 0 would wrap; flush skips empty runs for that
    // reason.
    put_count(out, type, count - 1);
    out.insert(out.end(), stored, stored + stored_size);
}

void put_end(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& decoded) {
    // The largest 32-bit count marks the end and comes out as FC FF FF FF 3F.
    put_count(out, 0, 0xFFFFFFFF);
    const std::uint32_t sum = edc(decoded.data(), decoded.size());
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
}

std::vector<std::uint8_t> encode_image(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out;
    put_magic(out);
    std::vector<std::uint8_t> stored;
    int run_type = -1;
    std::uint64_t run_count = 0;
    auto flush = [&] {
        if (run_count != 0) put_record(out, run_type, run_count, stored.data(), stored.size());
        stored.clear();
        run_count = 0;
    };
    auto add = [&](int type, const std::uint8_t* bytes, std::size_t size, std::uint64_t count) {
        if (type != run_type) flush();
        run_type = type;
        stored.insert(stored.end(), bytes, bytes + size);
        run_count += count;
    };
    std::size_t at = 0;
    for (; at + kSector <= raw.size(); at += kSector) {
        const std::uint8_t* sector = raw.data() + at;
        switch (sector_type(sector)) {
        case 1:
            add(1, sector + 12, 3, 1);
            // Adds 0 to the count, since the address above already counted this sector.
            add(1, sector + 16, 2048, 0);
            break;
        case 2:
            // These type 0 bytes break the run, so each Mode 2 sector gets a type 2 record of its
            // own.
            add(0, sector, 16, 16);
            add(2, sector + 20, 4 + 2048, 1);
            break;
        default:
            add(0, sector, kSector, kSector);
        }
    }
    if (at < raw.size()) add(0, raw.data() + at, raw.size() - at, raw.size() - at);
    flush();
    put_end(out, raw);
    return out;
}

} // namespace ecm_encode
