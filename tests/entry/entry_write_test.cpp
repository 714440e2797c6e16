// The token encoder against an exhaustive search over every token the format has, and against
// the decoder; entries coded anew and read back by the walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "entry/entry_write.h"
#include "entry/token_search.h"
#include "fixture/fixture.h"
#include "run/walk.h"
#include "support/archive_layout.h"
#include "support/memory_walk.h"
#include "support/token_check.h"

namespace zidura {
namespace {

using Pixels = std::vector<std::uint16_t>;
using Bytes = std::vector<std::uint8_t>;

void expect_decodes(const Bytes& tokens, const Pixels& picture, std::int32_t width,
                    const std::string& what) {
    EXPECT_EQ(token_check::check_decodes(tokens.data(), tokens.size(), picture.data(),
                                         picture.size(), width),
              "")
        << what;
}

Bytes encode(const Pixels& picture, std::int32_t width, std::int32_t height,
             std::size_t capacity = 4 * kMaxPixels) {
    Bytes tokens(capacity);
    tokens.resize(encode_tokens(picture.data(), width, height, tokens.data(), capacity));
    return tokens;
}

// Checks the encoder against the search on one picture: the same count, or both none.
void expect_fewest(const Pixels& picture, std::int32_t width, const std::string& what) {
    const std::int32_t height = static_cast<std::int32_t>(picture.size()) / width;
    const int fewest = token_check::fewest_tokens(picture.data(), picture.size(), width);
    const Bytes tokens = encode(picture, width, height);
    if (fewest < 0) {
        EXPECT_TRUE(tokens.empty()) << what << ": coded a picture that cannot be";
        return;
    }
    ASSERT_EQ(tokens.size(), 2u * static_cast<std::size_t>(fewest)) << what;
    expect_decodes(tokens, picture, width, what);
}

struct Tiny {
    const char* what;
    std::int32_t width, height;
    Pixels (*make)(std::int32_t width, std::int32_t height);
};

Pixels flat_picture(std::int32_t w, std::int32_t h) {
    return Pixels(static_cast<std::size_t>(w) * h, 0x1234);
}
// Every pixel different: only literals, and no closing run for a small picture.
Pixels distinct_picture(std::int32_t w, std::int32_t h) {
    Pixels p(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint16_t>(i * 37 % 32768);
    return p;
}
// Columns of distinct colours, rows alike: everything from one row up but the first row.
Pixels columns_picture(std::int32_t w, std::int32_t h) {
    Pixels p(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint16_t>(100 + i % static_cast<std::size_t>(w));
    return p;
}
// Distinct pixels but for the last few, which repeat: a small picture closes on them.
Pixels tail_repeat_picture(std::int32_t w, std::int32_t h) {
    Pixels p = distinct_picture(w, h);
    for (std::size_t i = p.size() - 5; i < p.size(); ++i)
        p[i] = p[p.size() - 6];
    return p;
}
// Distinct pixels but for the last one, equal to the one 16 rows up: no distance reaches it.
Pixels far_repeat_picture(std::int32_t w, std::int32_t h) {
    Pixels p = distinct_picture(w, h);
    p.back() = p[p.size() - 1 - 16 * static_cast<std::size_t>(w)];
    return p;
}
// A stripe pattern with period 9, one more than the nearest distances reach in the row.
Pixels period9_picture(std::int32_t w, std::int32_t h) {
    Pixels p(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<std::uint16_t>(i % 9);
    return p;
}
// Long flat runs broken by a single odd pixel every 130.
Pixels broken_runs_picture(std::int32_t w, std::int32_t h) {
    Pixels p(static_cast<std::size_t>(w) * h, 7);
    for (std::size_t i = 129; i < p.size(); i += 130)
        p[i] = static_cast<std::uint16_t>(1000 + i);
    return p;
}

TEST(Encoder, FewestTokensOnTinyPictures) {
    const Tiny cases[] = {
        {"flat 20x20 (closing run)", 20, 20, flat_picture},
        {"flat 1x386, the smallest codable", 1, 386, flat_picture},
        {"flat 386x1", 386, 1, flat_picture},
        {"flat 32x16, exactly 512", 32, 16, flat_picture},
        {"distinct 20x20: none", 20, 20, distinct_picture},
        {"distinct 16x32: all literals", 16, 32, distinct_picture},
        {"columns 20x25", 20, 25, columns_picture},
        {"columns 3x150", 3, 150, columns_picture},
        {"columns 17x30 (a row up is past -8..7 of the row)", 17, 30, columns_picture},
        {"tail repeat 20x20: closes on the repeat", 20, 20, tail_repeat_picture},
        {"tail repeat 7x60", 7, 60, tail_repeat_picture},
        {"far repeat 20x20: none", 20, 20, far_repeat_picture},
        {"period 9, 10x50", 10, 50, period9_picture},
        {"period 9, 1x600", 1, 600, period9_picture},
        {"broken runs 20x30", 20, 30, broken_runs_picture},
        {"broken runs 1x520", 1, 520, broken_runs_picture},
    };
    for (const Tiny& c : cases)
        expect_fewest(c.make(c.width, c.height), c.width, c.what);
}

// Random pictures of a few colours, in runs and copies of the row above, so that every kind of
// distance has something to find.
TEST(Encoder, FewestTokensOnRandomSmallPictures) {
    fixture::Rng rng{17};
    for (int round = 0; round < 300; ++round) {
        const std::int32_t width = 1 + round % 20;
        const std::int32_t pixels = fixture::next_int(rng, 385, 600);
        const std::int32_t height = (pixels + width - 1) / width;
        const int colours = fixture::next_int(rng, 1, 4);
        Pixels p(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < p.size(); ++i) {
            const int choice = fixture::next_int(rng, 0, 9);
            if (choice < 4 && i > 0)
                p[i] = p[i - 1];
            else if (choice < 7 && i >= static_cast<std::size_t>(width))
                p[i] = p[i - static_cast<std::size_t>(width)];
            else
                p[i] = static_cast<std::uint16_t>(fixture::next_int(rng, 0, colours - 1) * 1111);
        }
        expect_fewest(p, width,
                      "random round " + std::to_string(round) + ", width " + std::to_string(width));
    }
}

// Large pictures of every kind decode back, in no more tokens than a greedy coder uses.
TEST(Encoder, LargePicturesDecodeBackInFewerTokensThanGreedy) {
    const std::pair<int, int> sizes[] = {{640, 480}, {33, 20},    {767, 7},   {1, 2000},
                                         {5, 700},   {307200, 1}, {1, 307200}};
    for (int kind = 0; kind < fixture::kPictureKindCount; ++kind) {
        for (auto [w, h] : sizes) {
            const auto picture_kind = static_cast<fixture::PictureKind>(kind);
            const fixture::Picture pic = fixture::make_picture(picture_kind, w, h, 5);
            const std::string what = std::string(fixture::picture_kind_name(picture_kind)) + " " +
                                     std::to_string(w) + "x" + std::to_string(h);
            const Bytes tokens = encode(pic.pixels, w, h);
            ASSERT_FALSE(tokens.empty()) << what;
            expect_decodes(tokens, pic.pixels, w, what);
            EXPECT_LE(tokens.size(), fixture::encode_tokens(pic).size()) << what;
        }
    }
}

// Of equally short codings the first distance in the order of preference is taken: the same
// row nearest first, then the rows up.
TEST(Encoder, ChoosesTheFirstDistanceInTheOrderOfPreference) {
    // A flat picture: one literal, then the last pixel repeated (horizontal -1, same row).
    Bytes flat = {0x80 | 0x12, 0x34};
    for (int i = 0; i < 4; ++i) {
        flat.push_back(127);
        flat.push_back(0xF0);
    }
    flat.push_back(3);
    flat.push_back(0xF0);
    EXPECT_EQ(encode(Pixels(512, 0x1234), 32, 16), flat);

    // Rows alike, pixels of a row distinct: a row of literals, then the row above (horizontal
    // 0, one row up), although 16 rows up is as good.
    const Bytes columns = encode(columns_picture(20, 30), 20, 30);
    ASSERT_EQ(columns.size(), 2u * (20 + 5));
    for (std::size_t i = 40; i < columns.size(); i += 2) {
        EXPECT_EQ(columns[i], i + 2 < columns.size() ? 127 : 600 - 20 - 4 * 127);
        EXPECT_EQ(columns[i + 1], 0x0F);
    }
}

// The search built for AVX2 codes every picture as the SSE2 one does, where it can run here.
TEST(Encoder, BothInstructionSetsCodeAlike) {
    if (!avx2_search_available()) GTEST_SKIP() << "no AVX2 here";
    const std::pair<int, int> sizes[] = {{640, 480}, {33, 20}, {5, 90}, {1, 700}, {20, 20}};
    Bytes sse2(4 * kMaxPixels), avx2(4 * kMaxPixels);
    for (int kind = 0; kind < fixture::kPictureKindCount; ++kind) {
        for (auto [w, h] : sizes) {
            const auto picture_kind = static_cast<fixture::PictureKind>(kind);
            const fixture::Picture pic = fixture::make_picture(picture_kind, w, h, 11);
            const std::size_t a =
                encode_tokens_searching(pic.pixels.data(), w, h, sse2.data(), sse2.size(), false);
            const std::size_t b =
                encode_tokens_searching(pic.pixels.data(), w, h, avx2.data(), avx2.size(), true);
            ASSERT_EQ(a, b) << fixture::picture_kind_name(picture_kind) << " " << w << "x" << h;
            EXPECT_TRUE(std::equal(sse2.begin(), sse2.begin() + static_cast<long>(a), avx2.begin()))
                << fixture::picture_kind_name(picture_kind) << " " << w << "x" << h;
        }
    }
}

TEST(Encoder, RefusesWhatCannotBeCoded) {
    const Pixels flat(kMaxPixels + 1, 5);
    std::uint8_t tokens[8192];
    struct Case {
        const char* what;
        std::int32_t width, height;
        std::size_t capacity;
    };
    const Case cases[] = {
        {"zero width", 0, 400, sizeof tokens},
        {"negative height", 20, -20, sizeof tokens},
        {"385 pixels: no run can carry the position to 512", 5, 77, sizeof tokens},
        {"more pixels than the image buffer", 641, 480, sizeof tokens},
        {"flat 640x480 needs 2 + 2419 * 2 bytes", 640, 480, 2 * 2419 + 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encode_tokens(flat.data(), c.width, c.height, tokens, c.capacity), 0u) << c.what;
    // One literal and ceil(307199 / 127) = 2419 runs: the exact room is enough.
    EXPECT_EQ(encode_tokens(flat.data(), 640, 480, tokens, 2 * 2420), 2u * 2420);
    // Bit 15 is no part of a pixel.
    Pixels flagged(400, 0x8005);
    const Bytes plain = encode(Pixels(400, 5), 20, 20);
    EXPECT_EQ(encode(flagged, 20, 20), plain);
}

// ---- Entries ------------------------------------------------------------------------------

struct EntryCase {
    const char* what;
    fixture::EntryKind kind;
    std::uint8_t key;
    int width, height;
};

Bytes original_entry(const EntryCase& c) {
    const fixture::Picture old =
        fixture::make_picture(fixture::PictureKind::Shapes, c.width, c.height, 1);
    fixture::EntryOptions options;
    options.name = "KEPTBYTES";
    return fixture::make_picture_entry(old, c.kind, c.key, options);
}

TEST(EntryCoding, ReadsBackThroughTheWalkWithItsBytesKept) {
    const EntryCase cases[] = {
        {"direct", fixture::EntryKind::Direct, 0x5A, 64, 48},
        {"prefixed", fixture::EntryKind::Prefixed, 0xC3, 33, 20},
        {"direct, key 0", fixture::EntryKind::Direct, 0x00, 640, 480},
        {"small, closing run", fixture::EntryKind::Direct, 0x11, 20, 20},
    };
    for (const EntryCase& c : cases) {
        const Bytes old = original_entry(c);
        const EntryKind kind = entry_kind(old.data());
        ASSERT_NE(kind, EntryKind::None) << c.what;
        const fixture::Picture edited =
            fixture::make_picture(fixture::PictureKind::Scene, c.width, c.height, 9);
        const Bytes tokens = encode(edited.pixels, c.width, c.height);
        ASSERT_FALSE(tokens.empty()) << c.what;
        const std::uint32_t sectors = entry_sectors_needed(kind, tokens.size());
        Bytes entry(sectors * kSectorSize + 100, 0xEE);
        const std::size_t length = build_entry(old.data(), old.size(), kind, tokens.data(),
                                               tokens.size(), sectors, entry.data(), entry.size());
        ASSERT_EQ(length, sectors * kSectorSize) << c.what;
        entry.resize(length);

        // The header but for the sector count and the length, a prefixed entry's twelve bytes,
        // the block header and so the key: all as they were.
        const std::size_t block = kind == EntryKind::Prefixed ? 44 : 32;
        for (std::size_t i = 0; i < block + 8; ++i)
            if (i != 3 && (i < 5 || i > 7)) {
                EXPECT_EQ(entry[i], old[i]) << c.what << " byte " << i;
            }
        EXPECT_EQ(entry[3], sectors) << c.what;
        EXPECT_EQ(read_be24(entry.data() + 5), block + 8 + tokens.size() - 32) << c.what;
        for (std::size_t i = block + 8 + tokens.size(); i < length; ++i)
            ASSERT_EQ(entry[i], 0) << c.what << " byte " << i;
        EXPECT_EQ(entry_bytes_needed(kind, tokens.size()), block + 8 + tokens.size());

        // Read back by the walk, between two other entries that must stay where they are.
        const fixture::Picture neighbour =
            fixture::make_picture(fixture::PictureKind::Text, 40, 30, 3);
        const Bytes before = fixture::make_picture_entry(neighbour, fixture::EntryKind::Direct, 7);
        auto walk = testing_support::walk_memory(archive_layout::layout({before, entry, before}));
        ASSERT_TRUE(walk->ok) << c.what;
        ASSERT_EQ(walk->files.size(), 3u) << c.what << walk->console;
        EXPECT_EQ(walk->files["TAWNA001.BMP"],
                  testing_support::expected_bmp(c.width, c.height, edited.pixels))
            << c.what;
        EXPECT_EQ(walk->files["TAWNA002.BMP"], walk->files["TAWNA000.BMP"]) << c.what;
    }
}

TEST(EntryCoding, RefusesWhatDoesNotFit) {
    const EntryCase c{"direct", fixture::EntryKind::Direct, 0x5A, 64, 48};
    const Bytes old = original_entry(c);
    Bytes out(kRecordBufferSize + 2 * kSectorSize);
    struct Case {
        const char* what;
        EntryKind kind;
        std::size_t old_length, token_bytes;
        std::uint32_t sectors;
        std::size_t capacity;
        std::size_t expected;
    };
    const std::size_t room = out.size();
    const Case cases[] = {
        {"fits two sectors", EntryKind::Direct, old.size(), 4000, 2, room, 2 * kSectorSize},
        {"one sector is too few", EntryKind::Direct, old.size(), 4000, 1, room, 0},
        {"exactly one sector", EntryKind::Direct, old.size(), 2048 - 40, 1, room, kSectorSize},
        {"one byte over a sector", EntryKind::Direct, old.size(), 2048 - 40 + 2, 1, room, 0},
        {"output smaller than the sectors", EntryKind::Direct, old.size(), 4000, 2,
         2 * kSectorSize - 1, 0},
        {"no kind", EntryKind::None, old.size(), 4000, 2, room, 0},
        {"original shorter than its block header", EntryKind::Direct, 39, 4000, 2, room, 0},
        {"no sectors", EntryKind::Direct, old.size(), 0, 0, room, 0},
        {"more sectors than byte 3 holds", EntryKind::Direct, old.size(), 4000, 256, 256 * 2048, 0},
        {"up to the record buffer's end", EntryKind::Direct, old.size(), kRecordBufferSize - 40, 66,
         room, 66 * kSectorSize},
        {"past the record buffer", EntryKind::Direct, old.size(), kRecordBufferSize - 38, 67, room,
         0},
    };
    Bytes big(kRecordBufferSize, 0x81);
    for (const Case& t : cases) {
        Bytes many(t.capacity);
        EXPECT_EQ(build_entry(old.data(), t.old_length, t.kind, big.data(), t.token_bytes,
                              t.sectors, many.data(), t.capacity),
                  t.expected)
            << t.what;
    }
    EXPECT_EQ(entry_sectors_needed(EntryKind::Direct, 2048 - 40), 1u);
    EXPECT_EQ(entry_sectors_needed(EntryKind::Direct, 2048 - 38), 2u);
    EXPECT_EQ(entry_sectors_needed(EntryKind::Prefixed, 2048 - 52), 1u);
    EXPECT_EQ(entry_sectors_needed(EntryKind::Prefixed, 2048 - 50), 2u);
}

} // namespace
} // namespace zidura
