// The PNG writer's own deflate coder, read back by zlib: streams of every shape of input (long
// repeats at each distance, repeats just too short to take, bytes that do not compress and fall
// back to stored blocks, counts so uneven that the Huffman code must be cut to 15 bits, more
// repeats than the coder keeps between counting and coding), and every build of its kernels
// giving the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "pictures/png_deflate.h"

namespace zidura {
namespace {

// Filtered bytes where the coder wants them: its front before them and its slack after.
struct Filtered {
    std::vector<std::uint8_t> buffer;
    std::size_t length;
    explicit Filtered(const std::vector<std::uint8_t>& bytes)
        : buffer(kPngScanFront + bytes.size() + kPngScanSlack, 0xA5), length(bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), buffer.begin() + kPngScanFront);
    }
    const std::uint8_t* data() const { return buffer.data() + kPngScanFront; }
};

std::vector<std::uint8_t> deflate_with(PngPath path, const std::vector<std::uint8_t>& bytes,
                                       const PngRepeats& repeats) {
    const Filtered filtered(bytes);
    std::vector<std::uint8_t> stream(png_deflate_bound(bytes.size()));
    std::vector<std::uint32_t> scratch(kPngKeptRepeats);
    const std::size_t length = png_deflate(png_kernels(path), filtered.data(), bytes.size(),
                                           repeats, scratch.data(), stream.data());
    stream.resize(length);
    return stream;
}

// zlib's inflate, which checks the stream's Adler-32 as well; false when it refuses it.
bool inflate_all(const std::vector<std::uint8_t>& stream, std::size_t expected,
                 std::vector<std::uint8_t>& out) {
    out.assign(expected + 1, 0); // one byte more, so that a longer stream shows
    uLongf length = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())) != Z_OK)
        return false;
    out.resize(length);
    return true;
}

std::vector<PngPath> available_paths() {
    std::vector<PngPath> paths;
    for (PngPath path : {PngPath::Plain, PngPath::Sse2, PngPath::Avx2})
        if (png_path_available(path)) paths.push_back(path);
    return paths;
}

struct StreamCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t row_bytes; // for the repeats' distances; pixels of 3 bytes
};

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

std::vector<StreamCase> stream_cases() {
    std::vector<StreamCase> cases;
    cases.push_back({"one byte", {7}, 4});
    cases.push_back(
        {"zeros, repeats of 258 and a remainder", std::vector<std::uint8_t>(5000), 961});
    // Random bytes do not compress: stored blocks, two of them past 65535 bytes.
    cases.push_back({"random, one stored block", random_bytes(1000, 1), 301});
    cases.push_back({"random, two stored blocks", random_bytes(70000, 2), 1921});
    {
        // A pattern of 4 pixels repeated along rows (the dither's distance), each row the same
        // as the one above (a row's distance), and a row of its own every fourth.
        std::vector<std::uint8_t> bytes;
        const std::vector<std::uint8_t> noise = random_bytes(12, 3);
        const std::vector<std::uint8_t> odd = random_bytes(301, 4);
        for (int row = 0; row < 40; ++row)
            for (int x = 0; x < 301; ++x)
                bytes.push_back(row % 4 == 3 ? odd[x] : noise[x % 12]);
        cases.push_back({"repeats at four pixels and at rows", bytes, 301});
    }
    {
        // Runs of 5 repeated bytes, one short of a repeat worth taking, between random ones.
        std::vector<std::uint8_t> bytes;
        const std::vector<std::uint8_t> noise = random_bytes(4000, 5);
        for (std::size_t i = 0; i + 8 < noise.size(); i += 8) {
            for (int k = 0; k < 3; ++k)
                bytes.push_back(noise[i + k]);
            for (int k = 0; k < 5; ++k)
                bytes.push_back(bytes[bytes.size() - 3]);
        }
        cases.push_back({"repeats one byte too short", bytes, 97});
    }
    {
        // More repeats than the count keeps for the coding, which scans the rest again: three
        // random bytes, then seven repeating them, over and over.
        std::vector<std::uint8_t> bytes;
        const std::size_t units = kPngKeptRepeats + 4000;
        const std::vector<std::uint8_t> noise = random_bytes(3 * units, 7);
        for (std::size_t unit = 0; unit < units; ++unit)
            for (std::size_t k = 0; k < 10; ++k)
                bytes.push_back(noise[3 * unit + k % 3]);
        cases.push_back({"more repeats than are kept", bytes, 30001});
    }
    {
        // Byte k occurs about 1.6^k times: an optimal code would be 25 bits deep.
        std::vector<std::uint8_t> bytes;
        std::uint64_t a = 1, b = 1;
        for (int k = 0; k < 26; ++k) {
            for (std::uint64_t i = 0; i < a; ++i)
                bytes.push_back(static_cast<std::uint8_t>(k));
            const std::uint64_t next = a + b;
            a = b;
            b = next;
        }
        std::shuffle(bytes.begin(), bytes.end(), std::mt19937(6));
        cases.push_back({"counts needing codes over 15 bits", bytes, 1000});
    }
    return cases;
}

TEST(PngCoder, EveryStreamInflatesBackExactlyAndEveryBuildGivesTheSameBytes) {
    for (const StreamCase& c : stream_cases()) {
        const PngRepeats repeats = png_repeats(3, c.row_bytes);
        const std::vector<std::uint8_t> reference = deflate_with(PngPath::Plain, c.bytes, repeats);
        ASSERT_FALSE(reference.empty()) << c.name;
        EXPECT_LE(reference.size(), png_deflate_bound(c.bytes.size()) - 8) << c.name;
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(inflate_all(reference, c.bytes.size(), back)) << c.name;
        EXPECT_TRUE(back == c.bytes) << c.name;
        for (PngPath path : available_paths())
            EXPECT_TRUE(deflate_with(path, c.bytes, repeats) == reference)
                << c.name << ", build " << static_cast<int>(path);
    }
}

TEST(PngCoder, RepeatsMakeSmallStreamsAndNoiseNoLargerThanStored) {
    // What each kind of input must come to: the repeats are found, and the stored fallback
    // bounds the rest.
    const std::vector<StreamCase> cases = stream_cases();
    for (const StreamCase& c : cases) {
        const std::vector<std::uint8_t> stream =
            deflate_with(PngPath::Plain, c.bytes, png_repeats(3, c.row_bytes));
        const std::string name = c.name;
        if (name.rfind("random", 0) == 0) {
            const std::size_t blocks = (c.bytes.size() + 65534) / 65535;
            EXPECT_EQ(stream.size(), 2 + c.bytes.size() + 5 * blocks + 4) << name;
        } else if (name.rfind("zeros", 0) == 0 || name.rfind("repeats at", 0) == 0) {
            EXPECT_LT(stream.size() * 20, c.bytes.size()) << name << ": " << stream.size();
        }
    }
}

} // namespace
} // namespace zidura
