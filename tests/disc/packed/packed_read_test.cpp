// The libarchive side of the wrapped images, on files made in code: a member decoded whole, and
// each way a decoding must stop told apart, before any image reader sees the bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "disc/packed/packed_read.h"
#include "support/run_program.h"
#include "support/stored_zip.h"

namespace {

using zidura::UnpackResult;

std::vector<std::uint8_t> payload() {
    std::vector<std::uint8_t> data(100000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 31 + (i >> 7));
    return data;
}

struct Packed {
    const char* name;
    const char* file; // its name, which says the wrapper
    bool stream;      // one compressed stream, not an archive's member
    std::vector<std::uint8_t> (*make)();
    std::uint64_t limit;
    UnpackResult result;
};

void PrintTo(const Packed& c, std::ostream* os) {
    *os << c.name;
}

class PackedExtract : public ::testing::TestWithParam<Packed> {};

TEST_P(PackedExtract, DecodesOrStopsForItsReason) {
    const Packed& c = GetParam();
    const std::string path = testing_support::fresh_dir() + "/" + c.file;
    testing_support::write_file(path, c.make());
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    std::uint64_t written = 0;
    EXPECT_EQ(zidura::packed_extract(path.c_str(), c.stream, "disc.bin", out, c.limit, written),
              c.result);
    EXPECT_LE(written, c.limit);
    std::vector<std::uint8_t> got(static_cast<std::size_t>(written));
    std::rewind(out);
    ASSERT_EQ(std::fread(got.data(), 1, got.size(), out), got.size());
    std::fclose(out);
    // Whatever was written is the member's own start, also when the decoding stopped early.
    const std::vector<std::uint8_t> data = payload();
    ASSERT_LE(got.size(), data.size());
    if (c.result != UnpackResult::Corrupt) {
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
    }
    if (c.result == UnpackResult::Ok) {
        EXPECT_EQ(got.size(), data.size());
    }
}

std::vector<std::uint8_t> zip_whole() {
    return stored_zip::zip({{"disc.cue", {'x'}}, {"disc.bin", payload()}});
}

// The zip with the .bin's uncompressed size, in its local header and in the central directory,
// claiming half of what it holds.
std::vector<std::uint8_t> zip_claiming_half() {
    std::vector<std::uint8_t> zip = zip_whole();
    const auto half = static_cast<std::uint32_t>(payload().size() / 2);
    for (std::size_t at = 0; at + 46 <= zip.size(); ++at) {
        const bool local = zip[at] == 0x50 && zip[at + 1] == 0x4B && zip[at + 2] == 3 &&
                           zip[at + 3] == 4 && zip[at + 30] == 'd' && zip[at + 35] == 'b';
        const bool central = zip[at] == 0x50 && zip[at + 1] == 0x4B && zip[at + 2] == 1 &&
                             zip[at + 3] == 2 && zip[at + 46] == 'd' && zip[at + 51] == 'b';
        const std::size_t field = local ? at + 22 : at + 24;
        if (local || central)
            for (int i = 0; i < 4; ++i)
                zip[field + i] = static_cast<std::uint8_t>(half >> (8 * i));
    }
    return zip;
}

std::vector<std::uint8_t> gzip_whole() {
    return stored_zip::gzip(payload());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackedExtract,
    ::testing::Values(
        Packed{"zip_member", "disc.zip", false, zip_whole, 1u << 30, UnpackResult::Ok},
        Packed{"gzip_stream", "disc.bin.gz", true, gzip_whole, 1u << 30, UnpackResult::Ok},
        Packed{"zip_member_beyond_the_limit", "disc.zip", false, zip_whole, 60000,
               UnpackResult::TooLarge},
        Packed{"zip_member_beyond_its_claim", "disc.zip", false, zip_claiming_half, 1u << 30,
               UnpackResult::Corrupt},
        Packed{"gzip_beyond_the_limit", "disc.bin.gz", true, gzip_whole, 60000,
               UnpackResult::TooLarge},
        Packed{"gzip_cut_short", "disc.bin.gz", true,
               [] {
                   std::vector<std::uint8_t> gz = gzip_whole();
                   gz.resize(gz.size() / 2);
                   return gz;
               },
               1u << 30, UnpackResult::CutShort},
        Packed{"gzip_crc_fails", "disc.bin.gz", true,
               [] {
                   std::vector<std::uint8_t> gz = gzip_whole();
                   gz[gz.size() - 8] ^= 0x01; // the CRC-32 after the data
                   return gz;
               },
               1u << 30, UnpackResult::Corrupt},
        Packed{"zip_crc_fails", "disc.zip", false,
               [] {
                   std::vector<std::uint8_t> zip = zip_whole();
                   zip[zip.size() / 2] ^= 0x01; // inside the stored member
                   return zip;
               },
               1u << 30, UnpackResult::Corrupt},
        Packed{"no_such_member", "disc.zip", false,
               [] {
                   return stored_zip::zip({{"other.bin", payload()}});
               },
               1u << 30, UnpackResult::NotThisKind}),
    [](const ::testing::TestParamInfo<Packed>& info) { return std::string(info.param.name); });

TEST(PackedList, MembersAndTheirClaimsTold) {
    const std::string dir = testing_support::fresh_dir();
    testing_support::write_file(dir + "/disc.zip", zip_whole());
    zidura::PackedEntry entries[4];
    std::size_t count = 0;
    ASSERT_EQ(zidura::packed_list((dir + "/disc.zip").c_str(), entries, 4, count),
              UnpackResult::Ok);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(entries[0].name, "disc.cue");
    EXPECT_STREQ(entries[1].name, "disc.bin");
    EXPECT_TRUE(entries[1].sized);
    EXPECT_EQ(entries[1].size, payload().size());
    // Two members of 500 MB each claim more than a CD together, though neither does alone.
    std::vector<std::uint8_t> two = stored_zip::zip({{"a.bin", {}}, {"b.bin", {}}});
    for (std::size_t at = 0; at + 4 <= two.size(); ++at) {
        // Each "uncompressed size" field of the central directory: 24 bytes after its header.
        if (two[at] == 0x50 && two[at + 1] == 0x4B && two[at + 2] == 0x01 && two[at + 3] == 0x02)
            for (int i = 0; i < 4; ++i)
                two[at + 24 + i] = static_cast<std::uint8_t>(500000000u >> (8 * i));
    }
    testing_support::write_file(dir + "/two.zip", two);
    EXPECT_EQ(zidura::packed_list((dir + "/two.zip").c_str(), entries, 4, count),
              UnpackResult::TooLarge);
}

} // namespace
