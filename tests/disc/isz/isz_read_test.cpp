// The ISZ decoder on files made by the tests' own encoder: every chunk kind decoded, and each
// fault of a file told apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "disc/isz/isz_read.h"
#include "support/isz_encode.h"

namespace {

using isz_encode::Chunk;
using zidura::UnpackResult;

// Ten sectors of distinct bytes, then eight of zeros, then three more: with 4-sector chunks,
// two all-zero chunks and a short last one.
std::vector<std::uint8_t> image() {
    // The size is 21 * 2048 = 43008 bytes, which chunks of 8192 cut into five full ones and a last
    // one of 2048. Sectors 12 to 15 fill the fourth chunk with zeros alone.
    std::vector<std::uint8_t> iso(21 * 2048, 0);
    // Adding the sector number, i >> 11, keeps the sectors distinct: i * 7 alone repeats every 256
    // bytes, so all ten would be equal. Sector 0 starts with 0, sector 1 with 1.
    for (std::size_t i = 0; i < 10 * 2048; ++i)
        iso[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
    for (std::size_t i = 18 * 2048; i < iso.size(); ++i)
        iso[i] = static_cast<std::uint8_t>(i >> 3);
    return iso;
}

isz_encode::Options options(std::vector<Chunk> kinds) {
    isz_encode::Options o;
    o.chunk_size = 4 * 2048;
    o.kinds = std::move(kinds);
    return o;
}

struct Decoded {
    UnpackResult result;
    std::vector<std::uint8_t> bytes;
};

Decoded decode(const std::vector<std::uint8_t>& isz, std::uint64_t limit = 1u << 30) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    EXPECT_TRUE(in != nullptr && out != nullptr);
    std::fwrite(isz.data(), 1, isz.size(), in);
    // The flush hands over the buffered bytes and lets the stream turn from writing to reading. It
    // still stands at its end, so going back to the start is left to isz_decode.
    std::fflush(in);
    std::uint64_t written = 0;
    Decoded decoded{zidura::isz_decode(in, out, limit, written), {}};
    // The size is the decoder's own count, after a failure too; the fread below checks that the
    // file really holds that many bytes.
    decoded.bytes.resize(static_cast<std::size_t>(written));
    std::rewind(out);
    EXPECT_EQ(std::fread(decoded.bytes.data(), 1, decoded.bytes.size(), out), decoded.bytes.size());
    std::fclose(in);
    std::fclose(out);
    return decoded;
}

TEST(IszDecode, StoredAndZlibChunksAndZerosGiveTheImage) {
    for (const auto& kinds : {std::vector<Chunk>{Chunk::Zlib}, std::vector<Chunk>{Chunk::Stored},
                              std::vector<Chunk>{Chunk::Stored, Chunk::Zlib}}) {
        Decoded decoded = decode(isz_encode::encode(image(), options(kinds)));
        EXPECT_EQ(decoded.result, UnpackResult::Ok);
        EXPECT_TRUE(decoded.bytes == image());
    }
}

struct IszFault {
    const char* name;
    // Edits the encoded file in place. It is a plain function pointer, so the lambdas in the table
    // cannot capture anything.
    void (*apply)(std::vector<std::uint8_t>& isz);
    std::uint64_t limit;
    UnpackResult result;
    std::size_t kept; // bytes of the image written before the fault
};

void PrintTo(const IszFault& c, std::ostream* os) {
    *os << c.name;
}

class IszBroken : public ::testing::TestWithParam<IszFault> {};

TEST_P(IszBroken, ToldApart) {
    const IszFault& c = GetParam();
    std::vector<std::uint8_t> isz =
        isz_encode::encode(image(), options({Chunk::Stored, Chunk::Zlib}));
    c.apply(isz);
    Decoded decoded = decode(isz, c.limit);
    EXPECT_EQ(decoded.result, c.result);
    // A wrong size must end the test here: std::equal takes its length from decoded.bytes and
    // would read past the end of whole if that were longer. With kept 0 it compares nothing and
    // holds.
    ASSERT_EQ(decoded.bytes.size(), c.kept);
    const std::vector<std::uint8_t> whole = image();
    EXPECT_TRUE(std::equal(decoded.bytes.begin(), decoded.bytes.end(), whole.begin()));
}

// The table: 6 entries of 3 bytes after the 64-byte header; the first chunk, stored, after it.
constexpr std::size_t kData = isz_encode::kHeaderSize + 6 * 3;
// Must equal the chunk_size set in options(). A stored chunk takes its full 8192 bytes in the
// file, so the second one, zlib, starts at kData + kChunk = 82 + 8192 = 8274.
constexpr std::size_t kChunk = 4 * 2048;

// The limit of 40000 lies below the image's 43008 bytes, and kept 0 there demands a refusal before
// anything is written. A damaged byte at 8294 or a cut at 8284 falls in the second chunk, so the
// first chunk's 8192 bytes must still come out.
INSTANTIATE_TEST_SUITE_P(
    Faults, IszBroken,
    ::testing::Values(IszFault{"not_isz", [](std::vector<std::uint8_t>& f) { f[3] = '?'; },
                               1u << 30, UnpackResult::NotThisKind, 0},
                      IszFault{"password", [](std::vector<std::uint8_t>& f) { f[16] = 1; },
                               1u << 30, UnpackResult::NotThisKind, 0},
                      IszFault{"segments", [](std::vector<std::uint8_t>& f) { f[39] = 0x40; },
                               1u << 30, UnpackResult::NotThisKind, 0},
                      IszFault{"chunk_count_wrong", [](std::vector<std::uint8_t>& f) { f[25] = 7; },
                               1u << 30, UnpackResult::NotThisKind, 0},
                      IszFault{"claims_more_than_the_limit", [](std::vector<std::uint8_t>&) {},
                               40000, UnpackResult::TooLarge, 0},
                      IszFault{"zlib_chunk_damaged",
                               [](std::vector<std::uint8_t>& f) { f[kData + kChunk + 20] ^= 0x55; },
                               1u << 30, UnpackResult::Corrupt, kChunk},
                      IszFault{"cut_in_the_second_chunk",
                               [](std::vector<std::uint8_t>& f) { f.resize(kData + kChunk + 10); },
                               1u << 30, UnpackResult::CutShort, kChunk},
                      IszFault{
                          "stored_length_wrong",
                          [](std::vector<std::uint8_t>& f) { f[isz_encode::kHeaderSize] ^= 0x01; },
                          1u << 30, UnpackResult::Corrupt, 0}),
    [](const ::testing::TestParamInfo<IszFault>& info) { return std::string(info.param.name); });

} // namespace
