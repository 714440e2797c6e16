// Follows the description of the ECM format in the notes of Neill Corlett's ECM tools
// (cmdpack 1.03, "ecm.c"), the program that made the format:
//
//   "ECM\0", then records, then the EDC of all the decoded bytes (4 bytes, least significant
//   first). A record begins with its type and count: the first byte holds the type in its low
//   two bits and the count's low five bits above them; while a byte's top bit is set, the next
//   byte gives seven more bits of the count. The count is stored less one; a count of
//   0xFFFFFFFF ends the records.
//     type 0: that many bytes, as they are;
//     type 1: that many Mode 1 sectors, each stored as its address (3 bytes) and its 2048 bytes
//             of data, decoded to 2352 bytes;
//     type 2: that many Mode 2 Form 1 sectors, each stored as the second copy of its subheader
//             (4 bytes) and its 2048 bytes of data, decoded to 2336 bytes (no sync, no header);
//     type 3: the same for Form 2: subheader and 2324 bytes of data, decoded to 2336 bytes.
//
// A raw Mode 2 image has its sync and header stored before each sector as type 0 bytes.
#include "disc/ecm/ecm_read.h"

#include <cstring>

#include "disc/cd_sector.h"

namespace zidura {
namespace {

constexpr std::uint8_t kMagic[4] = {'E', 'C', 'M', 0};
constexpr std::uint64_t kEndCount = 0xFFFFFFFF;
constexpr std::size_t kMode2Size = 2336; // a Mode 2 sector without sync and header
constexpr std::size_t kForm2Data = 2324; // data bytes of a Form 2 sector
constexpr std::size_t kInputSize = 64 * 1024;

// The input, read through one buffer: records are a few bytes or one sector each.
struct EcmInput {
    std::FILE* file;
    std::size_t at;
    std::size_t used;
    std::uint8_t buffer[kInputSize];
};

bool fill(EcmInput& input) {
    input.at = 0;
    input.used = std::fread(input.buffer, 1, sizeof input.buffer, input.file);
    return input.used > 0;
}

bool take(EcmInput& input, std::uint8_t* destination, std::size_t length) {
    while (length > 0) {
        if (input.at == input.used && !fill(input)) return false;
        std::size_t n = input.used - input.at < length ? input.used - input.at : length;
        std::memcpy(destination, input.buffer + input.at, n);
        input.at += n;
        destination += n;
        length -= n;
    }
    return true;
}

int take_byte(EcmInput& input) {
    std::uint8_t byte;
    return take(input, &byte, 1) ? byte : -1;
}

void put_le32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Builds the sector of `type` from its stored bytes, read into place, and says which bytes of
// `sector` are the decoded ones.
bool decode_sector(EcmInput& input, int type, std::uint8_t (&sector)[kRawSectorSize],
                   const std::uint8_t*& decoded, std::size_t& size) {
    std::memset(sector, 0, sizeof sector);
    if (type == 1) {
        if (!take(input, sector + 12, 3) || !take(input, sector + 16, 2048)) return false;
        sector[15] = 1;
        cd_sector_encode(sector, SectorMode::Mode1);
        decoded = sector;
        size = kRawSectorSize;
        return true;
    }
    // The subheader is stored once, as its second copy; the header is zero, as the parity of a
    // Mode 2 sector takes it.
    std::size_t data = type == 2 ? 2048 : kForm2Data;
    if (!take(input, sector + 20, 4 + data)) return false;
    std::memcpy(sector + 16, sector + 20, 4);
    if (type == 2) {
        cd_sector_encode(sector, SectorMode::Mode2Form1);
    } else {
        put_le32(sector + 24 + kForm2Data, cd_edc(sector + 16, 8 + kForm2Data));
    }
    decoded = sector + 16;
    size = kMode2Size;
    return true;
}

UnpackResult decode_records(EcmInput& input, std::FILE* out, std::uint64_t limit,
                            std::uint64_t& written) {
    std::uint8_t magic[4];
    if (!take(input, magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
        return UnpackResult::NotThisKind;
    std::uint32_t edc = 0;
    std::uint8_t sector[kRawSectorSize];
    for (;;) {
        int byte = take_byte(input);
        if (byte < 0) return UnpackResult::CutShort;
        const int type = byte & 3;
        std::uint64_t count = static_cast<std::uint64_t>(byte >> 2) & 0x1F;
        for (int bits = 5; (byte & 0x80) != 0; bits += 7) {
            byte = take_byte(input);
            if (byte < 0) return UnpackResult::CutShort;
            if (bits > 31) return UnpackResult::Corrupt;
            count |= static_cast<std::uint64_t>(byte & 0x7F) << bits;
        }
        if (count == kEndCount) break;
        if (count > kEndCount) return UnpackResult::Corrupt;
        ++count;
        for (std::uint64_t done = 0; done < count;) {
            const std::uint8_t* decoded = sector;
            std::size_t size;
            if (type == 0) {
                size = count - done < sizeof sector ? static_cast<std::size_t>(count - done)
                                                    : sizeof sector;
                if (!take(input, sector, size)) return UnpackResult::CutShort;
                done += size;
            } else {
                if (!decode_sector(input, type, sector, decoded, size))
                    return UnpackResult::CutShort;
                ++done;
            }
            if (size > limit - written) return UnpackResult::TooLarge;
            if (std::fwrite(decoded, 1, size, out) != size) return UnpackResult::WriteFailed;
            edc = cd_edc_update(edc, decoded, size);
            written += size;
        }
    }
    std::uint8_t stored[4];
    if (!take(input, stored, sizeof stored)) return UnpackResult::CutShort;
    const std::uint32_t expected =
        static_cast<std::uint32_t>(stored[0]) | static_cast<std::uint32_t>(stored[1]) << 8 |
        static_cast<std::uint32_t>(stored[2]) << 16 | static_cast<std::uint32_t>(stored[3]) << 24;
    return expected == edc ? UnpackResult::Ok : UnpackResult::Corrupt;
}

} // namespace

UnpackResult ecm_decode(std::FILE* in, std::FILE* out, std::uint64_t limit,
                        std::uint64_t& written) {
    written = 0;
    static EcmInput input; // one decoding at a time: the image opener's thread alone
    input.file = in;
    input.at = input.used = 0;
    if (std::fseek(in, 0, SEEK_SET) != 0) return UnpackResult::NotThisKind;
    UnpackResult result = decode_records(input, out, limit, written);
    // What was written before a failure is kept: a file cut short still holds a readable part.
    if (std::fflush(out) != 0 && result != UnpackResult::NotThisKind)
        return UnpackResult::WriteFailed;
    return result;
}

} // namespace zidura
