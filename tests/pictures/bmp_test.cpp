// The BMP writer: exact header, channel order, bottom-up rows and row padding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/picture_write.h"
#include "run/picture_output.h"
#include "support/memory_walk.h"
#include "support/pillow.h"
#include "support/run_program.h"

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

// A 3 x 2 picture whose every pixel differs in each channel: its top row red, green and blue,
// its bottom row white, a dark colour of three different levels and black, so that a flipped row
// order, a swapped channel or a missing pad shows against bytes written here by hand.
const std::vector<std::uint16_t> kThreeByTwo = {0x001F, 0x03E0, 0x7C00,  // red, green, blue
                                                0x7FFF, 0x0C41, 0x0000}; // white, (1,2,3), black

const std::vector<std::uint8_t> kThreeByTwoBmp = {
    'B',  'M',           // signature
    78,   0,    0,    0, // file size: 54 + 2 rows of 12
    0,    0,    0,    0, // reserved
    54,   0,    0,    0, // offset of the rows
    40,   0,    0,    0, // information header size
    3,    0,    0,    0, // width
    2,    0,    0,    0, // height: positive, bottom-up
    1,    0,             // planes
    24,   0,             // bits per pixel
    0,    0,    0,    0, // compression: none
    0,    0,    0,    0, // image size: 0, allowed when uncompressed
    0,    0,    0,    0, // horizontal resolution
    0,    0,    0,    0, // vertical resolution
    0,    0,    0,    0, // colours used
    0,    0,    0,    0, // important colours
    0xF8, 0xF8, 0xF8,    // bottom row first: white, as blue, green, red
    0x18, 0x10, 0x08,    // red 1, green 2, blue 3, each times 8
    0x00, 0x00, 0x00,    // black
    0x00, 0x00, 0x00,    // padding to 12 bytes
    0x00, 0x00, 0xF8,    // top row: red
    0x00, 0xF8, 0x00,    // green
    0xF8, 0x00, 0x00,    // blue
    0x00, 0x00, 0x00,    // padding
};

TEST(Bmp, ThreeByTwoIsTheExactFileWrittenByHand) {
    EXPECT_EQ(bmp_of(3, 2, kThreeByTwo), kThreeByTwoBmp);
}

// Pillow, a second BMP writer, makes the same file of the same 24-bit pixels; only the fields it
// fills in where the writer may leave zero differ (image size and resolution, bytes 34 to 45).
TEST(Bmp, PillowWritesTheSameFile) {
    PILLOW_OR_SKIP();
    const std::string python = ZIDURA_PILLOW_PYTHON;
    const std::string dir = testing_support::fresh_dir();
    const char* script = R"(
import sys
from PIL import Image
rgb = bytes([248, 0, 0, 0, 248, 0, 0, 0, 248, 248, 248, 248, 8, 16, 24, 0, 0, 0])
Image.frombytes("RGB", (3, 2), rgb).save(sys.argv[1] + "/pillow.bmp")
)";
    const testing_support::ProgramResult result =
        testing_support::run_program(python, {"-c", script, dir}, dir);
    ASSERT_EQ(result.status, 0) << result.errors;
    std::vector<std::uint8_t> pillow = testing_support::read_file(dir + "/pillow.bmp");
    std::vector<std::uint8_t> ours = bmp_of(3, 2, kThreeByTwo);
    ASSERT_EQ(pillow.size(), ours.size());
    std::fill(pillow.begin() + 34, pillow.begin() + 46, 0);
    std::fill(ours.begin() + 34, ours.begin() + 46, 0);
    EXPECT_EQ(ours, pillow);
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
