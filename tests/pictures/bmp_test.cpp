// The BMP writer: exact header, channel order, bottom-up rows and row padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "run/picture_output.h"
#include "support/memory_walk.h"
#include "pictures/picture_write.h"

namespace zidura {
namespace {

void catch_bytes(void* context, const std::uint8_t* bytes, std::size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), bytes, bytes + length);
}

// Writes `pixels` as a BMP through the real writer and returns the file's bytes.
std::vector<std::uint8_t> bmp_of(int width, int height, const std::vector<std::uint16_t>& pixels) {
    std::vector<std::uint8_t> file;
    static PictureJob job; // large: keep it off the stack
    job = PictureJob{};
    std::vector<std::uint8_t> image(kImageBufferSize, 0);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        image[2 * i] = static_cast<std::uint8_t>(pixels[i] >> 8);
        image[2 * i + 1] = static_cast<std::uint8_t>(pixels[i]);
    }
    job.image = image.data();
    job.width = width;
    job.height = height;
    std::snprintf(job.name, sizeof job.name, "TAWNA000.BMP");
    output_init(job.out, catch_bytes, &file);
    EXPECT_EQ(write_picture(job), WriteResult::Ok);
    EXPECT_STREQ(job.out.path, "TAWNA000.BMP");
    output_release(job.out);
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
    const Case cases[] = {{3, 2, 54 + 12 * 2},
                          {5, 3, 54 + 16 * 3},
                          {6, 5, 54 + 20 * 5},
                          {1, 7, 54 + 4 * 7},
                          {19, 4, 54 + 60 * 4}};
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

// Rows are converted several pixels at a time where the processor allows it: every 16-bit
// value, in rows of every length around the group sizes, must give its three bytes, and no byte
// past the row may change.
TEST(Bmp, EveryPixelValueConvertsInRowsOfAnyLength) {
    std::vector<std::uint8_t> pixels(2 * 65536);
    for (std::size_t v = 0; v < 65536; ++v) {
        pixels[2 * v] = static_cast<std::uint8_t>(v >> 8);
        pixels[2 * v + 1] = static_cast<std::uint8_t>(v);
    }
    const std::int32_t widths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 33, 640};
    constexpr std::uint8_t kUntouched = 0xA5;
    for (std::int32_t width : widths) {
        std::vector<std::uint8_t> bgr(3 * static_cast<std::size_t>(width) + 16);
        for (std::size_t first = 0; first + static_cast<std::size_t>(width) <= 65536;
             first += static_cast<std::size_t>(width)) {
            std::fill(bgr.begin(), bgr.end(), kUntouched);
            bmp_convert_row(pixels.data() + 2 * first, width, bgr.data());
            for (std::int32_t x = 0; x < width; ++x) {
                const std::size_t v = first + static_cast<std::size_t>(x);
                const std::uint8_t expected[3] = {
                    static_cast<std::uint8_t>((v >> 10 & 31) << 3), // blue
                    static_cast<std::uint8_t>((v >> 5 & 31) << 3),  // green
                    static_cast<std::uint8_t>((v & 31) << 3),       // red
                };
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(bgr[3 * static_cast<std::size_t>(x) + c], expected[c])
                        << "width " << width << ", pixel 0x" << std::hex << v << ", byte " << c;
            }
            for (std::size_t i = 3 * static_cast<std::size_t>(width); i < bgr.size(); ++i)
                ASSERT_EQ(bgr[i], kUntouched) << "width " << width << ", byte " << i;
        }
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
