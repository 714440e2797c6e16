// The token decoder: literals, copy runs in every direction, overlaps, the end of the picture,
// and copies that would leave the image buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "run/walk.h"

namespace zidura {
namespace {

constexpr std::size_t kStart = 40; // token stream offset in the record, as for a direct entry

struct Buffers {
    std::vector<std::uint8_t> record = std::vector<std::uint8_t>(kRecordBufferSize, 0);
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kImageBufferSize, 0);

    std::uint16_t pixel(std::size_t i) const {
        return static_cast<std::uint16_t>(image[2 * i] << 8 | image[2 * i + 1]);
    }
    void set_pixel(std::size_t i, std::uint16_t v) {
        image[2 * i] = static_cast<std::uint8_t>(v >> 8);
        image[2 * i + 1] = static_cast<std::uint8_t>(v);
    }
    // Puts the tokens at kStart and returns the end offset.
    std::size_t tokens(const std::vector<std::uint8_t>& bytes, std::size_t start = kStart) {
        std::copy(bytes.begin(), bytes.end(), record.begin() + static_cast<long>(start));
        return start + bytes.size();
    }
};

std::vector<std::uint8_t> literal(std::uint16_t v) {
    return {static_cast<std::uint8_t>(0x80 | v >> 8), static_cast<std::uint8_t>(v)};
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct CopyCase {
    const char* what;
    std::uint8_t b1;
    // The first copied pixel's source, relative to the output position, for width 8.
    int source_offset;
};

// Pixels 0 to 39 hold 1000 + i (rows 0 to 4 of a width-8 picture); the decoder starts at
// pixel 0 but the copy runs from a later output position reached by literals.
TEST(Decoder, CopyDistancesFollowNibbles) {
    const CopyCase cases[] = {
        {"one row up", 0x0F, -8},
        {"eight left, same row", 0x80, -8},
        {"two left, one row up", 0xEF, -10},
        {"right one, one row up", 0x1F, -7},
        {"seven right, same row (not yet written)", 0x70, 7},
        {"eight left, fifteen rows up", 0x81, -8 - 15 * 8},
        {"one left, one row up", 0xFF, -9},
    };
    for (const CopyCase& c : cases) {
        Buffers b;
        for (std::size_t i = 0; i < 200; ++i)
            b.set_pixel(i, static_cast<std::uint16_t>(1000 + i));
        // 130 literals (pixels 0..129, values 1000+i) then a copy of 3 pixels.
        std::vector<std::uint8_t> stream;
        for (std::uint16_t i = 0; i < 130; ++i) {
            auto l = literal(static_cast<std::uint16_t>(1000 + i));
            stream.insert(stream.end(), l.begin(), l.end());
        }
        stream.push_back(3);
        stream.push_back(c.b1);
        std::size_t end = b.tokens(stream);
        std::uint32_t position = 0;
        ASSERT_TRUE(
            expand_tokens(b.record.data(), kStart, end, b.image.data(), 8, 8 * 25, position))
            << c.what;
        EXPECT_EQ(position, 133u) << c.what;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(b.pixel(130 + k), 1000 + 130 + k + c.source_offset) << c.what;
    }
}

TEST(Decoder, LiteralsAndOverlappingRunRepeatPixels) {
    Buffers b;
    // One literal, then a run of 5 at horizontal -1 repeats it; a run at -2 repeats a pair.
    std::size_t end = b.tokens(concat({literal(0x1234), {5, 0xF0}, literal(0x0042), {4, 0xE0}}));
    std::uint32_t position = 0;
    ASSERT_TRUE(expand_tokens(b.record.data(), kStart, end, b.image.data(), 100, 100, position));
    EXPECT_EQ(position, 11u);
    const std::uint16_t expected[] = {0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 0x1234,
                                      0x0042, 0x1234, 0x0042, 0x1234, 0x0042};
    for (std::size_t i = 0; i < 11; ++i)
        EXPECT_EQ(b.pixel(i), expected[i]) << i;
}

// Every distance byte, with runs short and long, pictures narrow enough that runs overlap the
// rows they copy from, and runs near the start and at the very end of the image buffer, against
// a copy made one pixel at a time as the format defines it.
TEST(Decoder, CopyRunsMatchPixelByPixelCopying) {
    constexpr std::uint32_t kLiterals = 400; // written before the copy
    constexpr std::uint32_t kLongest = 127;
    // The copy starts at pixel `at`: near the start, or so that the longest run ends exactly at
    // the end of the image buffer.
    const std::uint32_t starts[] = {kLiterals, kMaxPixels - kLongest};
    const std::int32_t widths[] = {1, 3, 8, 20, 640};
    const std::uint8_t counts[] = {1, 2, 3, 7, 8, 9, 16, 33, kLongest};
    auto stale = [](std::size_t i) { return static_cast<std::uint16_t>(0x4000 + i % 8191); };
    auto written = [](std::size_t i) { return static_cast<std::uint16_t>(i * 77 % 0x8000); };
    Buffers b;
    for (std::size_t i = 0; i < kMaxPixels; ++i)
        b.set_pixel(i, stale(i));
    for (std::uint32_t at : starts) {
        // Self-copies (distance byte 0) move the output position on without writing, then
        // literals fill the pixels just before the copy.
        const std::uint32_t first = at - kLiterals;
        std::vector<std::uint8_t> stream;
        for (std::uint32_t skipped = 0; skipped < first;) {
            std::uint8_t run =
                static_cast<std::uint8_t>(std::min<std::uint32_t>(127, first - skipped));
            stream.insert(stream.end(), {run, 0x00});
            skipped += run;
        }
        for (std::uint32_t i = first; i < at; ++i) {
            auto l = literal(written(i));
            stream.insert(stream.end(), l.begin(), l.end());
        }
        stream.insert(stream.end(), {0, 0});
        const std::size_t end = b.tokens(stream);
        ASSERT_LE(end, kRecordBufferSize);
        // The pixels a case may change, with a margin for writes past the run.
        const std::size_t low = first, high = std::min<std::size_t>(kMaxPixels, at + kLongest + 16);
        for (std::int32_t width : widths) {
            for (std::uint8_t count : counts) {
                for (int b1 = 0; b1 < 256; ++b1) {
                    int horizontal = b1 >> 4 >= 8 ? (b1 >> 4) - 16 : b1 >> 4;
                    int vertical = (b1 & 0x0F) != 0 ? (b1 & 0x0F) - 16 : 0;
                    std::int64_t source = at + horizontal + std::int64_t{vertical} * width;
                    if (source < first || source + count > std::int64_t{kMaxPixels})
                        continue; // tested elsewhere
                    std::vector<std::uint16_t> expected(high);
                    for (std::size_t i = low; i < high; ++i)
                        expected[i] = i < at ? written(i) : stale(i);
                    for (std::uint32_t k = 0; k < count; ++k)
                        expected[at + k] = expected[static_cast<std::size_t>(source) + k];
                    b.record[end - 2] = count;
                    b.record[end - 1] = static_cast<std::uint8_t>(b1);
                    std::uint32_t position = 0;
                    ASSERT_TRUE(expand_tokens(b.record.data(), kStart, end, b.image.data(), width,
                                              kMaxPixels, position));
                    ASSERT_EQ(position, at + count);
                    for (std::size_t i = low; i < high; ++i)
                        ASSERT_EQ(b.pixel(i), expected[i])
                            << "copy at " << at << ", width " << width << ", run " << int{count}
                            << ", b1 " << b1 << ", pixel " << i;
                    for (std::size_t i = at; i < high; ++i)
                        b.set_pixel(i, stale(i));
                }
            }
        }
    }
}

TEST(Decoder, EmptyRunAndSelfCopyLeavePixels) {
    Buffers b;
    for (std::size_t i = 0; i < 10; ++i)
        b.set_pixel(i, static_cast<std::uint16_t>(0x7000 + i));
    // b0 = 0 writes nothing; b1 = 0x00 copies each pixel onto itself; then a literal lands at 3.
    std::size_t end = b.tokens(concat({{0, 0xF0}, {3, 0x00}, literal(0x0001)}));
    std::uint32_t position = 0;
    ASSERT_TRUE(expand_tokens(b.record.data(), kStart, end, b.image.data(), 10, 10, position));
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(b.pixel(0), 0x7000);
    EXPECT_EQ(b.pixel(2), 0x7002);
    EXPECT_EQ(b.pixel(3), 0x0001);
    EXPECT_EQ(b.pixel(4), 0x7004);
}

TEST(Decoder, StopsAfterTheTokenThatCompletesThePicture) {
    Buffers b;
    // 32 x 32: one literal and nine runs of 127 at horizontal -1; a tenth token must be ignored.
    std::vector<std::uint8_t> stream = literal(0x0ABC);
    for (int i = 0; i < 9; ++i)
        stream.insert(stream.end(), {127, 0xF0});
    auto extra = literal(0x7FFF);
    stream.insert(stream.end(), extra.begin(), extra.end());
    b.set_pixel(1024, 0x5555);
    std::size_t end = b.tokens(stream);
    std::uint32_t position = 0;
    ASSERT_TRUE(expand_tokens(b.record.data(), kStart, end, b.image.data(), 32, 1024, position));
    EXPECT_EQ(position, 1u + 9 * 127);
    for (std::size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(b.pixel(i), 0x0ABC) << i;
    // The run's overrun is counted but never written past the picture.
    EXPECT_EQ(b.pixel(1024), 0x5555);
}

TEST(Decoder, ShortStreamLeavesStalePixels) {
    Buffers b;
    for (std::size_t i = 0; i < 1000; ++i)
        b.set_pixel(i, 0x1111);
    // 20 x 20: 399 literals, then either nothing more or a run of 127 from pixel 399.
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 399; ++i)
        stream.insert(stream.end(), {0x80, 0x07});
    std::size_t end = b.tokens(stream);
    std::uint32_t position = 0;
    ASSERT_TRUE(expand_tokens(b.record.data(), kStart, end, b.image.data(), 20, 400, position));
    EXPECT_EQ(position, 399u);
    EXPECT_EQ(b.pixel(399), 0x1111); // never decoded: what the earlier picture left

    stream.insert(stream.end(), {127, 0xF0});
    end = b.tokens(stream);
    ASSERT_TRUE(expand_tokens(b.record.data(), kStart, end, b.image.data(), 20, 400, position));
    EXPECT_EQ(position, 526u);
    EXPECT_EQ(b.pixel(399), 0x0007);
    EXPECT_EQ(b.pixel(400), 0x1111);
}

TEST(Decoder, RefusesCopiesFromOutsideTheImageBuffer) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> stream;
        std::int32_t width;
        std::uint32_t pixels;
        bool ok;
    };
    const Case cases[] = {
        {"left of pixel 0", {1, 0xF0}, 10, 10, false},
        {"rows above row 0", concat({literal(1), {1, 0x0F}}), 10, 100, false},
        {"fifteen rows up from row 15 reaches pixel 0", {}, 4, 400, true},
        // A picture of 307,200 pixels whose run reads seven pixels ahead at the very end.
        {"past the buffer's end", {}, 640, 307200, false},
    };
    for (const Case& c : cases) {
        Buffers b;
        std::vector<std::uint8_t> stream = c.stream;
        if (std::string(c.what).find("fifteen") != std::string::npos) {
            for (int i = 0; i < 60; ++i)
                stream.insert(stream.end(), {0x80, 0x01});
            stream.insert(stream.end(), {4, 0x01}); // at pixel 60: source 60 - 60 = 0
        } else if (std::string(c.what).find("past") != std::string::npos) {
            // Fill 307,190 pixels with runs over the zeroed buffer, then a run of 10 whose
            // source starts seven pixels ahead and would reach beyond pixel 307,199.
            std::uint32_t filled = 0;
            while (filled + 127 <= 307190) {
                stream.insert(stream.end(), {127, 0x00});
                filled += 127;
            }
            while (filled < 307190) {
                stream.insert(stream.end(), {0x80, 0x00});
                ++filled;
            }
            stream.insert(stream.end(), {10, 0x70});
        }
        std::size_t start = kStart;
        std::size_t end = start + stream.size();
        ASSERT_LE(end, kRecordBufferSize) << c.what;
        b.tokens(stream, start);
        std::uint32_t position = 0;
        EXPECT_EQ(
            expand_tokens(b.record.data(), start, end, b.image.data(), c.width, c.pixels, position),
            c.ok)
            << c.what;
    }
}

TEST(Decoder, OddStreamTakesLastByteFromTheRecordOrIgnoresItAtTheBufferEnd) {
    Buffers b;
    // A lone 0x80 at the end: its second byte is the record byte at the end offset.
    std::size_t end = b.tokens({0x80});
    b.record[end] = 0x2A;
    std::uint32_t position = 0;
    ASSERT_TRUE(expand_tokens(b.record.data(), kStart, end, b.image.data(), 10, 10, position));
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(b.pixel(0), 0x002A);

    // The same half token as the buffer's very last byte has nothing after it: ignored.
    Buffers c;
    c.record[kRecordBufferSize - 1] = 0x80;
    ASSERT_TRUE(expand_tokens(c.record.data(), kRecordBufferSize - 1, kRecordBufferSize,
                              c.image.data(), 10, 10, position));
    EXPECT_EQ(position, 0u);
}

} // namespace
} // namespace zidura
