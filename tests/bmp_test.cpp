// The BMP writer: exact header, channel order, bottom-up rows and row padding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/memory_walk.h"
#include "writers/writers.h"

namespace zidura {
namespace {

void catch_bytes(void* context, const std::uint8_t* bytes, std::size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), bytes, bytes + length);
}

// Writes `pixels` as a BMP through the real writer and returns the file's bytes.
std::vector<std::uint8_t> bmp_of(int width, int height, const std::vector<std::uint16_t>& pixels) {
    std::vector<std::uint8_t> file;
    static ConverterState state; // large: keep it off the stack
    state = ConverterState{};
    std::vector<std::uint8_t> image(kImageBufferSize, 0);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        image[2 * i] = static_cast<std::uint8_t>(pixels[i] >> 8);
        image[2 * i + 1] = static_cast<std::uint8_t>(pixels[i]);
    }
    state.image = image.data();
    state.width = width;
    state.height = height;
    console_init(state.console, true);
    output_init(state.out, catch_bytes, &file);
    EXPECT_TRUE(write_bmp(state, "TAWNA", 0));
    EXPECT_STREQ(state.out.path, "TAWNA000.BMP");
    output_release(state.out);
    return file;
}

TEST(Bmp, FiveByOneIsTheExactSeventyByteFile) {
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, // file
                                                        // header
        40, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0,            // info size, width,
                                                        // height
        1, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0,            // planes, bits,
                                                        // compression, size
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, // resolution, colours
        0xF8, 0xF8, 0xF8, 0x00, 0x00, 0xF8, 0xF8, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x00,
        0x00, // one byte of row padding
    };
    EXPECT_EQ(bmp_of(5, 1, {0x7FFF, 0x001F, 0x7C00, 0x03E0, 0x0000}), expected);
}

TEST(Bmp, RowsGoBottomUpWithPaddingToFourBytes) {
    // An asymmetric picture with distinct channels shows a flipped row order, a swapped channel
    // or a wrong pad. Bit 15 must be ignored.
    struct Case {
        int width;
        int height;
        std::size_t file_size;
    };
    const Case cases[] = {
        {3, 2, 54 + 12 * 2}, {5, 3, 54 + 16 * 3}, {6, 5, 54 + 20 * 5}, {1, 7, 54 + 4 * 7}};
    for (const Case& c : cases) {
        std::vector<std::uint16_t> pixels;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                pixels.push_back(static_cast<std::uint16_t>((x * 3 + 1) << 10 | (y * 5 + 2) << 5 |
                                                            (x + y * 7 + 3) % 32 |
                                                            (x == 0 ? 0x8000 : 0)));
        std::vector<std::uint8_t> file = bmp_of(c.width, c.height, pixels);
        for (auto& p : pixels)
            p &= 0x7FFF;
        EXPECT_EQ(file.size(), c.file_size) << c.width;
        EXPECT_EQ(file, testing_support::expected_bmp(c.width, c.height, pixels)) << c.width;
    }
}

TEST(Bmp, FullSizePictureHasNoPadding) {
    std::vector<std::uint16_t> pixels(640 * 480, 0x1234);
    std::vector<std::uint8_t> file = bmp_of(640, 480, pixels);
    ASSERT_EQ(file.size(), 921654u);
    EXPECT_EQ(file[2] | file[3] << 8 | file[4] << 16 | file[5] << 24, 921654);
}

} // namespace
} // namespace zidura
