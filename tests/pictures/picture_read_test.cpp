// The picture readers: PNG of every colour type and bit depth as libpng writes them, BMP files
// built byte by byte, their failures, and the program's own files read back exactly.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "pictures/picture_read.h"
#include "support/memory_walk.h"

namespace zidura {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An asymmetric 6 x 5 picture of distinct colours, 8 bits a component, with every level's low
// three bits set so that a reader rounding instead of keeping the top bits shows.
struct Rgb8 {
    std::uint8_t r, g, b;
};
constexpr int kW = 6, kH = 5;
Rgb8 colour_at(int x, int y) {
    return {static_cast<std::uint8_t>(40 * x + 7), static_cast<std::uint8_t>(50 * y + 5),
            static_cast<std::uint8_t>(255 - 9 * (x + kW * y))};
}
std::uint16_t expected_at(int x, int y) {
    const Rgb8 c = colour_at(x, y);
    return fixture::rgb15(c.r >> 3, c.g >> 3, c.b >> 3);
}
struct Read {
    PictureRead result;
    std::int32_t width = 0, height = 0;
    std::vector<std::uint16_t> pixels;
};
Read read(const Bytes& bytes, std::size_t max_pixels = kMaxPixels) {
    Read r;
    r.pixels.assign(max_pixels, 0);
    r.result =
        read_picture(bytes.data(), bytes.size(), r.pixels.data(), max_pixels, r.width, r.height);
    r.pixels.resize(r.result == PictureRead::Ok ? static_cast<std::size_t>(r.width) * r.height : 0);
    return r;
}

// ---- PNG, written by libpng ---------------------------------------------------------------

void write_to(png_structp png, png_bytep data, png_size_t length) {
    Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void flush_nothing(png_structp) {}

struct PngLayout {
    int color_type;
    int bit_depth;
    bool interlaced = false;
    int alpha_off = -1;       // index of a pixel given alpha one below full
    bool trns = false;        // palette: entry 0 fully transparent, used by pixel 0; grey: a key
    bool trns_unused = false; // palette: a tRNS chunk whose transparent entry no pixel uses
};

// The sample of channel `c` of pixel (x, y) at `depth` bits, from the 8-bit colour: high bits
// the colour's, low bits of a 16-bit sample something else.
unsigned sample(unsigned level8, int depth) {
    return depth == 16 ? (level8 << 8 | 0xA5) : level8;
}

// Grey and palette pictures use levels that the depth can hold: the expected 15-bit value is
// then the level widened to 8 bits as PNG defines it.
unsigned grey_level(int x, int y, int depth) {
    const unsigned max = (1u << (depth == 16 ? 8 : depth)) - 1;
    return static_cast<unsigned>(x + kW * y) % (max + 1);
}
std::uint8_t widen_grey(unsigned level, int depth) {
    if (depth >= 8) return static_cast<std::uint8_t>(level);
    return static_cast<std::uint8_t>(level * 255 / ((1u << depth) - 1));
}

Bytes make_png(const PngLayout& layout, std::vector<std::uint16_t>& expected) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, write_to, flush_nothing);
    png_set_IHDR(png, info, kW, kH, layout.bit_depth, layout.color_type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const bool palette = layout.color_type == PNG_COLOR_TYPE_PALETTE;
    const bool grey = (layout.color_type & PNG_COLOR_MASK_COLOR) == 0;
    const int entries = palette ? 1 << layout.bit_depth : 0;
    std::vector<png_color> colours(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        const Rgb8 c = colour_at(i % kW, i / kW % kH);
        colours[i] = {c.r, c.g, c.b};
    }
    if (palette) png_set_PLTE(png, info, colours.data(), entries);
    png_byte trns[1] = {0};
    png_color_16 key{};
    if (layout.trns || layout.trns_unused) {
        if (palette) {
            png_byte alphas[2] = {static_cast<png_byte>(layout.trns ? 0 : 255), 0};
            // Entry 1 is transparent only when no pixel uses it: then every pixel is opaque.
            png_set_tRNS(png, info, layout.trns ? trns : alphas, layout.trns ? 1 : 2, nullptr);
        } else {
            key.gray = static_cast<png_uint_16>(grey_level(0, 0, layout.bit_depth));
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    png_write_info(png, info);
    if (layout.bit_depth < 8) png_set_packing(png);

    const int channels = png_get_channels(png, info);
    const int bytes_per_sample = layout.bit_depth == 16 ? 2 : 1;
    std::vector<Bytes> rows(kH, Bytes(static_cast<std::size_t>(kW * channels * bytes_per_sample)));
    expected.clear();
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            std::vector<unsigned> s;
            const Rgb8 c = colour_at(x, y);
            const int index = x + kW * y;
            if (palette) {
                // With the unused tRNS entry, pixel 1 takes entry 0 instead of 1.
                const int entry = layout.trns_unused ? (index % entries == 1 ? 0 : index % entries)
                                                     : index % entries;
                s = {static_cast<unsigned>(entry)};
                const png_color& e = colours[entry];
                expected.push_back(fixture::rgb15(e.red >> 3, e.green >> 3, e.blue >> 3));
            } else if (grey) {
                const unsigned level = grey_level(x, y, layout.bit_depth);
                s = {layout.bit_depth == 16 ? level << 8 | 0x5A : level};
                const unsigned g8 = widen_grey(level, layout.bit_depth) >> 3;
                expected.push_back(fixture::rgb15(g8, g8, g8));
            } else {
                s = {sample(c.r, layout.bit_depth), sample(c.g, layout.bit_depth),
                     sample(c.b, layout.bit_depth)};
                expected.push_back(expected_at(x, y));
            }
            if (layout.color_type & PNG_COLOR_MASK_ALPHA) {
                const unsigned full = layout.bit_depth == 16 ? 0xFFFF : 0xFF;
                s.push_back(index == layout.alpha_off ? full - 1 : full);
            }
            for (int ch = 0; ch < channels; ++ch) {
                std::uint8_t* at =
                    &rows[y][static_cast<std::size_t>((x * channels + ch) * bytes_per_sample)];
                if (bytes_per_sample == 2) {
                    at[0] = static_cast<std::uint8_t>(s[ch] >> 8);
                    at[1] = static_cast<std::uint8_t>(s[ch]);
                } else {
                    at[0] = static_cast<std::uint8_t>(s[ch]);
                }
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

TEST(PictureRead, PngOfEveryColourTypeAndDepth) {
    struct Case {
        const char* what;
        PngLayout layout;
        PictureRead expected;
    };
    const Case cases[] = {
        {"RGB 8", {PNG_COLOR_TYPE_RGB, 8}, PictureRead::Ok},
        {"RGB 16: top bits of the 16-bit level", {PNG_COLOR_TYPE_RGB, 16}, PictureRead::Ok},
        {"RGBA 8 opaque", {PNG_COLOR_TYPE_RGBA, 8}, PictureRead::Ok},
        {"RGBA 16 opaque", {PNG_COLOR_TYPE_RGBA, 16}, PictureRead::Ok},
        {"RGB 8 interlaced", {PNG_COLOR_TYPE_RGB, 8, true}, PictureRead::Ok},
        {"RGBA 16 interlaced", {PNG_COLOR_TYPE_RGBA, 16, true}, PictureRead::Ok},
        {"grey 1", {PNG_COLOR_TYPE_GRAY, 1}, PictureRead::Ok},
        {"grey 2", {PNG_COLOR_TYPE_GRAY, 2}, PictureRead::Ok},
        {"grey 4 interlaced", {PNG_COLOR_TYPE_GRAY, 4, true}, PictureRead::Ok},
        {"grey 8", {PNG_COLOR_TYPE_GRAY, 8}, PictureRead::Ok},
        {"grey 16", {PNG_COLOR_TYPE_GRAY, 16}, PictureRead::Ok},
        {"grey+alpha 8", {PNG_COLOR_TYPE_GRAY_ALPHA, 8}, PictureRead::Ok},
        {"grey+alpha 16", {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, PictureRead::Ok},
        {"palette 1", {PNG_COLOR_TYPE_PALETTE, 1}, PictureRead::Ok},
        {"palette 2", {PNG_COLOR_TYPE_PALETTE, 2}, PictureRead::Ok},
        {"palette 4", {PNG_COLOR_TYPE_PALETTE, 4}, PictureRead::Ok},
        {"palette 8", {PNG_COLOR_TYPE_PALETTE, 8}, PictureRead::Ok},
        {"palette 8 interlaced", {PNG_COLOR_TYPE_PALETTE, 8, true}, PictureRead::Ok},
        {"palette with tRNS, transparent entry unused",
         {PNG_COLOR_TYPE_PALETTE, 8, false, -1, false, true},
         PictureRead::Ok},
        {"palette with tRNS, transparent entry used",
         {PNG_COLOR_TYPE_PALETTE, 8, false, -1, true},
         PictureRead::NotOpaque},
        {"grey with a tRNS key", {PNG_COLOR_TYPE_GRAY, 8, false, -1, true}, PictureRead::NotOpaque},
        {"RGBA 8, one pixel at 254", {PNG_COLOR_TYPE_RGBA, 8, false, 29}, PictureRead::NotOpaque},
        {"RGBA 16, one pixel at 0xFFFE",
         {PNG_COLOR_TYPE_RGBA, 16, false, 7},
         PictureRead::NotOpaque},
        {"grey+alpha 16, one pixel at 0xFFFE",
         {PNG_COLOR_TYPE_GRAY_ALPHA, 16, true, 0},
         PictureRead::NotOpaque},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> expected;
        const Bytes file = make_png(c.layout, expected);
        ASSERT_FALSE(file.empty()) << c.what;
        const Read r = read(file);
        ASSERT_EQ(r.result, c.expected) << c.what;
        if (c.expected != PictureRead::Ok) continue;
        EXPECT_EQ(r.width, kW) << c.what;
        EXPECT_EQ(r.height, kH) << c.what;
        EXPECT_EQ(r.pixels, expected) << c.what;
    }
}

TEST(PictureRead, BrokenPngs) {
    std::vector<std::uint16_t> expected;
    const Bytes good = make_png({PNG_COLOR_TYPE_RGB, 8}, expected);
    ASSERT_EQ(read(good).result, PictureRead::Ok);
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t max_pixels;
        PictureRead expected;
    };
    Bytes damaged = good;
    damaged[good.size() - 20] ^= 0x40;           // inside the IDAT chunk: its CRC fails
    Bytes no_end(good.begin(), good.end() - 12); // the IEND chunk cut off
    std::vector<Case> cases = {
        {"signature only", Bytes(good.begin(), good.begin() + 8), kMaxPixels,
         PictureRead::Truncated},
        {"cut inside the header", Bytes(good.begin(), good.begin() + 20), kMaxPixels,
         PictureRead::Truncated},
        {"cut inside the image data", Bytes(good.begin(), good.end() - 30), kMaxPixels,
         PictureRead::Truncated},
        {"no IEND", no_end, kMaxPixels, PictureRead::Truncated},
        {"a flipped bit in the image data", damaged, kMaxPixels, PictureRead::Damaged},
        {"more pixels than the room", good, kW * kH - 1, PictureRead::TooLarge},
        {"exactly the room", good, kW * kH, PictureRead::Ok},
        {"empty", Bytes{}, kMaxPixels, PictureRead::NotAPicture},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, kMaxPixels, PictureRead::NotAPicture},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.bytes, c.max_pixels).result, c.expected) << c.what;
}

// ---- BMP, built byte by byte ----------------------------------------------------------------

void le16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void le32(Bytes& b, std::uint32_t v) {
    le16(b, v & 0xFFFF);
    le16(b, v >> 16);
}

struct BmpLayout {
    int width = kW, height = kH;
    int bits = 24;
    std::uint32_t header = 40;     // information header size
    bool top_down = false;         // negative height
    std::uint32_t compression = 0; // BI_RGB
    std::uint32_t masks[4] = {};   // BI_BITFIELDS: red, green, blue, alpha
    std::uint8_t fourth = 0x37;    // 32-bit BI_RGB: the byte nobody reads
    int alpha_off = -1;            // a pixel whose alpha is one below its mask
    int gap = 0;                   // bytes between the headers and the rows
    bool short_last_row = false;   // the last row's padding left off
};

// The colour of pixel (x, y) in the 8-bit case: palette entry (x + y) % 7 of a palette of 7.
Rgb8 palette_colour(int i) {
    return {static_cast<std::uint8_t>(30 * i + 3), static_cast<std::uint8_t>(200 - 20 * i),
            static_cast<std::uint8_t>(11 * i + 100)};
}

// A field of `mask` holding the 8-bit level, its low bits repeated below it.
std::uint32_t place(std::uint32_t mask, unsigned level8) {
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    int bits = 0;
    while (shift + bits < 32 && (mask >> (shift + bits) & 1))
        ++bits;
    const std::uint32_t value = bits >= 8
                                    ? level8 << (bits - 8) | (level8 & ((1u << (bits - 8)) - 1))
                                    : level8 >> (8 - bits);
    return value << shift & mask;
}

// A 32-bit picture behind a 124-byte header, its bit fields with an alpha mask.
BmpLayout v5_with_alpha() {
    BmpLayout v5;
    v5.bits = 32;
    v5.header = 124;
    v5.compression = 3;
    v5.masks[0] = 0x00FF0000;
    v5.masks[1] = 0x0000FF00;
    v5.masks[2] = 0x000000FF;
    v5.masks[3] = 0xFF000000;
    return v5;
}

Bytes make_bmp(const BmpLayout& s, std::vector<std::uint16_t>& expected) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(s.width) * s.bits + 31) / 32 * 4;
    const bool fields = s.compression == 3 || s.compression == 6;
    const std::uint32_t extra = s.header == 40 && fields ? (s.compression == 6 ? 16 : 12) : 0;
    const std::uint32_t palette = s.bits == 8 ? 7 * 4 : 0;
    const std::uint32_t offset = 14 + s.header + extra + palette + s.gap;
    const std::uint32_t rows_size = stride * s.height;
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    le32(b, offset + rows_size); // file size
    le32(b, 0);                  // reserved
    le32(b, offset);             // offset of the rows
    le32(b, s.header);           // information header size
    le32(b, s.width);            // width
    le32(b, static_cast<std::uint32_t>(s.top_down ? -s.height : s.height)); // height
    le16(b, 1);                                                             // planes
    le16(b, s.bits);                                                        // bits per pixel
    le32(b, s.compression);                                                 // compression
    le32(b, rows_size);                                                     // image size
    le32(b, 2835);                                                          // horizontal resolution
    le32(b, 2835);                                                          // vertical resolution
    le32(b, s.bits == 8 ? 7 : 0);                                           // colours used
    le32(b, 0);                                                             // important colours
    if (s.header > 40) {
        for (int i = 0; i < 4; ++i)
            le32(b, s.masks[i]); // V4 and V5: the masks in the header
        while (b.size() < 14 + s.header)
            b.push_back(0); // colour space, end points, gamma, intent...
    } else if (fields) {
        for (std::uint32_t i = 0; i < extra / 4; ++i)
            le32(b, s.masks[i]);
    }
    for (int i = 0; s.bits == 8 && i < 7; ++i) {
        const Rgb8 c = palette_colour(i);
        b.insert(b.end(), {c.b, c.g, c.r, 0});
    }
    b.insert(b.end(), static_cast<std::size_t>(s.gap), 0xCC);

    expected.assign(static_cast<std::size_t>(s.width) * s.height, 0);
    for (int r = 0; r < s.height; ++r) {
        const int y = s.top_down ? r : s.height - 1 - r;
        const std::size_t row_start = b.size();
        for (int x = 0; x < s.width; ++x) {
            Rgb8 c = colour_at(x % kW, y % kH);
            if (s.bits == 8) {
                const int i = (x + y) % 7;
                c = palette_colour(i);
                b.push_back(static_cast<std::uint8_t>(i));
            } else if (s.bits == 24) {
                b.insert(b.end(), {c.b, c.g, c.r});
            } else if (!fields) {
                b.insert(b.end(), {c.b, c.g, c.r, s.fourth});
            } else {
                std::uint32_t v =
                    place(s.masks[0], c.r) | place(s.masks[1], c.g) | place(s.masks[2], c.b);
                if (s.masks[3] != 0)
                    v |= x + s.width * y == s.alpha_off ? s.masks[3] - (s.masks[3] & -s.masks[3])
                                                        : s.masks[3];
                le32(b, v);
            }
            expected[static_cast<std::size_t>(x + s.width * y)] =
                fixture::rgb15(c.r >> 3, c.g >> 3, c.b >> 3);
        }
        const bool last = r == s.height - 1;
        while (b.size() - row_start < stride && !(last && s.short_last_row))
            b.push_back(0);
    }
    return b;
}

TEST(PictureRead, BmpVariants) {
    struct Case {
        const char* what;
        BmpLayout layout;
    };
    std::vector<Case> cases;
    for (int width = 1; width <= 5; ++width) {
        for (int bits : {24, 32, 8}) {
            for (bool top_down : {false, true}) {
                BmpLayout s;
                s.width = width;
                s.bits = bits;
                s.top_down = top_down;
                cases.push_back({"plain", s});
            }
        }
    }
    BmpLayout v3;
    v3.bits = 32;
    v3.compression = 3;
    v3.masks[0] = 0x000000FF; // red low: the reverse of the usual order
    v3.masks[1] = 0x0000FF00;
    v3.masks[2] = 0x00FF0000;
    cases.push_back({"32-bit bit fields after a 40-byte header", v3});
    BmpLayout ten = v3;
    ten.masks[0] = 0x3FF00000; // ten bits a component
    ten.masks[1] = 0x000FFC00;
    ten.masks[2] = 0x000003FF;
    cases.push_back({"32-bit ten-bit fields", ten});
    BmpLayout v5 = v5_with_alpha();
    cases.push_back({"V5 with an opaque alpha mask", v5});
    BmpLayout v4 = v5;
    v4.header = 108;
    v4.top_down = true;
    v4.width = 3;
    cases.push_back({"V4, top-down", v4});
    BmpLayout v5_8;
    v5_8.header = 124;
    v5_8.bits = 8;
    cases.push_back({"V5, 8-bit palette", v5_8});
    BmpLayout v5_24;
    v5_24.header = 124;
    v5_24.width = 5;
    cases.push_back({"V5, 24-bit", v5_24});
    BmpLayout gap;
    gap.gap = 37;
    gap.width = 3;
    cases.push_back({"rows after a gap", gap});
    BmpLayout short_row;
    short_row.width = 5;
    short_row.short_last_row = true;
    cases.push_back({"the last row's padding left off", short_row});
    BmpLayout big;
    big.width = 640;
    big.height = 480;
    cases.push_back({"640x480", big});

    for (const Case& c : cases) {
        std::vector<std::uint16_t> expected;
        const Bytes file = make_bmp(c.layout, expected);
        const Read r = read(file);
        const std::string what = std::string(c.what) + ", " + std::to_string(c.layout.bits) +
                                 " bits, width " + std::to_string(c.layout.width) +
                                 (c.layout.top_down ? ", top-down" : "");
        ASSERT_EQ(r.result, PictureRead::Ok) << what;
        EXPECT_EQ(r.width, c.layout.width) << what;
        EXPECT_EQ(r.height, c.layout.height) << what;
        EXPECT_EQ(r.pixels, expected) << what;
    }
}

TEST(PictureRead, BrokenBmps) {
    std::vector<std::uint16_t> expected;
    BmpLayout plain;
    plain.width = 5;
    const Bytes good = make_bmp(plain, expected);
    BmpLayout palette;
    palette.bits = 8;
    const Bytes good8 = make_bmp(palette, expected);
    BmpLayout v5 = v5_with_alpha();
    v5.alpha_off = 9;
    const Bytes translucent = make_bmp(v5, expected);

    auto patched = [](Bytes b, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return b;
    };
    auto patched16 = [](Bytes b, std::size_t at, std::uint16_t value) {
        b[at] = static_cast<std::uint8_t>(value);
        b[at + 1] = static_cast<std::uint8_t>(value >> 8);
        return b;
    };
    Bytes bad_index = good8;
    bad_index[bad_index.size() - 8] = 7; // a pixel of the top row past the 7 entries
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t max_pixels;
        PictureRead expected;
    };
    const Case cases[] = {
        {"a row short", Bytes(good.begin(), good.end() - 16 - 1), kMaxPixels,
         PictureRead::Truncated},
        {"one pixel short", Bytes(good.begin(), good.end() - 2), kMaxPixels,
         PictureRead::Truncated},
        {"cut in the header", Bytes(good.begin(), good.begin() + 30), kMaxPixels,
         PictureRead::Truncated},
        {"cut in the palette", Bytes(good8.begin(), good8.begin() + 60), kMaxPixels,
         PictureRead::Truncated},
        {"offset past the end", patched(good, 10, 5000), kMaxPixels, PictureRead::Truncated},
        {"offset inside the header", patched(good, 10, 40), kMaxPixels, PictureRead::NotAPicture},
        {"palette offset before the palette", patched(good8, 10, 60), kMaxPixels,
         PictureRead::NotAPicture},
        {"index past the palette", bad_index, kMaxPixels, PictureRead::NotAPicture},
        {"alpha below full", translucent, kMaxPixels, PictureRead::NotOpaque},
        {"zero width", patched(good, 18, 0), kMaxPixels, PictureRead::NotAPicture},
        {"negative width", patched(good, 18, 0xFFFFFFFB), kMaxPixels, PictureRead::NotAPicture},
        {"zero height", patched(good, 22, 0), kMaxPixels, PictureRead::NotAPicture},
        {"OS/2 core header", patched(good, 14, 12), kMaxPixels, PictureRead::Unsupported},
        {"no header size", patched(good, 14, 0), kMaxPixels, PictureRead::NotAPicture},
        {"run-length coded", patched(good8, 30, 1), kMaxPixels, PictureRead::Unsupported},
        {"16 bits a pixel", patched16(good, 28, 16), kMaxPixels, PictureRead::Unsupported},
        {"4 bits a pixel", patched16(good, 28, 4), kMaxPixels, PictureRead::Unsupported},
        {"more pixels than the room", good, 5 * kH - 1, PictureRead::TooLarge},
        {"huge dimensions", patched(patched(good, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), kMaxPixels,
         PictureRead::TooLarge},
        {"just \"BM\"", Bytes{'B', 'M'}, kMaxPixels, PictureRead::Truncated},
        {"\"BN\"", patched16(good, 0, static_cast<std::uint16_t>('B' | 'N' << 8)), kMaxPixels,
         PictureRead::NotAPicture},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.bytes, c.max_pixels).result, c.expected) << c.what;
}

// ---- Files --------------------------------------------------------------------------------

std::string scratch(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(ZIDURA_TEST_SCRATCH) / "picture_read";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

void put_file(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

Read read_file(const std::string& path, std::size_t max_pixels = kMaxPixels) {
    Read r;
    r.pixels.assign(max_pixels, 0);
    r.result = read_picture_file(path.c_str(), r.pixels.data(), max_pixels, r.width, r.height);
    r.pixels.resize(r.result == PictureRead::Ok ? static_cast<std::size_t>(r.width) * r.height : 0);
    return r;
}

TEST(PictureRead, FilesAreReadByContentNotByName) {
    std::vector<std::uint16_t> png_pixels, bmp_pixels;
    const Bytes png = make_png({PNG_COLOR_TYPE_RGBA, 16, true}, png_pixels);
    BmpLayout gap;
    gap.gap = 3000; // rows past the first block the reader looks at
    gap.bits = 32;
    const Bytes bmp = make_bmp(gap, bmp_pixels);
    put_file(scratch("a png (1).BMP"), png);
    put_file(scratch("a bmp.png"), bmp);
    Read r = read_file(scratch("a png (1).BMP"));
    ASSERT_EQ(r.result, PictureRead::Ok);
    EXPECT_EQ(r.pixels, png_pixels);
    r = read_file(scratch("a bmp.png"));
    ASSERT_EQ(r.result, PictureRead::Ok);
    EXPECT_EQ(r.pixels, bmp_pixels);

    put_file(scratch("cut.png"), Bytes(png.begin(), png.begin() + png.size() / 2));
    put_file(scratch("cut.bmp"), Bytes(bmp.begin(), bmp.end() - 5));
    put_file(scratch("Thumbs.db"), Bytes(100, 0));
    put_file(scratch("empty.bmp"), Bytes{});
    EXPECT_EQ(read_file(scratch("cut.png")).result, PictureRead::Truncated);
    EXPECT_EQ(read_file(scratch("cut.bmp")).result, PictureRead::Truncated);
    EXPECT_EQ(read_file(scratch("Thumbs.db")).result, PictureRead::NotAPicture);
    EXPECT_EQ(read_file(scratch("empty.bmp")).result, PictureRead::NotAPicture);
    EXPECT_EQ(read_file(scratch("no such file.png")).result, PictureRead::Unreadable);
    EXPECT_EQ(read_file(scratch("a bmp.png"), kW * kH - 1).result, PictureRead::TooLarge);
    EXPECT_EQ(read_file(scratch("a png (1).BMP"), kW * kH - 1).result, PictureRead::TooLarge);
}

// The program's own BMP and PNG files read back to the exact pixels they were made from.
TEST(PictureRead, TheWritersFilesReadBackExactly) {
    const fixture::Picture a = fixture::make_picture(fixture::PictureKind::Scene, 37, 23, 4);
    const fixture::Picture b = fixture::make_picture(fixture::PictureKind::Noise, 64, 48, 5);
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    fixture::add_entry(builder, fixture::make_picture_entry(a, fixture::EntryKind::Direct, 3));
    fixture::add_entry(builder, fixture::make_picture_entry(b, fixture::EntryKind::Prefixed, 9));
    std::vector<OutputFormat> formats = {OutputFormat::Bmp};
    formats.push_back(OutputFormat::Png);
    for (OutputFormat format : formats) {
        testing_support::WalkOptions options;
        options.format = format;
        auto walk = testing_support::walk_memory(builder.bytes, options);
        ASSERT_TRUE(walk->ok);
        ASSERT_EQ(walk->files.size(), 2u);
        int i = 0;
        for (const auto& [name, bytes] : walk->files) {
            const fixture::Picture& p = i++ == 0 ? a : b;
            const Read r = read(bytes);
            ASSERT_EQ(r.result, PictureRead::Ok) << name;
            EXPECT_EQ(r.width, p.width) << name;
            EXPECT_EQ(r.height, p.height) << name;
            EXPECT_EQ(r.pixels, p.pixels) << name;
        }
    }
}

} // namespace
} // namespace zidura
