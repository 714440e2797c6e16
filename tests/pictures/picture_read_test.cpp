// The picture readers: PNG of every colour type and bit depth as libpng writes them, BMP files
// built byte by byte, their failures, and the program's own files read back exactly.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fixture/fixture.h"
#include "pictures/picture_read.h"
#include "support/memory_walk.h"
#include "support/pillow.h"
#include "support/run_program.h"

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
    PictureWhy why;
};
Read read(const Bytes& bytes, std::size_t max_pixels = kMaxPixels) {
    Read r;
    r.pixels.assign(max_pixels, 0);
    std::snprintf(r.why.text, sizeof r.why.text, "stale");
    r.result = read_picture(bytes.data(), bytes.size(), r.pixels.data(), max_pixels, r.width,
                            r.height, &r.why);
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
    int entries = 0;          // palette: entries of the PLTE, 0 for all the depth can index
    int past_palette = -1;    // palette: index of a pixel given the entry just past the PLTE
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
    const int entries = !palette ? 0 : layout.entries != 0 ? layout.entries : 1 << layout.bit_depth;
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
    // libpng would refuse to write an index past the palette, which a reader must refuse.
    if (layout.past_palette >= 0) png_set_check_for_invalid_index(png, 0);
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
                s = {static_cast<unsigned>(index == layout.past_palette ? entries : entry)};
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

TEST(PictureRead, PngPaletteIndexPastThePalette) {
    struct Case {
        const char* what;
        PngLayout layout;
        PictureRead expected;
        const char* why;
    };
    const Case cases[] = {
        {"8 bits, 12 entries, one pixel at 12",
         {PNG_COLOR_TYPE_PALETTE, 8, false, -1, false, false, 12, 17},
         PictureRead::NotAPicture,
         "palette index 12 outside its 12 colours"},
        {"4 bits interlaced, 3 entries, one pixel at 3",
         {PNG_COLOR_TYPE_PALETTE, 4, true, -1, false, false, 3, 29},
         PictureRead::NotAPicture,
         "palette index 3 outside its 3 colours"},
        {"2 bits, 3 entries, all used and no more",
         {PNG_COLOR_TYPE_PALETTE, 2, false, -1, false, false, 3},
         PictureRead::Ok,
         ""},
    };
    for (const Case& c : cases) {
        std::vector<std::uint16_t> expected;
        const Bytes file = make_png(c.layout, expected);
        ASSERT_FALSE(file.empty()) << c.what;
        const Read r = read(file);
        EXPECT_EQ(r.result, c.expected) << c.what;
        EXPECT_STREQ(r.why.text, c.why) << c.what;
        if (c.expected == PictureRead::Ok) {
            EXPECT_EQ(r.pixels, expected) << c.what;
        }
    }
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

// Entries in the palette of a picture of `bits` bits a pixel: all two of 1 bit, else 7.
int palette_entries(int bits) {
    return bits == 1 ? 2 : bits <= 8 ? 7 : 0;
}

Bytes make_bmp(const BmpLayout& s, std::vector<std::uint16_t>& expected) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(s.width) * s.bits + 31) / 32 * 4;
    const bool fields = s.compression == 3 || s.compression == 6;
    const bool core = s.header == 12; // OS/2 1.x: 16-bit sizes, 3-byte palette entries
    const std::uint32_t extra = s.header == 40 && fields ? (s.compression == 6 ? 16 : 12) : 0;
    const int entries = palette_entries(s.bits);
    const std::uint32_t palette = static_cast<std::uint32_t>(entries) * (core ? 3 : 4);
    const std::uint32_t offset = 14 + s.header + extra + palette + s.gap;
    const std::uint32_t rows_size = stride * s.height;
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    le32(b, offset + rows_size); // file size
    le32(b, 0);                  // reserved
    le32(b, offset);             // offset of the rows
    le32(b, s.header);           // information header size
    if (core) {
        le16(b, s.width);  // width
        le16(b, s.height); // height, always bottom-up
        le16(b, 1);        // planes
        le16(b, s.bits);   // bits per pixel
    } else {
        le32(b, s.width);                                                       // width
        le32(b, static_cast<std::uint32_t>(s.top_down ? -s.height : s.height)); // height
        le16(b, 1);                                                             // planes
        le16(b, s.bits);                                                        // bits per pixel
        le32(b, s.compression);                                                 // compression
        le32(b, rows_size);                                                     // image size
        le32(b, 2835);                                // horizontal resolution
        le32(b, 2835);                                // vertical resolution
        le32(b, static_cast<std::uint32_t>(entries)); // colours used
        le32(b, 0);                                   // important colours
    }
    if (s.header == 64) {
        while (b.size() < 14 + s.header)
            b.push_back(0); // OS/2 2.x: units, recording, rendering, sizes, colour encoding
    } else if (s.header > 40) {
        for (int i = 0; i < 4; ++i)
            le32(b, s.masks[i]); // V4 and V5: the masks in the header
        while (b.size() < 14 + s.header)
            b.push_back(0); // colour space, end points, gamma, intent...
    } else if (fields) {
        for (std::uint32_t i = 0; i < extra / 4; ++i)
            le32(b, s.masks[i]);
    }
    for (int i = 0; i < entries; ++i) {
        const Rgb8 c = palette_colour(i);
        b.insert(b.end(), {c.b, c.g, c.r});
        if (!core) b.push_back(0);
    }
    b.insert(b.end(), static_cast<std::size_t>(s.gap), 0xCC);

    expected.assign(static_cast<std::size_t>(s.width) * s.height, 0);
    for (int r = 0; r < s.height; ++r) {
        const int y = s.top_down ? r : s.height - 1 - r;
        const std::size_t row_start = b.size();
        for (int x = 0; x < s.width; ++x) {
            Rgb8 c = colour_at(x % kW, y % kH);
            if (s.bits <= 8) {
                // Indices packed from the high bits down, the leftmost pixel first.
                const int i = (x + y) % entries;
                c = palette_colour(i);
                const int per_byte = 8 / s.bits;
                if (x % per_byte == 0) b.push_back(0);
                b.back() |= static_cast<std::uint8_t>(i << (8 - s.bits * (x % per_byte + 1)));
            } else if (s.bits == 24) {
                b.insert(b.end(), {c.b, c.g, c.r});
            } else if (!fields && s.bits == 32) {
                b.insert(b.end(), {c.b, c.g, c.r, s.fourth});
            } else {
                // 16-bit pixels without masks are 5-5-5, their top bit one nobody reads.
                const std::uint32_t plain[3] = {0x7C00, 0x03E0, 0x001F};
                const std::uint32_t* m = fields ? s.masks : plain;
                std::uint32_t v = place(m[0], c.r) | place(m[1], c.g) | place(m[2], c.b);
                if (fields && s.masks[3] != 0)
                    v |= x + s.width * y == s.alpha_off ? s.masks[3] - (s.masks[3] & -s.masks[3])
                                                        : s.masks[3];
                if (!fields && s.bits == 16) v |= s.fourth & 0x80u ? 0x8000 : 0;
                if (s.bits == 16)
                    le16(b, v);
                else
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
    for (int width = 1; width <= 9; ++width) {
        for (int bits : {24, 32, 8, 1, 4, 16}) {
            for (bool top_down : {false, true}) {
                BmpLayout s;
                s.width = width;
                s.bits = bits;
                s.top_down = top_down;
                cases.push_back({"plain", s});
            }
        }
    }
    for (int bits : {1, 4, 8, 24}) {
        BmpLayout core;
        core.header = 12;
        core.bits = bits;
        core.width = 7;
        cases.push_back({"OS/2 1.x header", core});
        BmpLayout os2 = core;
        os2.header = 64;
        os2.top_down = true;
        cases.push_back({"OS/2 2.x header", os2});
    }
    BmpLayout rgb565;
    rgb565.bits = 16;
    rgb565.compression = 3;
    rgb565.masks[0] = 0xF800; // six bits of green, the top five of them kept
    rgb565.masks[1] = 0x07E0;
    rgb565.masks[2] = 0x001F;
    rgb565.width = 5;
    cases.push_back({"16-bit 5-6-5 bit fields", rgb565});
    BmpLayout argb1555 = rgb565;
    argb1555.header = 124;
    argb1555.compression = 3;
    argb1555.masks[0] = 0x7C00;
    argb1555.masks[1] = 0x03E0;
    argb1555.masks[2] = 0x001F;
    argb1555.masks[3] = 0x8000;
    argb1555.top_down = true;
    cases.push_back({"16-bit V5 with a one-bit alpha, top-down", argb1555});
    BmpLayout top_bit = rgb565;
    top_bit.compression = 0;
    top_bit.fourth = 0x80;
    cases.push_back({"16-bit 5-5-5, the unused top bit set", top_bit});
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
    BmpLayout fields;
    fields.bits = 32;
    fields.compression = 3;
    fields.masks[0] = 0x00FF00FF; // two runs of bits
    fields.masks[1] = 0x0000FF00;
    fields.masks[2] = 0x000000FF;
    const Bytes split_mask = make_bmp(fields, expected);
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t max_pixels;
        PictureRead expected;
        const char* why; // the reason a message gives after the name
    };
    const Case cases[] = {
        {"a row short", Bytes(good.begin(), good.end() - 16 - 1), kMaxPixels,
         PictureRead::Truncated, ""},
        {"one pixel short", Bytes(good.begin(), good.end() - 2), kMaxPixels, PictureRead::Truncated,
         ""},
        {"cut in the header", Bytes(good.begin(), good.begin() + 30), kMaxPixels,
         PictureRead::Truncated, ""},
        {"cut in the palette", Bytes(good8.begin(), good8.begin() + 60), kMaxPixels,
         PictureRead::Truncated, ""},
        {"offset past the end", patched(good, 10, 5000), kMaxPixels, PictureRead::Truncated, ""},
        {"offset inside the header", patched(good, 10, 40), kMaxPixels, PictureRead::NotAPicture,
         "BMP rows inside its headers"},
        {"palette offset before the palette", patched(good8, 10, 60), kMaxPixels,
         PictureRead::NotAPicture, "BMP rows inside its headers"},
        {"index past the palette", bad_index, kMaxPixels, PictureRead::NotAPicture,
         "palette index 7 outside its 7 colours"},
        {"a palette of 300 colours", patched(good8, 46, 300), kMaxPixels, PictureRead::NotAPicture,
         "BMP palette of 300 colours"},
        {"alpha below full", translucent, kMaxPixels, PictureRead::NotOpaque, ""},
        {"zero width", patched(good, 18, 0), kMaxPixels, PictureRead::NotAPicture,
         "BMP of 0x5 pixels"},
        {"negative width", patched(good, 18, 0xFFFFFFFB), kMaxPixels, PictureRead::NotAPicture,
         "BMP of -5x5 pixels"},
        {"zero height", patched(good, 22, 0), kMaxPixels, PictureRead::NotAPicture,
         "BMP of 5x0 pixels"},
        {"a header of 20 bytes", patched(good, 14, 20), kMaxPixels, PictureRead::Unsupported,
         "BMP header of 20 bytes"},
        {"no header size", patched(good, 14, 0), kMaxPixels, PictureRead::NotAPicture,
         "BMP header of 0 bytes"},
        {"24 bits run-length coded", patched(good, 30, 1), kMaxPixels, PictureRead::Unsupported,
         "BMP of 24 bits in RLE8"},
        {"8 bits in RLE4", patched(good8, 30, 2), kMaxPixels, PictureRead::Unsupported,
         "BMP of 8 bits in RLE4"},
        {"a JPEG inside", patched(good, 30, 4), kMaxPixels, PictureRead::Unsupported,
         "BMP holding a JPEG"},
        {"compression 9", patched(good, 30, 9), kMaxPixels, PictureRead::Unsupported,
         "BMP of compression 9"},
        {"2 bits a pixel", patched16(good, 28, 2), kMaxPixels, PictureRead::Unsupported,
         "BMP of 2 bits"},
        {"64 bits a pixel", patched16(good, 28, 64), kMaxPixels, PictureRead::Unsupported,
         "BMP of 64 bits"},
        {"a bit field in two runs", split_mask, kMaxPixels, PictureRead::NotAPicture,
         "BMP bit field 0x00FF00FF"},
        {"more pixels than the room", good, 5 * kH - 1, PictureRead::TooLarge, ""},
        {"huge dimensions", patched(patched(good, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF), kMaxPixels,
         PictureRead::TooLarge, ""},
        {"just \"BM\"", Bytes{'B', 'M'}, kMaxPixels, PictureRead::Truncated, ""},
        {"\"BN\"", patched16(good, 0, static_cast<std::uint16_t>('B' | 'N' << 8)), kMaxPixels,
         PictureRead::NotAPicture, "neither PNG nor BMP"},
    };
    for (const Case& c : cases) {
        const Read r = read(c.bytes, c.max_pixels);
        EXPECT_EQ(r.result, c.expected) << c.what;
        EXPECT_STREQ(r.why.text, c.why) << c.what;
    }
}

// ---- Run-length coded BMP, the runs written by hand -----------------------------------------

// A 40-byte header, a palette of `colours` entries (entry i the colour rle_colour(i)) and the
// coded rows `runs` as they are.
Rgb8 rle_colour(int i) {
    return {static_cast<std::uint8_t>(16 * i + 7), static_cast<std::uint8_t>(255 - 16 * i),
            static_cast<std::uint8_t>(i * 40 % 256)};
}
Bytes rle_bmp(int bits, int width, int height, int colours, const Bytes& runs) {
    const std::uint32_t offset = 14 + 40 + 4 * static_cast<std::uint32_t>(colours);
    Bytes b = {'B', 'M'};
    le32(b, offset + static_cast<std::uint32_t>(runs.size())); // file size
    le32(b, 0);                                                // reserved
    le32(b, offset);                                           // offset of the rows
    le32(b, 40);                                               // information header size
    le32(b, static_cast<std::uint32_t>(width));                // width
    le32(b, static_cast<std::uint32_t>(height));               // height (negative: top-down)
    le16(b, 1);                                                // planes
    le16(b, static_cast<std::uint32_t>(bits));                 // bits per pixel
    le32(b, bits == 8 ? 1 : 2);                                // compression: RLE8, RLE4
    le32(b, static_cast<std::uint32_t>(runs.size()));          // image size
    le32(b, 0);                                                // horizontal resolution
    le32(b, 0);                                                // vertical resolution
    le32(b, static_cast<std::uint32_t>(colours));              // colours used
    le32(b, 0);                                                // important colours
    for (int i = 0; i < colours; ++i) {
        const Rgb8 c = rle_colour(i);
        b.insert(b.end(), {c.b, c.g, c.r, 0});
    }
    b.insert(b.end(), runs.begin(), runs.end());
    return b;
}

TEST(PictureRead, RunLengthCodedBmps) {
    struct Case {
        const char* what;
        int bits, width, height; // a negative height: top-down
        Bytes runs;
        std::vector<int> indices; // the pixels' palette entries, row 0 (the top) first
    };
    const Case cases[] = {
        {"RLE8: runs, an absolute run and the ends of rows and picture",
         8,
         5,
         3,
         {0x02, 0x01, 0x00, 0x03, 0x02, 0x03, 0x04, 0x00, // bottom row: 1 1, then 2 3 4 padded
          0x00, 0x00,                                     // end of row
          0x05, 0x07, 0x00, 0x00,                         // middle row: 7 x5
          0x01, 0x05, 0x04, 0x06, 0x00, 0x00,             // top row: 5, 6 6 6 6
          0x00, 0x01},                                    // end of picture
         {5, 6, 6, 6, 6, /**/ 7, 7, 7, 7, 7, /**/ 1, 1, 2, 3, 4}},
        {"RLE8: a move skips pixels, which take entry 0",
         8,
         5,
         3,
         {0x01, 0x03,             // bottom row: 3
          0x00, 0x02, 0x02, 0x01, // move 2 right, 1 up: to x 3 of the middle row
          0x02, 0x04,             // 4 4
          0x00, 0x01},            // end of picture: the top row never written
         {0, 0, 0, 0, 0, /**/ 0, 0, 0, 4, 4, /**/ 3, 0, 0, 0, 0}},
        {"RLE8: rows ended early, and no end of picture after the last",
         8,
         3,
         2,
         {0x01, 0x02, 0x00, 0x00,  // bottom row: 2, then its end
          0x02, 0x05, 0x00, 0x00}, // top row: 5 5, its end, and the data stops
         {5, 5, 0, /**/ 2, 0, 0}},
        {"RLE8 top-down",
         8,
         3,
         -2,
         {0x03, 0x01, 0x00, 0x00,                          // first row, the top: 1 1 1
          0x00, 0x03, 0x02, 0x03, 0x04, 0x00, 0x00, 0x01}, // 2 3 4, end of picture
         {1, 1, 1, /**/ 2, 3, 4}},
        {"RLE4: a run takes its two indices in turn, an absolute run its nibbles",
         4,
         5,
         2,
         {0x05, 0x12,                         // bottom row: 1 2 1 2 1
          0x00, 0x00,                         // end of row
          0x00, 0x05, 0x34, 0x56, 0x70, 0x00, // top row: 3 4 5 6 7, 3 bytes padded to 4
          0x00, 0x01},
         {3, 4, 5, 6, 7, /**/ 1, 2, 1, 2, 1}},
        {"RLE8 as ImageMagick codes it: each row's padding in a run past its end",
         8,
         3,
         2,
         {0x01, 0x02, 0x01, 0x03, 0x01, 0x04, 0x01, 0x00, 0x00, 0x00, // 2 3 4, a pad, end of row
          0x03, 0x05, 0x00, 0x00, 0x00, 0x01}, // 5 5 5, end of row and picture
         {5, 5, 5, /**/ 2, 3, 4}},
        {"runs past the end of a row, cut at the edge",
         4,
         3,
         2,
         {0x05, 0x12, 0x00, 0x00,                          // bottom row: 1 2 1, then 2 1 cut off
          0x02, 0x33, 0x00, 0x03, 0x45, 0x60, 0x00, 0x01}, // top row: 3 3 4, then 5 6 cut off
         {3, 3, 4, /**/ 1, 2, 1}},
        {"RLE4: runs of odd lengths and a move",
         4,
         4,
         1,
         {0x01, 0xAB, 0x00, 0x02, 0x01, 0x00, 0x02, 0xCD, 0x00, 0x01}, // A, skip one, C D
         {10, 0, 12, 13}},
    };
    for (const Case& c : cases) {
        Bytes file = rle_bmp(c.bits, c.width, c.height, 16, c.runs);
        const Read r = read(file);
        ASSERT_EQ(r.result, PictureRead::Ok) << c.what << ": " << r.why.text;
        const int height = c.height < 0 ? -c.height : c.height;
        EXPECT_EQ(r.width, c.width) << c.what;
        EXPECT_EQ(r.height, height) << c.what;
        std::vector<std::uint16_t> expected;
        for (int i : c.indices) {
            const Rgb8 colour = rle_colour(i);
            expected.push_back(fixture::rgb15(colour.r >> 3, colour.g >> 3, colour.b >> 3));
        }
        EXPECT_EQ(r.pixels, expected) << c.what;
    }
}

TEST(PictureRead, BrokenRunLengthCodedBmps) {
    struct Case {
        const char* what;
        int bits;
        Bytes runs;
        PictureRead expected;
        const char* why;
    };
    // Pictures of 5 x 3 and a palette of 8 colours.
    const Case cases[] = {
        {"a run past the last row",
         8,
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01},
         PictureRead::Damaged,
         "BMP RLE8 run past the last row"},
        {"a move past the end of a row",
         8,
         {0x00, 0x02, 0x06, 0x00, 0x00, 0x01},
         PictureRead::Damaged,
         "BMP RLE8 move past the end of a row"},
        {"an index past the palette",
         8,
         {0x01, 0x08, 0x00, 0x01},
         PictureRead::NotAPicture,
         "palette index 8 outside its 8 colours"},
        {"a nibble past the palette",
         4,
         {0x00, 0x03, 0x12, 0x90, 0x00, 0x01},
         PictureRead::NotAPicture,
         "palette index 9 outside its 8 colours"},
        {"the data stops inside the picture", 8, {0x02, 0x01}, PictureRead::Truncated, ""},
        {"an absolute run cut short", 8, {0x00, 0x05, 0x01, 0x02}, PictureRead::Truncated, ""},
        {"a move cut short", 8, {0x00, 0x02, 0x01}, PictureRead::Truncated, ""},
        {"no data", 8, {}, PictureRead::Truncated, ""},
    };
    for (const Case& c : cases) {
        const Read r = read(rle_bmp(c.bits, 5, 3, 8, c.runs));
        EXPECT_EQ(r.result, c.expected) << c.what;
        EXPECT_STREQ(r.why.text, c.why) << c.what;
    }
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
    std::snprintf(r.why.text, sizeof r.why.text, "stale");
    r.result =
        read_picture_file(path.c_str(), r.pixels.data(), max_pixels, r.width, r.height, &r.why);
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
    EXPECT_EQ(read_file(scratch("no such file.png")).result, PictureRead::CannotOpen);
    EXPECT_EQ(read_file(scratch("a bmp.png"), kW * kH - 1).result, PictureRead::TooLarge);
    EXPECT_EQ(read_file(scratch("a png (1).BMP"), kW * kH - 1).result, PictureRead::TooLarge);
}

// ---- PNG, built chunk by chunk -----------------------------------------------------------

void be32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_chunk(Bytes& png, const char* type, const std::uint8_t* data, std::size_t length,
               bool good_crc = true) {
    be32(png, static_cast<std::uint32_t>(length));
    const std::size_t typed = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data, data + length);
    const uLong crc = crc32(0, png.data() + typed, static_cast<uInt>(4 + length));
    be32(png, static_cast<std::uint32_t>(crc) ^ (good_crc ? 0 : 1));
}

// A 5 x 3 8-bit RGB picture of distinct colours: its signature and IHDR, the zlib stream of its
// rows flushed to a byte boundary (so that it holds every row), and the pixels it holds.
struct SmallPng {
    Bytes head;
    Bytes rows_stream;
    std::vector<std::uint16_t> pixels;
    z_stream zs{};
};
void start_small_png(SmallPng& p) {
    constexpr int w = 5, h = 3;
    p.head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter set, no interlace
    put_chunk(p.head, "IHDR", ihdr.data(), ihdr.size());
    Bytes raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0); // filter: none
        for (int x = 0; x < w; ++x) {
            const Rgb8 c = colour_at(x, y);
            raw.insert(raw.end(), {c.r, c.g, c.b});
            p.pixels.push_back(expected_at(x, y));
        }
    }
    ASSERT_EQ(deflateInit(&p.zs, 1), Z_OK);
    p.rows_stream.resize(deflateBound(&p.zs, raw.size()) + 64);
    p.zs.next_in = raw.data();
    p.zs.avail_in = static_cast<uInt>(raw.size());
    p.zs.next_out = p.rows_stream.data();
    p.zs.avail_out = static_cast<uInt>(p.rows_stream.size());
    ASSERT_EQ(deflate(&p.zs, Z_SYNC_FLUSH), Z_OK);
    p.rows_stream.resize(p.rows_stream.size() - p.zs.avail_out);
}

// Data that follows a picture's last row is never inflated: a small file whose stream goes on
// for hundreds of megabytes, or with image data after the rows that is no zlib stream at all,
// reads at once to its pixels.
TEST(PictureRead, PngIsReadNoFurtherThanItsLastRow) {
    SmallPng p;
    start_small_png(p);
    if (HasFatalFailure()) return;

    // The rows in one IDAT, then 256 MiB of zeros more of the same stream, in IDATs of 1 MiB.
    Bytes long_png = p.head;
    put_chunk(long_png, "IDAT", p.rows_stream.data(), p.rows_stream.size());
    const Bytes zeros(1 << 20, 0);
    Bytes out(1 << 20);
    Bytes tail;
    for (int i = 0; i <= 256; ++i) {
        p.zs.next_in = const_cast<std::uint8_t*>(zeros.data());
        p.zs.avail_in = i < 256 ? static_cast<uInt>(zeros.size()) : 0;
        int status;
        do {
            p.zs.next_out = out.data();
            p.zs.avail_out = static_cast<uInt>(out.size());
            status = deflate(&p.zs, i < 256 ? Z_NO_FLUSH : Z_FINISH);
            tail.insert(tail.end(), out.data(), out.data() + (out.size() - p.zs.avail_out));
        } while (p.zs.avail_out == 0 || (i == 256 && status != Z_STREAM_END));
    }
    deflateEnd(&p.zs);
    ASSERT_GT(tail.size(), 1000000u);
    for (std::size_t at = 0; at < tail.size(); at += 1 << 20) {
        const std::size_t n = std::min<std::size_t>(1 << 20, tail.size() - at);
        put_chunk(long_png, "IDAT", tail.data() + at, n);
    }
    put_chunk(long_png, "IEND", nullptr, 0);

    // The rows, then an IDAT that is neither zlib data nor has the right CRC, and a tEXt.
    Bytes garbage_png = p.head;
    put_chunk(garbage_png, "IDAT", p.rows_stream.data(), p.rows_stream.size());
    const std::uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x11, 0x22};
    put_chunk(garbage_png, "IDAT", junk, sizeof junk, false);
    const std::uint8_t text[] = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    put_chunk(garbage_png, "tEXt", text, sizeof text);
    put_chunk(garbage_png, "IEND", nullptr, 0);
    Bytes no_end(garbage_png.begin(), garbage_png.end() - 12); // and the same without its IEND

    // An ancillary chunk with a wrong CRC before the rows: of no weight, as libpng lets it pass.
    Bytes bad_text_png = p.head;
    put_chunk(bad_text_png, "tEXt", text, sizeof text, false);
    put_chunk(bad_text_png, "IDAT", p.rows_stream.data(), p.rows_stream.size());
    put_chunk(bad_text_png, "IEND", nullptr, 0);

    put_file(scratch("long stream.png"), long_png);
    put_file(scratch("garbage after the rows.png"), garbage_png);
    struct Case {
        const char* what;
        Read r;
        PictureRead expected;
    };
    const Case cases[] = {
        {"256 MiB more of the stream", read(long_png), PictureRead::Ok},
        {"256 MiB more of the stream, from a file", read_file(scratch("long stream.png")),
         PictureRead::Ok},
        {"garbage after the rows", read(garbage_png), PictureRead::Ok},
        {"garbage after the rows, from a file", read_file(scratch("garbage after the rows.png")),
         PictureRead::Ok},
        {"garbage after the rows and no IEND", read(no_end), PictureRead::Truncated},
        {"a tEXt with a wrong CRC before the rows", read(bad_text_png), PictureRead::Ok},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.r.result, c.expected) << c.what << ": " << c.r.why.text;
        if (c.expected == PictureRead::Ok) {
            EXPECT_EQ(c.r.pixels, p.pixels) << c.what;
        }
    }
}

// A file the user may not read is told as such, not as a file that is no picture. Root reads
// any file, so there the reading is done by a child that has given up root.
TEST(PictureRead, AFileWithoutReadPermissionIsToldSo) {
#if defined(_WIN32)
    GTEST_SKIP() << "file modes do not deny reading on Windows";
#else
    std::vector<std::uint16_t> expected;
    const Bytes bmp = make_bmp(BmpLayout{}, expected);
    const std::string open = scratch("readable.bmp");
    const std::string locked = scratch("locked.bmp");
    put_file(open, bmp);
    put_file(locked, bmp);
    ASSERT_EQ(chmod(open.c_str(), 0644), 0);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    // 0: as expected; 2: the readable file could not be read either; 3: not denied.
    auto outcome = [&] {
        if (read_file(open).result != PictureRead::Ok) return 2;
        const Read r = read_file(locked);
        return r.result == PictureRead::CannotOpen &&
                       std::strcmp(r.why.text, "permission denied") == 0
                   ? 0
                   : 3;
    };
    if (geteuid() != 0) {
        EXPECT_EQ(outcome(), 0);
    } else {
        EXPECT_EXIT(
            {
                if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(1);
                std::_Exit(outcome());
            },
            testing::ExitedWithCode(0), "");
    }
    chmod(locked.c_str(), 0644);
#endif
}

// The BMP files ImageMagick writes of the pictures an editor holds: a palette picture in 4 or
// 1 bits, or run-length coded in RLE8 once it has more than 16 colours or is asked to.
TEST(PictureRead, ImageMagickBmps) {
    const std::string convert = ZIDURA_IMAGEMAGICK;
    if (convert.empty()) {
        if (std::getenv("ZIDURA_REQUIRE_IMAGEMAGICK") != nullptr)
            FAIL() << "no ImageMagick (Debian: imagemagick)";
        GTEST_SKIP() << "no ImageMagick";
    }
    struct Case {
        const char* what;
        PngLayout layout;
        std::vector<std::string> options; // between the input and the output
        const char* output;
        std::uint32_t bits, compression; // as the file says: the kind the case is about
    };
    const Case cases[] = {
        {"30 colours", {PNG_COLOR_TYPE_PALETTE, 8}, {}, "out.bmp", 8, 1},
        {"30 colours, BMP3", {PNG_COLOR_TYPE_PALETTE, 8}, {}, "BMP3:out.bmp", 8, 1},
        {"16 colours", {PNG_COLOR_TYPE_PALETTE, 4}, {}, "out.bmp", 4, 0},
        {"16 colours, -compress RLE",
         {PNG_COLOR_TYPE_PALETTE, 4},
         {"-compress", "RLE"},
         "out.bmp",
         8,
         1},
        {"2 colours", {PNG_COLOR_TYPE_PALETTE, 1}, {}, "out.bmp", 1, 0},
        {"RGB", {PNG_COLOR_TYPE_RGB, 8}, {}, "out.bmp", 24, 0},
    };
    for (const Case& c : cases) {
        const std::string dir = testing_support::fresh_dir();
        std::vector<std::uint16_t> expected;
        testing_support::write_file(dir + "/in.png", make_png(c.layout, expected));
        std::vector<std::string> arguments = {"in.png"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(c.output);
        const testing_support::ProgramResult run =
            testing_support::run_program(convert, arguments, dir);
        ASSERT_EQ(run.status, 0) << c.what << ": " << run.errors;
        const Bytes bmp = testing_support::read_file(dir + "/out.bmp");
        ASSERT_GE(bmp.size(), 34u) << c.what;
        EXPECT_EQ(bmp[28] | bmp[29] << 8, static_cast<int>(c.bits)) << c.what;
        EXPECT_EQ(bmp[30], c.compression) << c.what;
        const Read r = read(bmp);
        ASSERT_EQ(r.result, PictureRead::Ok) << c.what << ": " << r.why.text;
        EXPECT_EQ(r.pixels, expected) << c.what;
    }
}

// The BMP files Pillow writes: 1 bit a pixel for a two-level picture, an 8-bit palette for grey
// and palette pictures, 24 bits for RGB. Each is read back to the colours Pillow gives its pixels.
TEST(PictureRead, PillowBmps) {
    PILLOW_OR_SKIP();
    const std::string python = ZIDURA_PILLOW_PYTHON;
    const std::string dir = testing_support::fresh_dir();
    const char* script = R"(
import sys
from PIL import Image
w, h = 13, 7
rgb = Image.new("RGB", (w, h))
rgb.putdata([(19 * x + 7, 255 - 31 * y, (x * y * 11) % 256) for y in range(h) for x in range(w)])
pictures = {
    "1": rgb.convert("1"),
    "L": rgb.convert("L"),
    "P": rgb.convert("P", palette=Image.ADAPTIVE, colors=40),
    "RGB": rgb,
}
for mode, picture in pictures.items():
    picture.save(f"{sys.argv[1]}/{mode}.bmp")
    open(f"{sys.argv[1]}/{mode}.rgb", "wb").write(picture.convert("RGB").tobytes())
)";
    const testing_support::ProgramResult run =
        testing_support::run_program(python, {"-c", script, dir}, dir);
    ASSERT_EQ(run.status, 0) << run.errors;
    for (const char* mode : {"1", "L", "P", "RGB"}) {
        const Bytes rgb = testing_support::read_file(dir + "/" + mode + ".rgb");
        std::vector<std::uint16_t> expected;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
            expected.push_back(fixture::rgb15(rgb[i] >> 3, rgb[i + 1] >> 3, rgb[i + 2] >> 3));
        const Read r = read(testing_support::read_file(dir + "/" + mode + ".bmp"));
        ASSERT_EQ(r.result, PictureRead::Ok) << mode << ": " << r.why.text;
        EXPECT_EQ(r.width, 13) << mode;
        EXPECT_EQ(r.pixels, expected) << mode;
    }
}

// A FIFO, a folder or a device of a picture's name is refused as no regular file, without
// waiting on it: opened for reading, a FIFO waits for a writer for ever. Read in a child with a
// deadline, so that a reader that waits fails the test rather than holds it.
TEST(PictureRead, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
    const std::string fifo = scratch("TAWNA003.PNG");
    const std::string folder = scratch("TAWNA004.BMP");
    std::filesystem::remove(fifo);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(folder);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(20);
        int wrong = 0;
        for (const std::string& path : {fifo, folder, std::string("/dev/zero")})
            wrong += read_file(path).result != PictureRead::NotAFile;
        _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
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
