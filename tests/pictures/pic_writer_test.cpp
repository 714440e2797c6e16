// The PIC encoder: exact streams for small pictures, the order in which chains look for their
// next point, and round trips through an independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "fixture/fixture.h"
#include "pictures/pic.h"
#include "run/picture_output.h"
#include "support/pic_harness.h"
#include "support/pic_reader.h"

namespace zidura {
namespace {

using fixture::rgb15;
using pic_test::bit_string;
using pic_test::CapturedState;
using pic_test::pack_words;
using pic_test::PicDecoded;
using pic_test::read_pic;

std::string repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

std::string binary(std::uint32_t value, int bits) {
    std::string s;
    for (int b = bits - 1; b >= 0; --b)
        s += (value >> b & 1) ? '1' : '0';
    return s;
}

// The code of a colour the cache does not hold: 0, then green, red and blue in 5 bits each.
std::string miss_code(std::uint16_t pixel) {
    const unsigned blue = pixel >> 10 & 31, green = pixel >> 5 & 31, red = pixel & 31;
    std::string code = "0";
    return code += binary(green << 10 | red << 5 | blue, 15);
}

const std::string kBlackHit = "1 0000000"; // black, found in slot 0 of a fresh cache
const std::string kEnd = "00000000";       // the eight zero bits after the closing length

// Writes the picture and returns the whole file.
std::vector<std::uint8_t> encode(CapturedState& captured, int width, int height,
                                 const std::vector<std::uint16_t>& pixels) {
    captured.set_picture(width, height, pixels);
    EXPECT_EQ(write_picture(*captured.state), WriteResult::Ok);
    return captured.written();
}

std::vector<std::uint8_t> file_of(int width, int height, const std::string& stream_bits) {
    std::vector<std::uint8_t> file = pic_test::pic_header(width, height);
    std::vector<std::uint8_t> stream = pack_words(stream_bits);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// A picture drawn with one character per pixel: '.' black and a letter a colour from `colours`.
std::vector<std::uint16_t> draw(const std::vector<std::string>& rows,
                                const std::map<char, std::uint16_t>& colours) {
    std::vector<std::uint16_t> pixels;
    for (const std::string& row : rows)
        for (char c : row)
            pixels.push_back(c == '.' ? 0 : colours.at(c));
    return pixels;
}

TEST(PicWriter, AllBlackIsOneLengthCode) {
    CapturedState captured;
    std::vector<std::uint8_t> file = encode(captured, 32, 16, std::vector<std::uint16_t>(512, 0));
    std::vector<std::uint8_t> expected = pic_test::pic_header(32, 16);
    // The length code of 513: 111111110 000000010, eight zero bits, padding.
    for (std::uint8_t b : {0xFF, 0x00, 0x80, 0x00})
        expected.push_back(b);
    EXPECT_EQ(file, expected);
    EXPECT_EQ(file.size(), 25u);
    EXPECT_EQ(file[17], 0x00);
    EXPECT_EQ(file[18], 0x20);
    EXPECT_EQ(file[19], 0x00);
    EXPECT_EQ(file[20], 0x10);
}

struct StreamCase {
    const char* name;
    std::vector<std::string> rows;
    std::string stream; // the expected bit stream after the header, padding left out
};

const std::uint16_t kBlue = 0x7C00;
const std::uint16_t kRed = 0x001F;
const std::uint16_t kMid = rgb15(3, 20, 9);

TEST(PicWriter, ExactStreams) {
    const std::map<char, std::uint16_t> colours = {{'A', kBlue}, {'B', kRed}, {'M', kMid}};
    const std::vector<std::string> line(10, "...M......");
    const StreamCase cases[] = {
        {"two colours side by side",
         {"AB"},
         "00" + miss_code(kBlue) + "0" +    // length 1, colour A, no chain
             "00" + miss_code(kRed) + "0" + // length 1, colour B, no chain
             "00" + kEnd},                  // closing length 1
        {"vertical line down column 3", line,
         "10 01" + miss_code(kMid) + "1" + repeat("10", 9) + "000" + // (3, 0), length 4
             "00" + kBlackHit + "1" + repeat("10", 9) + "000" +      // (4, 0), length 1
             "111110 100001" + kEnd},                                // closing length 96
        {"diagonal one column right per row",
         {"M.......", ".M......", "..M.....", "...M....", "....M...", ".....M.."},
         "00" + miss_code(kMid) + "1" + repeat("11", 5) + "000" + // (0, 0)
             "00" + kBlackHit + "1" + repeat("11", 5) + "000" +   // the black after it
             "11110 10000" + kEnd},                               // closing length 47
        {"a change point in the last row has no chain",
         {"....", "....", ".M.."},
         "110 011" + miss_code(kMid) + "0" + // (1, 2), length 10
             "00" + kBlackHit + "0" +        // (2, 2), length 1
             "01" + kEnd},                   // closing length 2
        {"two columns left when the next row repeats the colour",
         {"...M...", ".MM...."},
         // (3, 0) steps -2: (2, 1) repeats the colour before it and is no change point.
         "10 01" + miss_code(kMid) + "1 0010 000" +
             // (4, 0), black, takes in the black change point (3, 1) one column left.
             "00" + kBlackHit + "1 01 000" + "110 011" + kEnd}, // closing length 10
    };
    for (const StreamCase& c : cases) {
        CapturedState captured;
        const int width = static_cast<int>(c.rows[0].size());
        const int height = static_cast<int>(c.rows.size());
        std::vector<std::uint8_t> file = encode(captured, width, height, draw(c.rows, colours));
        EXPECT_EQ(bit_string(file, 21), bit_string(pack_words(c.stream))) << c.name;
        EXPECT_EQ(file.size(), file_of(width, height, c.stream).size()) << c.name;
        PicDecoded decoded;
        EXPECT_EQ(read_pic(file, decoded), "") << c.name;
        EXPECT_EQ(decoded.pixels, draw(c.rows, colours)) << c.name;
    }
}

// Below a change point at column 3 of a 7-pixel row, the one row beneath decides the step.
struct ChainCase {
    const char* name;
    const char* below;
    const char* chain; // the chain code of the point at column 3
};

TEST(PicWriter, ChainsTryStraightDownThenNearThenFar) {
    const ChainCase cases[] = {
        {"straight down", "...C...", "1 10 000"},
        {"straight down before two left", ".C.C...", "1 10 000"},
        {"one left before one right", "..C.C..", "1 01 000"},
        {"one right", "....C..", "1 11 000"},
        {"two left before two right", ".C...C.", "1 0010 000"},
        {"two right", ".....C.", "1 0011 000"},
        {"a repeated colour is no point: two left", ".CC....", "1 0010 000"},
        {"a repeated colour is no point: one left", "..CC...", "1 01 000"},
        {"three aside is too far", "C.....C", "0"},
        {"another colour ends it", "...E...", "0"},
    };
    const std::map<char, std::uint16_t> colours = {{'C', kMid}, {'E', kBlue}};
    for (const ChainCase& c : cases) {
        CapturedState captured;
        const std::vector<std::string> rows = {"...C...", c.below};
        std::vector<std::uint8_t> file = encode(captured, 7, 2, draw(rows, colours));
        // The chain follows the point's length code (4 bits) and its colour (16 bits).
        std::string expected = c.chain;
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        EXPECT_EQ(bit_string(file, 21).substr(20, expected.size()), expected) << c.name;
        PicDecoded decoded;
        ASSERT_EQ(read_pic(file, decoded), "") << c.name;
        EXPECT_EQ(decoded.pixels, draw(rows, colours)) << c.name;
    }
}

TEST(PicWriter, WidthOneNeverLooksAside) {
    // Straight below each point is another colour; a chain looking one column aside would
    // wrap into the pixels above or below.
    std::vector<std::uint16_t> column;
    for (int i = 0; i < 6; ++i)
        column.push_back(i % 2 == 0 ? kBlue : kRed);
    for (int i = 0; i < 6; ++i)
        column.push_back(kBlue);
    CapturedState captured;
    std::vector<std::uint8_t> file = encode(captured, 1, 12, column);
    PicDecoded decoded;
    ASSERT_EQ(read_pic(file, decoded), "");
    EXPECT_EQ(decoded.pixels, column);
    EXPECT_EQ(decoded.points, 7u);
    EXPECT_TRUE(decoded.chains.empty());
}

// ---- Round trips --------------------------------------------------------------------------

struct Generated {
    std::string name;
    int width;
    int height;
    std::vector<std::uint16_t> pixels;
};

std::uint16_t random_colour(std::mt19937& rng) {
    return static_cast<std::uint16_t>(rng() & 0x7FFF);
}

Generated flat(int width, int height, std::uint16_t colour) {
    return {"flat", width, height,
            std::vector<std::uint16_t>(static_cast<std::size_t>(width) * height, colour)};
}

// Lines over a flat background, each moving `slope` columns per row (0 to +-2 are chains; 3
// is beyond their reach), some sharing a colour.
Generated lines(int width, int height, int slope, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Generated g{"lines slope " + std::to_string(slope), width, height,
                std::vector<std::uint16_t>(static_cast<std::size_t>(width) * height, 0)};
    const std::uint16_t background = random_colour(rng);
    for (auto& p : g.pixels)
        p = background;
    const std::uint16_t shared = random_colour(rng);
    for (int line = 0; line < 12; ++line) {
        const std::uint16_t colour = line % 3 == 0 ? shared : random_colour(rng);
        int x = static_cast<int>(rng() % static_cast<unsigned>(width));
        const int thickness = 1 + static_cast<int>(rng() % 3);
        for (int y = 0; y < height; ++y, x += slope) {
            for (int t = 0; t < thickness; ++t) {
                const int c = ((x + t) % width + width) % width;
                g.pixels[static_cast<std::size_t>(y) * width + c] = colour;
            }
        }
    }
    return g;
}

// Every pixel drawn from a palette of `colours` colours: with more than 128 the cache keeps
// overwriting slots that a later pixel asks for.
Generated noise(int width, int height, int colours, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint16_t> palette(static_cast<std::size_t>(colours));
    for (auto& c : palette)
        c = random_colour(rng);
    Generated g{"noise of " + std::to_string(colours), width, height, {}};
    for (int i = 0; i < width * height; ++i)
        g.pixels.push_back(palette[rng() % palette.size()]);
    return g;
}

// Rows of 130 different colours then black: black comes back after the cache has lost it.
Generated black_after_many(int width, int height) {
    Generated g{"black after many colours", width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            g.pixels.push_back(x < 130 ? static_cast<std::uint16_t>(0x0101 * (x + 1) + y) : 0);
    return g;
}

// Pixels with bit 15 set, as a stale pixel of an earlier PIC picture can hold: the bit is
// not part of the colour.
Generated high_bit(int width, int height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Generated g{"bit 15 set", width, height, {}};
    std::uint16_t colour = 0;
    for (int i = 0; i < width * height; ++i) {
        if (rng() % 5 == 0) colour = static_cast<std::uint16_t>(rng() & 0xFFFF);
        g.pixels.push_back(colour);
    }
    return g;
}

Generated checkerboard(int width, int height) {
    Generated g{"checkerboard", width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            g.pixels.push_back((x + y) % 2 ? kRed : kBlue);
    return g;
}

Generated from_fixture(fixture::PictureKind kind, int width, int height, std::uint64_t seed) {
    fixture::Picture p = fixture::make_picture(kind, width, height, seed);
    return {fixture::picture_kind_name(kind), p.width, p.height, p.pixels};
}

// The PIC layout from a pixel's components, for comparing the buffer after writing.
std::uint16_t expected_pic_colour(std::uint16_t pixel) {
    const unsigned blue = pixel >> 10 & 31, green = pixel >> 5 & 31, red = pixel & 31;
    return static_cast<std::uint16_t>(green << 11 | red << 6 | blue << 1);
}

TEST(PicWriter, RoundTripsThroughAnIndependentReader) {
    std::vector<Generated> pictures = {
        flat(640, 480, 0),
        flat(640, 480, rgb15(31, 31, 31)),
        flat(1, 512, rgb15(1, 2, 3)),
        lines(640, 480, 0, 1),
        lines(320, 200, 1, 2),
        lines(320, 200, -1, 3),
        lines(200, 150, 2, 4),
        lines(200, 150, -2, 5),
        lines(200, 150, 3, 6),
        lines(3, 300, 1, 7),
        noise(640, 480, 1 << 15, 8),
        noise(256, 64, 200, 9),
        noise(97, 33, 129, 10),
        noise(64, 64, 3, 11),
        black_after_many(300, 20),
        high_bit(123, 45, 12),
        checkerboard(33, 17),
        // Pixel counts from 1 to 17: none, some or all of them outside the groups of four or
        // eight that are marked together.
        noise(1, 1, 2, 13),
        noise(2, 1, 2, 14),
        noise(3, 1, 2, 15),
        noise(5, 1, 2, 16),
        noise(1, 6, 2, 17),
        noise(7, 1, 3, 18),
        high_bit(4, 1, 19),
        noise(8, 1, 2, 20),
        noise(9, 1, 2, 21),
        noise(15, 1, 3, 22),
        noise(16, 1, 2, 23),
        high_bit(17, 1, 24),
    };
    for (int kind = 0; kind < fixture::kPictureKindCount; ++kind) {
        const auto k = static_cast<fixture::PictureKind>(kind);
        pictures.push_back(from_fixture(k, 640, 480, 100 + kind));
        pictures.push_back(from_fixture(k, 1, 600, 200 + kind));
        pictures.push_back(from_fixture(k, 2, 300, 300 + kind));
        pictures.push_back(from_fixture(k, 639, 7, 400 + kind));
        pictures.push_back(from_fixture(k, 640, 1, 500 + kind));
        pictures.push_back(from_fixture(k, 37, 41, 600 + kind));
    }
    for (const Generated& g : pictures) {
        const std::string label =
            g.name + " " + std::to_string(g.width) + "x" + std::to_string(g.height);
        CapturedState captured;
        std::vector<std::uint8_t> file = encode(captured, g.width, g.height, g.pixels);
        PicDecoded decoded;
        ASSERT_EQ(read_pic(file, decoded), "") << label;
        EXPECT_EQ(decoded.width, g.width) << label;
        EXPECT_EQ(decoded.height, g.height) << label;
        std::vector<std::uint16_t> expected = g.pixels;
        for (auto& p : expected)
            p &= 0x7FFF;
        EXPECT_EQ(decoded.pixels, expected) << label;

        // The buffer keeps the PIC colours, every flag cleared.
        std::vector<std::uint16_t> buffer = captured.image_pixels();
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < buffer.size(); ++i)
            if (buffer[i] != expected_pic_colour(g.pixels[i])) ++wrong;
        EXPECT_EQ(wrong, 0u) << label;
    }
}

} // namespace
} // namespace zidura
