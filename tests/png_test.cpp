// The PNG writer, read back by libpng's own decoder: header, sBIT, row order, channel order and
// the widening of every 5-bit level.
#include <gtest/gtest.h>

#if defined(ZIDURA_HAVE_PNG)

#include <cstdio>
#include <memory>
#include <vector>

#include "support/png_reader.h"
#include "writers/writers.h"

namespace zidura {
namespace {

using testing_support::decode_png;
using testing_support::DecodedPng;

void collect(void* context, const std::uint8_t* bytes, std::size_t length) {
    auto* sink = static_cast<std::vector<std::uint8_t>*>(context);
    sink->insert(sink->end(), bytes, bytes + length);
}

struct PngRun {
    std::unique_ptr<PictureJob> state = std::make_unique<PictureJob>();
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kImageBufferSize, 0);
    std::vector<std::uint8_t> row = std::vector<std::uint8_t>(kPngRowSize, 0);
    std::vector<std::uint8_t> bytes;

    PngRun() {
        state->image = image.data();
        state->row = row.data();
        std::snprintf(state->name, sizeof state->name, "TAWNA007.PNG");
        EXPECT_TRUE(output_init(state->out, collect, &bytes));
    }
    ~PngRun() { output_release(state->out); }

    // Writes a picture given in raster order; bit 15 may be set and must be ignored.
    DecodedPng write(std::int32_t width, std::int32_t height,
                     const std::vector<std::uint16_t>& pixels) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            image[2 * i] = static_cast<std::uint8_t>(pixels[i] >> 8);
            image[2 * i + 1] = static_cast<std::uint8_t>(pixels[i]);
        }
        state->width = width;
        state->height = height;
        bytes.clear();
        EXPECT_EQ(write_png(*state), WriteResult::Ok);
        EXPECT_STREQ(state->out.path, "TAWNA007.PNG");
        DecodedPng png;
        EXPECT_TRUE(decode_png(bytes, png));
        return png;
    }
};

std::uint16_t rgb15(unsigned r, unsigned g, unsigned b) {
    return static_cast<std::uint16_t>(b << 10 | g << 5 | r);
}

TEST(PngWriter, KeepsRowOrderChannelsAndSignificantBits) {
    // 5 x 3, every row different, so a flipped row order or swapped channels show.
    const std::vector<std::uint16_t> pixels = {
        0x7FFF,          0x001F,
        0x7C00,          0x03E0,
        0x0000, // white, red, blue, green, black
        rgb15(1, 2, 3),  rgb15(30, 29, 28),
        0x8000 | 0x001F, rgb15(16, 8, 4),
        rgb15(0, 31, 0), rgb15(31, 0, 31),
        0xFFFF,          rgb15(3, 3, 3),
        rgb15(0, 0, 1),  rgb15(9, 0, 0),
    };
    PngRun run;
    DecodedPng png = run.write(5, 3, pixels);
    EXPECT_EQ(png.width, 5u);
    EXPECT_EQ(png.height, 3u);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.color_type, 2); // RGB
    EXPECT_EQ(png.interlace, 0);
    ASSERT_TRUE(png.has_sbit);
    EXPECT_EQ(png.sbit_red, 5);
    EXPECT_EQ(png.sbit_green, 5);
    EXPECT_EQ(png.sbit_blue, 5);
    ASSERT_EQ(png.rgb.size(), 5u * 3 * 3);

    const std::uint8_t expected[] = {
        255, 255, 255, 255, 0,   0,   0,   0,  255, 0,   255, 0,  0,  0,   0,
        8,   16,  24,  247, 239, 231, 255, 0,  0,   132, 66,  33, 0,  255, 0,
        255, 0,   255, 255, 255, 255, 24,  24, 24,  0,   0,   8,  74, 0,   0,
    };
    EXPECT_EQ(std::vector<std::uint8_t>(png.rgb.begin(), png.rgb.end()),
              std::vector<std::uint8_t>(std::begin(expected), std::end(expected)));
}

TEST(PngWriter, EveryLevelWidensAndComesBackExactly) {
    // Pixel x of each row holds level x in one channel and other levels in the others.
    std::vector<std::uint16_t> pixels;
    for (unsigned x = 0; x < 32; ++x)
        pixels.push_back(rgb15(x, 31 - x, (x * 7) % 32));
    PngRun run;
    DecodedPng png = run.write(32, 1, pixels);
    ASSERT_EQ(png.rgb.size(), 32u * 3);
    for (unsigned x = 0; x < 32; ++x) {
        const unsigned levels[3] = {x, 31 - x, (x * 7) % 32};
        for (int c = 0; c < 3; ++c) {
            unsigned stored = png.rgb[3 * x + c];
            EXPECT_EQ(stored, levels[c] << 3 | levels[c] >> 2) << "pixel " << x << " channel " << c;
            // sBIT says five bits count: the top five give the level back.
            EXPECT_EQ(stored >> 3, levels[c]) << "pixel " << x << " channel " << c;
        }
    }
}

TEST(PngWriter, WritesTheLargestPictures) {
    // The full 640 x 480 buffer and the widest row a picture can have.
    const std::int32_t shapes[][2] = {{640, 480}, {32767, 9}};
    for (const auto& shape : shapes) {
        std::vector<std::uint16_t> pixels(static_cast<std::size_t>(shape[0]) * shape[1]);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 7 & 0x7FFF);
        PngRun run;
        DecodedPng png = run.write(shape[0], shape[1], pixels);
        ASSERT_EQ(png.rgb.size(), pixels.size() * 3) << shape[0];
        bool same = true;
        for (std::size_t i = 0; i < pixels.size() && same; ++i)
            same = png.rgb[3 * i] >> 3 == (pixels[i] & 31u) &&
                   png.rgb[3 * i + 1] >> 3 == (pixels[i] >> 5 & 31u) &&
                   png.rgb[3 * i + 2] >> 3 == (pixels[i] >> 10 & 31u);
        EXPECT_TRUE(same) << shape[0] << " x " << shape[1];
    }
}

} // namespace
} // namespace zidura

#endif
