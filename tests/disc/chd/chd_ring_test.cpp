// The ring of decoded hunks, read as a disc image's reads come: bytes of a CHD larger than the
// ring, made by chdman, come back as they went in whatever order they are asked for, forward
// through the ring and past its end, back to an earlier hunk, skipping ahead within it and
// beyond it, the threads decoding ahead all the while, or with no thread at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "disc/chd/chd.h"
#include "support/run_program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using zidura::kChdRingBytes;

constexpr std::size_t kHunk = 65536;
// Enough hunks that the ring (kChdRingBytes of them) is passed more than once.
constexpr std::size_t kHunks = kChdRingBytes / kHunk * 3 / 2 + 3;
constexpr std::size_t kBytes = kHunks * kHunk - 1000; // the last hunk partly data

// Words that deflate and LZMA shrink, each hunk told apart by its own: a hunk out of place
// shows.
Bytes source_bytes() {
    Bytes bytes(kBytes);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<std::uint8_t>('a' + (state >> 16) % 7 + i / kHunk % 5);
    }
    return bytes;
}

// A read of `length` bytes at `offset`.
struct Read {
    std::uint64_t offset;
    std::size_t length;
};

struct RingCase {
    const char* name;
    std::vector<Read> reads;
    bool threads = true; // false: the reads decode every hunk themselves, as on one processor
};

std::vector<Read> forward_whole(std::size_t piece) {
    std::vector<Read> reads;
    for (std::uint64_t at = 0; at < kBytes; at += piece)
        reads.push_back({at, static_cast<std::size_t>(kBytes - at < piece ? kBytes - at : piece)});
    return reads;
}

const std::uint64_t kRing = kChdRingBytes;

std::vector<RingCase> ring_cases() {
    return {
        {"forward_in_sectors", forward_whole(2352)},
        {"forward_in_hunks_across_their_edges", forward_whole(kHunk + 17)},
        {"back_to_the_start_after_the_ring", {{0, 4096}, {kRing + 5, 9000}, {0, 4096}, {7, 3}}},
        {"back_within_the_window", {{3 * kHunk, 100}, {5 * kHunk, 100}, {3 * kHunk + 50, 100}}},
        {"skips_within_the_ring",
         {{0, 10}, {kRing / 4, 10}, {kRing / 2, 70000}, {kRing - 1, 2}, {kRing + 3 * kHunk, 5}}},
        {"skips_beyond_the_ring",
         {{10, 10}, {kRing + kRing / 3, 300}, {kBytes - 5, 5}, {kRing, 4}}},
        {"the_last_bytes_first", {{kBytes - 1, 1}, {0, 1}, {kBytes - 2 * kHunk, 2 * kHunk}}},
        {"forward_without_threads", forward_whole(kHunk - 3), false},
        {"back_and_beyond_without_threads",
         {{kRing + 7, 100}, {5, 100}, {kRing - 10, 20}, {kBytes - 9, 9}, {kHunk, 1}},
         false},
    };
}

class ChdRing : public ::testing::TestWithParam<RingCase> {
  protected:
    void SetUp() override {
        if (std::string(ZIDURA_CHDMAN).empty()) {
            if (std::getenv("ZIDURA_REQUIRE_TOOLS") != nullptr)
                FAIL() << "chdman not found (Debian: mame-tools)";
            GTEST_SKIP() << "chdman not found";
        }
        dir_ = testing_support::fresh_dir();
        source_ = source_bytes();
        testing_support::write_file(dir_ + "/data.raw", source_);
        // Deflate alone, which chdman is quick to make; the codecs have tests of their own.
        ASSERT_EQ(testing_support::run_program(ZIDURA_CHDMAN,
                                               {"createraw", "-f", "-i", dir_ + "/data.raw", "-o",
                                                dir_ + "/data.chd", "-hs", std::to_string(kHunk),
                                                "-us", "512", "-c", "zlib"},
                                               dir_)
                      .status,
                  0);
    }
    std::string dir_;
    Bytes source_;
};

TEST_P(ChdRing, BytesComeBackAsTheyWentIn) {
    zidura::ChdFile* chd = nullptr;
    ASSERT_EQ(zidura::chd_open((dir_ + "/data.chd").c_str(), chd), zidura::ChdOpen::Ok);
    ASSERT_EQ(chd->hunk_bytes, kHunk);
    ASSERT_EQ(chd->logical_bytes, kBytes);
    if (GetParam().threads) zidura::chd_start_decoding(*chd);
    for (const Read& read : GetParam().reads) {
        Bytes got(read.length);
        ASSERT_EQ(zidura::chd_read_pieces(*chd, read.offset, 0, read.length, got.data(), 1), 1u)
            << "at " << read.offset;
        const Bytes wanted(source_.begin() + static_cast<std::ptrdiff_t>(read.offset),
                           source_.begin() + static_cast<std::ptrdiff_t>(read.offset) +
                               static_cast<std::ptrdiff_t>(read.length));
        ASSERT_TRUE(got == wanted) << "at " << read.offset << ", " << read.length << " bytes";
    }
    // Past the data's end nothing arrives.
    std::uint8_t byte = 0;
    EXPECT_EQ(zidura::chd_read_pieces(*chd, kBytes, 0, 1, &byte, 1), 0u);
    zidura::chd_close(chd);
}

INSTANTIATE_TEST_SUITE_P(Reads, ChdRing, ::testing::ValuesIn(ring_cases()),
                         [](const ::testing::TestParamInfo<RingCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
