/*
 * Rebuilds a target from a source and a patch, and answers with an empty string or the reason it
 * stopped. The BPS and PPF appliers work on byte vectors: each checks the header first, then moves
 * a read position through the patch while filling the target. BPS builds the target from nothing
 * and closes with checksums, whereas PPF overwrites parts of a copy of the source. VCDIFF is left
 * to an external program working on files. After a failure the target may be half built, so
 * callers should look at the returned string first.
 */
#include "support/patch_apply.h"

#include <filesystem>

#include <zlib.h>

#include "support/run_program.h"

namespace patch_apply {
namespace {

std::uint32_t crc_of(const std::uint8_t* bytes, std::size_t length) {
    return static_cast<std::uint32_t>(crc32(0L, bytes, static_cast<uInt>(length)));
}

// Does no bounds check: the caller must know that four bytes lie at this position.
std::uint32_t le32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A BPS number: seven bits a digit, least significant first, the last one flagged by its top
// bit, each further digit adding one more of its weight.
bool bps_number(const Bytes& patch, std::size_t end, std::size_t& at, std::uint64_t& value) {
    // Adding the weight at each further digit gives every value one spelling. The bytes 00 80 read
    // as 128: the first digit adds 0, the step to the second adds 128, and the second adds 0 and
    // ends the number.
    value = 0;
    std::uint64_t shift = 1;
    // At the tenth digit the weight is already 2^63, so a further one could not fit in 64 bits.
    for (int digits = 0; digits < 10; ++digits) {
        if (at >= end) return false;
        const std::uint8_t x = patch[at++];
        value += (x & 0x7F) * shift;
        if (x & 0x80) return true;
        shift <<= 7;
        value += shift;
    }
    return false;
}

} // namespace

std::string bps(const Bytes& source, const Bytes& patch, Bytes& target) {
    // The shortest patch has the four-byte signature, three numbers of one byte each and three
    // CRCs of four bytes.
    if (patch.size() < 4 + 3 + 12 || patch[0] != 'B' || patch[1] != 'P' || patch[2] != 'S' ||
        patch[3] != '1')
        return "not a BPS patch";
    // Numbers and actions must stop here. The CRCs of source, target and patch follow, in that
    // order.
    const std::size_t end = patch.size() - 12;
    std::size_t at = 4;
    std::uint64_t source_size = 0, target_size = 0, metadata = 0;
    if (!bps_number(patch, end, at, source_size) || !bps_number(patch, end, at, target_size) ||
        !bps_number(patch, end, at, metadata) || metadata > end - at)
        return "bad header";
    at += static_cast<std::size_t>(metadata);
    if (source_size != source.size()) return "source size differs";
    if (le32(patch, end) != crc_of(source.data(), source.size())) return "source CRC differs";
    // Given its full size at once, so that the actions can write by index.
    target.assign(static_cast<std::size_t>(target_size), 0);
    std::uint64_t output = 0, source_relative = 0, target_relative = 0;
    while (at < end) {
        std::uint64_t action = 0;
        if (!bps_number(patch, end, at, action)) return "bad action";
        // The low two bits choose the action and the rest is the length less one: 13 is 3 * 4 + 1,
        // a TargetRead of 4 bytes.
        const std::uint64_t length = (action >> 2) + 1;
        // Output never exceeds the target size, so this subtraction cannot wrap, and the check
        // keeps each write below inside the target.
        if (length > target_size - output) return "action past the target";
        switch (action & 3) {
        case 0: // SourceRead
            // SourceRead has no offset of its own; it takes the source bytes at the same position
            // as the output.
            if (output + length > source.size()) return "SourceRead past the source";
            for (std::uint64_t i = 0; i < length; ++i, ++output)
                target[output] = source[output];
            break;
        case 1: // TargetRead
            if (length > end - at) return "TargetRead past the patch";
            for (std::uint64_t i = 0; i < length; ++i)
                target[output++] = patch[at++];
            break;
        case 2:   // SourceCopy
        case 3: { // TargetCopy
            std::uint64_t offset = 0;
            if (!bps_number(patch, end, at, offset)) return "bad offset";
            // Each kind of copy has its own cursor, which stays where the last copy of that kind
            // ended. The offset moves it from there, with the sign in the lowest bit: 4 goes
            // forward by 2, 5 goes back by 2.
            std::uint64_t& relative = (action & 3) == 2 ? source_relative : target_relative;
            const std::uint64_t distance = offset >> 1;
            if (offset & 1) {
                if (distance > relative) return "copy before the start";
                relative -= distance;
            } else {
                relative += distance;
            }
            for (std::uint64_t i = 0; i < length; ++i) {
                if ((action & 3) == 2) {
                    if (relative >= source.size()) return "SourceCopy past the source";
                    target[output++] = source[relative++];
                } else {
                    // Tested byte by byte because a copy may run into what it has just written.
                    // Starting one byte behind the output with length 4, it repeats that last byte
                    // four times.
                    if (relative >= output) return "TargetCopy from ahead";
                    target[output++] = target[relative++];
                }
            }
            break;
        }
        }
    }
    if (output != target_size) return "target short";
    if (le32(patch, end + 4) != crc_of(target.data(), target.size())) return "target CRC differs";
    // Covers everything but its own four bytes, the other two CRCs included.
    if (le32(patch, end + 8) != crc_of(patch.data(), patch.size() - 4)) return "patch CRC differs";
    return "";
}

std::string ppf(const Bytes& source, const Bytes& patch, Bytes& target) {
    constexpr std::size_t kHeader = 60, kBlock = 1024, kBlockAt = 0x9320;
    // The length is tested first, so that the header bytes read below exist.
    if (patch.size() < kHeader || std::string(patch.begin(), patch.begin() + 5) != "PPF30" ||
        patch[5] != 2)
        return "not a PPF 3.0 patch";
    if (patch[56] != 0) return "not of image type BIN";
    if (patch[58] != 0) return "undo data";
    std::size_t at = kHeader;
    if (patch[57] == 1) {
        if (patch.size() < kHeader + kBlock) return "check block cut short";
        if (source.size() < kBlockAt + kBlock ||
            !std::equal(patch.begin() + kHeader, patch.begin() + kHeader + kBlock,
                        source.begin() + kBlockAt))
            return "check block differs from the source";
        // Records begin at byte 1084 with a check block, at 60 without one.
        at += kBlock;
    } else if (patch[57] != 0) {
        return "bad block check flag";
    }
    target = source;
    while (at < patch.size()) {
        // A record opens with eight bytes of offset, lowest first, and one of length, so it
        // carries at most 255 bytes of data.
        if (patch.size() - at < 9) return "record cut short";
        std::uint64_t offset = 0;
        for (int i = 0; i < 8; ++i)
            offset |= static_cast<std::uint64_t>(patch[at + i]) << (8 * i);
        const std::size_t length = patch[at + 8];
        at += 9;
        // A zero length is refused instead of being passed over as a record that changes nothing.
        if (length == 0) return "empty record";
        if (length > patch.size() - at) return "record data cut short";
        if (offset + length > target.size()) return "record past the file's end";
        std::copy(patch.begin() + static_cast<long>(at),
                  patch.begin() + static_cast<long>(at + length),
                  target.begin() + static_cast<long>(offset));
        at += length;
    }
    return "";
}

std::string xdelta3_path() {
    for (const char* path : {"/usr/bin/xdelta3", "/usr/local/bin/xdelta3"})
        if (std::filesystem::exists(path)) return path;
    return "";
}

// Needs the program to be installed, so a test calls XDELTA3_OR_SKIP first. With -f an output file
// that already exists is overwritten.
std::string xdelta3(const std::string& source, const std::string& patch, const std::string& out) {
    const testing_support::ProgramResult result =
        testing_support::run_program(xdelta3_path(), {"-d", "-f", "-s", source, patch, out}, ".");
    if (result.status == 0) return "";
    return "xdelta3 status " + std::to_string(result.status) + ": " + result.errors;
}

} // namespace patch_apply
