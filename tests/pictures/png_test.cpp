// The PNG writer, read back by libpng's own decoder and by Pillow: header, sBIT, the chunks'
// order, row order, channel order and the widening of every 5-bit level, on pictures whose
// widths take every path of the row conversion; and pictures of every kind the coder treats
// apart (noise, flat, gradients, few colours as a palette, odd widths, one pixel wide, the
// largest), each the same bytes from every build of the coder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pictures/picture_write.h"
#include "pictures/png_deflate.h"
#include "run/picture_output.h"
#include "support/pillow.h"
#include "support/png_reader.h"
#include "support/run_program.h"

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
    std::vector<std::uint8_t> bytes;

    PngRun() {
        state->image = image.data();
        state->png = png_encoder_alloc();
        EXPECT_NE(state->png, nullptr);
        std::snprintf(state->name, sizeof state->name, "TAWNA007.PNG");
        EXPECT_TRUE(output_init(state->out, collect, &bytes));
    }
    ~PngRun() {
        output_release(state->out);
        png_encoder_free(state->png);
    }

    // Writes a picture given in raster order; bit 15 may be set and must be ignored. With
    // `in_place` the pixels are where an output worker puts them, inside the encoder.
    DecodedPng write(std::int32_t width, std::int32_t height,
                     const std::vector<std::uint16_t>& pixels, bool in_place = false,
                     PngPath path = png_best_path()) {
        state->png->kernels = &png_kernels(path);
        state->image = in_place ? png_pixels_place(*state->png, width, height) : image.data();
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            state->image[2 * i] = static_cast<std::uint8_t>(pixels[i] >> 8);
            state->image[2 * i + 1] = static_cast<std::uint8_t>(pixels[i]);
        }
        state->width = width;
        state->height = height;
        bytes.clear();
        state->format = OutputFormat::Png;
        EXPECT_EQ(write_picture(*state), WriteResult::Ok);
        EXPECT_STREQ(state->out.path, "TAWNA007.PNG");
        DecodedPng png;
        EXPECT_TRUE(decode_png(bytes, png));
        return png;
    }
};

// The red, green, blue bytes a 15-bit pixel must come back as.
void expect_rgb(std::uint16_t pixel, std::vector<std::uint8_t>& rgb) {
    for (unsigned shift : {0u, 5u, 10u}) {
        const unsigned level = pixel >> shift & 31u;
        rgb.push_back(static_cast<std::uint8_t>(level << 3 | level >> 2));
    }
}

// Pictures of every kind of width: narrower than the eight pixels converted at a time, exact
// groups of eight, groups with a few pixels left over, rows whose last group ends just short of
// where the pixels read in place lie, and the widest and the largest.
struct Shape {
    std::int32_t width, height;
};
constexpr Shape kShapes[] = {{1, 512}, {7, 3},  {8, 2},   {9, 4},     {17, 5},
                             {18, 3},  {19, 2}, {20, 30}, {640, 480}, {32767, 9}};

// Pixels that differ from their left neighbours by every amount, with bit 15 set at times.
std::vector<std::uint16_t> busy_pixels(Shape shape) {
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(shape.width) * shape.height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 7);
    return pixels;
}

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

TEST(PngWriter, EveryWidthComesBackExactly) {
    for (const Shape& shape : kShapes) {
        const std::vector<std::uint16_t> pixels = busy_pixels(shape);
        std::vector<std::uint8_t> expected;
        for (std::uint16_t pixel : pixels)
            expect_rgb(pixel, expected);
        for (bool in_place : {false, true}) {
            PngRun run;
            DecodedPng png = run.write(shape.width, shape.height, pixels, in_place);
            EXPECT_EQ(png.width, static_cast<std::uint32_t>(shape.width));
            EXPECT_EQ(png.height, static_cast<std::uint32_t>(shape.height));
            EXPECT_TRUE(png.rgb == expected)
                << shape.width << " x " << shape.height << (in_place ? " in place" : "");
        }
    }
}

std::uint32_t be32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 |
                                      bytes[at + 3]);
}

TEST(PngWriter, WritesTheSignatureHeaderSbitOneImageChunkAndTheEnd) {
    PngRun run;
    run.write(9, 4, busy_pixels({9, 4}));
    const std::vector<std::uint8_t>& bytes = run.bytes;
    const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_GE(bytes.size(), signature.size());
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), bytes.begin()));
    std::vector<std::string> chunks;
    std::size_t at = signature.size();
    while (bytes.size() - at >= 12) {
        const std::uint32_t length = be32(bytes, at);
        ASSERT_LE(length, bytes.size() - at - 12);
        chunks.push_back(std::string(bytes.begin() + at + 4, bytes.begin() + at + 8) + " " +
                         std::to_string(length));
        at += 12 + length;
    }
    EXPECT_EQ(at, bytes.size()) << "bytes after the last chunk";
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0], "IHDR 13");
    EXPECT_EQ(chunks[1], "sBIT 3");
    EXPECT_EQ(chunks[2].substr(0, 5), "IDAT ");
    EXPECT_EQ(chunks[3], "IEND 0");
}

// Pillow, a second decoder: each file opens as an RGB picture of its size and pixels.
TEST(PngWriter, PillowReadsEveryPicture) {
    PILLOW_OR_SKIP();
    const std::string python = ZIDURA_PILLOW_PYTHON;
    const std::string dir = testing_support::fresh_dir();
    for (const Shape& shape : kShapes) {
        const std::vector<std::uint16_t> pixels = busy_pixels(shape);
        std::vector<std::uint8_t> expected;
        for (std::uint16_t pixel : pixels)
            expect_rgb(pixel, expected);
        PngRun run;
        run.write(shape.width, shape.height, pixels, true);
        const std::string name =
            dir + "/" + std::to_string(shape.width) + "x" + std::to_string(shape.height);
        testing_support::write_file(name + ".png", run.bytes);
        testing_support::write_file(name + ".rgb", expected);
    }
    const char* script = R"(
import glob, sys
from PIL import Image
wrong = []
names = sorted(glob.glob(sys.argv[1] + "/*.png"))
for name in names:
    width, height = map(int, name.rsplit("/", 1)[1][:-4].split("x"))
    with Image.open(name) as picture:
        picture.load()
        if picture.format != "PNG" or picture.mode != "RGB" or picture.size != (width, height):
            wrong.append(f"{name}: {picture.format} {picture.mode} {picture.size}")
        elif picture.tobytes() != open(name[:-4] + ".rgb", "rb").read():
            wrong.append(f"{name}: other pixels")
print(len(names), "read;", "; ".join(wrong) or "all exact")
)";
    const testing_support::ProgramResult result =
        testing_support::run_program(python, {"-c", script, dir}, dir);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, std::to_string(std::size(kShapes)) + " read; all exact\n");
}

// Pictures of every kind the coder treats apart, each with the colour type it must get.
struct Varied {
    const char* name;
    std::int32_t width, height;
    int color_type; // 2 RGB, 3 palette
    std::uint16_t (*pixel)(std::uint32_t x, std::uint32_t y);
};

std::uint32_t mix(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ h >> 12;
}

const Varied kVaried[] = {
    {"noise", 640, 480, 2,
     [](std::uint32_t x, std::uint32_t y) {
         return static_cast<std::uint16_t>(mix(x, y)); // bit 15 set at random too
     }},
    {"flat", 640, 480, 3, [](std::uint32_t, std::uint32_t) { return rgb15(20, 5, 9); }},
    {"gradient of every colour", 640, 480, 2,
     [](std::uint32_t x, std::uint32_t y) {
         return rgb15(x % 32, y % 32, (x / 32 + y / 32) % 32);
     }},
    {"smooth gradient of few colours", 640, 480, 3,
     [](std::uint32_t x, std::uint32_t y) { return rgb15(x / 80, y / 60, 31 - x / 80); }},
    {"ordered dither", 333, 97, 3,
     [](std::uint32_t x, std::uint32_t y) {
         return (x & 3) * 4 + (y & 3) < x * 16 / 333 ? rgb15(31, 2, 4) : rgb15(0, 9, 30);
     }},
    {"256 colours", 64, 48, 3,
     [](std::uint32_t x, std::uint32_t y) {
         return rgb15((x + 64 * y) % 16, (x + 64 * y) / 16 % 16, 7);
     }},
    {"257 colours", 65, 48, 2,
     [](std::uint32_t x, std::uint32_t y) {
         const std::uint32_t i = (x + 65 * y) % 257;
         return rgb15(i % 16, i / 16 % 16, i == 256 ? 31 : 7);
     }},
    {"few pixels a colour", 9, 7, 2,
     [](std::uint32_t x, std::uint32_t y) {
         return static_cast<std::uint16_t>(mix(x, y) & 0x7FFF);
     }},
    {"odd width, few colours, flag bits", 37, 23, 3,
     [](std::uint32_t x, std::uint32_t y) {
         return static_cast<std::uint16_t>((mix(x / 5, y / 3) & 0x8000) | rgb15(x % 3, y % 2, 5));
     }},
    {"one pixel wide, palette", 1, 512, 3,
     [](std::uint32_t, std::uint32_t y) { return rgb15(y / 64, 3, 0); }},
    {"one pixel wide, RGB", 1, 300, 2,
     [](std::uint32_t, std::uint32_t y) { return static_cast<std::uint16_t>(mix(0, y)); }},
    {"rows up and repeats at the window's edge", 5461, 3, 3,
     [](std::uint32_t x, std::uint32_t y) { return rgb15(x / 500, x % 7 == 0 ? 31 : 0, y); }},
};

std::vector<std::uint16_t> varied_pixels(const Varied& v) {
    std::vector<std::uint16_t> pixels;
    for (std::int32_t y = 0; y < v.height; ++y)
        for (std::int32_t x = 0; x < v.width; ++x)
            pixels.push_back(v.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
    return pixels;
}

TEST(PngWriter, VariedPicturesComeBackExactlyAndTheSameFromEveryBuild) {
    for (const Varied& v : kVaried) {
        const std::vector<std::uint16_t> pixels = varied_pixels(v);
        std::vector<std::uint8_t> expected;
        for (std::uint16_t pixel : pixels)
            expect_rgb(pixel, expected);
        PngRun reference;
        DecodedPng png = reference.write(v.width, v.height, pixels, true, PngPath::Plain);
        EXPECT_EQ(png.color_type, v.color_type) << v.name;
        EXPECT_EQ(png.bit_depth, 8) << v.name;
        EXPECT_TRUE(png.has_sbit && png.sbit_red == 5 && png.sbit_green == 5 && png.sbit_blue == 5)
            << v.name;
        EXPECT_TRUE(png.rgb == expected) << v.name;
        for (PngPath path : {PngPath::Sse2, PngPath::Avx2}) {
            if (!png_path_available(path)) continue;
            for (bool in_place : {false, true}) {
                PngRun run;
                run.write(v.width, v.height, pixels, in_place, path);
                EXPECT_TRUE(run.bytes == reference.bytes)
                    << v.name << ", build " << static_cast<int>(path)
                    << (in_place ? " in place" : "");
            }
        }
    }
}

// Pillow reads the same pictures, palette and RGB alike, as the same pixels.
TEST(PngWriter, PillowReadsVariedPicturesExactly) {
    PILLOW_OR_SKIP();
    const std::string python = ZIDURA_PILLOW_PYTHON;
    const std::string dir = testing_support::fresh_dir();
    int n = 0;
    for (const Varied& v : kVaried) {
        const std::vector<std::uint16_t> pixels = varied_pixels(v);
        std::vector<std::uint8_t> expected;
        for (std::uint16_t pixel : pixels)
            expect_rgb(pixel, expected);
        PngRun run;
        run.write(v.width, v.height, pixels, true);
        const std::string name = dir + "/" + std::to_string(n++) + "_" + std::to_string(v.width) +
                                 "x" + std::to_string(v.height) + "_" +
                                 (v.color_type == 3 ? "P" : "RGB");
        testing_support::write_file(name + ".png", run.bytes);
        testing_support::write_file(name + ".rgb", expected);
    }
    const char* script = R"(
import glob, sys
from PIL import Image
wrong = []
names = sorted(glob.glob(sys.argv[1] + "/*.png"))
for name in names:
    _, size, mode = name.rsplit("/", 1)[1][:-4].split("_")
    width, height = map(int, size.split("x"))
    with Image.open(name) as picture:
        picture.load()
        if picture.format != "PNG" or picture.mode != mode or picture.size != (width, height):
            wrong.append(f"{name}: {picture.format} {picture.mode} {picture.size}")
        elif picture.convert("RGB").tobytes() != open(name[:-4] + ".rgb", "rb").read():
            wrong.append(f"{name}: other pixels")
print(len(names), "read;", "; ".join(wrong) or "all exact")
)";
    const testing_support::ProgramResult result =
        testing_support::run_program(python, {"-c", script, dir}, dir);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.output, std::to_string(std::size(kVaried)) + " read; all exact\n");
}

} // namespace
} // namespace zidura
