// The sector walk: which sectors are examined, what is recognised, how entries are numbered and
// what the progress line says, over archives built in memory.
#include <gtest/gtest.h>

#include <vector>

#include "fixture/fixture.h"
#include "support/memory_walk.h"

namespace {

using fixture::EntryKind;
using fixture::Picture;
using testing_support::expected_bmp;
using testing_support::walk_memory;

Picture picture(int w, int h, std::uint64_t seed,
                fixture::PictureKind kind = fixture::PictureKind::Shapes) {
    return fixture::make_picture(kind, w, h, seed);
}

std::vector<std::uint8_t> build(const std::function<void(fixture::ArchiveBuilder&)>& body) {
    fixture::ArchiveBuilder b;
    fixture::start_archive(b);
    body(b);
    return b.bytes;
}

// The entry header of a direct entry with a chosen length and block, for damaged entries.
std::vector<std::uint8_t> block_entry(std::int16_t w, std::int16_t h,
                                      const std::vector<std::uint8_t>& tokens,
                                      fixture::EntryOptions options = {}) {
    return fixture::make_entry(EntryKind::Direct, 0x5A, fixture::make_image_block(w, h, tokens),
                               options);
}

// The progress lines for candidates at these offsets with these entry counts.
std::string progress(std::size_t archive_size,
                     std::initializer_list<std::pair<std::uint64_t, unsigned>> candidates) {
    std::string text;
    for (auto [offset, entries] : candidates) {
        char line[32];
        std::snprintf(line, sizeof line, "%3u%%(%3X)\r", unsigned(offset / (archive_size / 100)),
                      entries);
        text += line;
    }
    return text;
}

std::vector<std::uint8_t> flat_tokens(int pixels) {
    std::vector<std::uint8_t> t = {0x80 | 0x12, 0x34};
    for (int n = pixels - 1; n > 0; n -= 127)
        t.insert(t.end(), {static_cast<std::uint8_t>(n < 127 ? n : 127), 0xF0});
    return t;
}

TEST(Walk, DecodesBothKindsAndSkipsWhatIsNotAnEntry) {
    Picture a = picture(64, 48, 1, fixture::PictureKind::Gradient);
    Picture b = picture(33, 20, 2, fixture::PictureKind::Text);
    Picture c = picture(640, 480, 3, fixture::PictureKind::Scene);
    auto archive = build([&](fixture::ArchiveBuilder& ab) {
        fixture::add_filler(ab, 3, 7);
        fixture::add_entry(ab, fixture::make_picture_entry(a, EntryKind::Direct, 0x00));
        fixture::add_zero_sectors(ab, 2);
        fixture::add_entry(ab, fixture::make_picture_entry(b, EntryKind::Prefixed, 0xC3));
        fixture::add_filler(ab, 1, 8);
        fixture::add_entry(ab, fixture::make_picture_entry(c, EntryKind::Direct, 0x93));
    });
    auto walk = walk_memory(archive);
    ASSERT_TRUE(walk->ok);
    ASSERT_EQ(walk->order,
              (std::vector<std::string>{"TAWNA000.BMP", "TAWNA001.BMP", "TAWNA002.BMP"}));
    EXPECT_EQ(walk->files["TAWNA000.BMP"], expected_bmp(a.width, a.height, a.pixels));
    EXPECT_EQ(walk->files["TAWNA001.BMP"], expected_bmp(b.width, b.height, b.pixels));
    EXPECT_EQ(walk->files["TAWNA002.BMP"], expected_bmp(c.width, c.height, c.pixels));
}

TEST(Walk, ProgressLineShowsPercentAndEntriesSoFar) {
    // 1,000,000 bytes: the unit is 10,000, so offset 2048 shows 0 and offset 512,000 shows 51.
    std::vector<std::uint8_t> archive(1000000, 0xFF);
    auto zero_sector = [&](std::size_t at) { std::fill_n(archive.begin() + long(at), 2048, 0); };
    zero_sector(2048);
    Picture p = picture(32, 32, 5);
    auto entry = fixture::make_picture_entry(p, EntryKind::Direct, 0x11);
    std::copy(entry.begin(), entry.end(), archive.begin() + 4096);
    zero_sector(512000);
    auto walk = walk_memory(archive);
    ASSERT_TRUE(walk->ok);
    EXPECT_EQ(walk->console, "  0%(  0)\r  0%(  0)\r 51%(  1)\r");
    EXPECT_EQ(walk->order.size(), 1u);
}

TEST(Walk, SmallArchives) {
    struct Case {
        const char* what;
        std::size_t size;
        const char* console;
    };
    const Case cases[] = {
        {"shorter than the first probe", 2083, ""},
        {"one probe of zeros, 102 percent", 2084, "102%(  0)\r"},
        {"one sector", 2048, ""},
        {"empty", 0, ""},
    };
    for (const Case& c : cases) {
        auto walk = walk_memory(std::vector<std::uint8_t>(c.size, 0));
        EXPECT_TRUE(walk->ok) << c.what;
        EXPECT_EQ(walk->console, c.console) << c.what;
        EXPECT_TRUE(walk->files.empty()) << c.what;
    }
}

TEST(Walk, SectorCountDecidesTheNextExaminedSector) {
    // The first entry claims 3 sectors; a valid entry hidden in its second sector is never seen.
    // An entry claiming 0 sectors still moves the walk on by one.
    Picture p = picture(32, 16, 9);
    auto hidden = fixture::make_picture_entry(p, EntryKind::Direct, 0x22);
    fixture::EntryOptions three;
    three.sectors = 3;
    fixture::EntryOptions zero;
    zero.sectors = 0;
    auto archive = build([&](fixture::ArchiveBuilder& ab) {
        std::uint64_t at =
            fixture::add_entry(ab, fixture::make_picture_entry(p, EntryKind::Direct, 1, three));
        fixture::truncate(ab, at + 2048);
        fixture::add_raw(ab, hidden);
        fixture::align_archive(ab);
        fixture::add_filler(ab, 1, 3); // third sector of the first entry
        fixture::add_entry(ab, fixture::make_picture_entry(p, EntryKind::Direct, 2, zero));
        fixture::add_entry(ab, fixture::make_picture_entry(p, EntryKind::Prefixed, 3));
    });
    auto walk = walk_memory(archive);
    ASSERT_TRUE(walk->ok);
    EXPECT_EQ(walk->order,
              (std::vector<std::string>{"TAWNA000.BMP", "TAWNA001.BMP", "TAWNA002.BMP"}));
    // Examined: 2048 (three sectors), 8192 (zero sectors: one), 10240.
    EXPECT_EQ(walk->console, progress(archive.size(), {{2048, 0}, {8192, 1}, {10240, 2}}));
}

// Entries that are recognised but get no file: each still uses up its entry number, so the
// pictures after it keep their names.
TEST(Walk, RefusedAndTooSmallEntriesUseUpTheirNumbers) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> entry;
    };
    fixture::EntryOptions too_long;
    too_long.length = 0x21000 - 32 + 1;
    fixture::EntryOptions tiny;
    tiny.length = 3;
    fixture::EntryOptions no_block_header;
    no_block_header.length = 7; // the block's width and height would come from unread bytes
    const Case cases[] = {
        {"20 x 20 of 400 pixels", block_entry(20, 20, flat_tokens(400))},
        {"length beyond the record buffer", block_entry(32, 32, flat_tokens(1024), too_long)},
        {"length below 4", block_entry(32, 32, flat_tokens(1024), tiny)},
        {"length without the block header",
         block_entry(32, 32, flat_tokens(1024), no_block_header)},
        {"zero width", block_entry(0, 32, flat_tokens(1024))},
        {"negative height", block_entry(32, -32, flat_tokens(1024))},
        {"more pixels than the buffer holds", block_entry(641, 480, flat_tokens(1024))},
        {"copy from before the picture", block_entry(32, 32, {3, 0xF0})},
        {"copy from rows above the picture", block_entry(32, 32, {0x80, 0, 3, 0x0F})},
    };
    Picture good = picture(40, 30, 4);
    for (const Case& c : cases) {
        auto archive = build([&](fixture::ArchiveBuilder& ab) {
            fixture::add_entry(ab, c.entry);
            fixture::add_entry(ab, fixture::make_picture_entry(good, EntryKind::Direct, 7));
        });
        auto walk = walk_memory(archive);
        ASSERT_TRUE(walk->ok) << c.what;
        ASSERT_EQ(walk->order, std::vector<std::string>{"TAWNA001.BMP"}) << c.what;
        EXPECT_EQ(walk->files["TAWNA001.BMP"], expected_bmp(40, 30, good.pixels)) << c.what;
    }
}

TEST(Walk, NearMissIsACandidateButNotAnEntry) {
    // Passes the 0xF7 comparison but its width high byte is 3: one progress line, no entry.
    Picture p = picture(32, 32, 6);
    auto near_miss = block_entry(768, 1, flat_tokens(768));
    auto archive = build([&](fixture::ArchiveBuilder& ab) {
        fixture::add_entry(ab, near_miss);
        fixture::add_entry(ab, fixture::make_picture_entry(p, EntryKind::Direct, 9));
    });
    auto walk = walk_memory(archive);
    EXPECT_EQ(walk->order, std::vector<std::string>{"TAWNA000.BMP"});
    // The near miss occupies one sector, so the picture is examined next.
    EXPECT_EQ(walk->console, progress(archive.size(), {{2048, 0}, {4096, 0}}));
}

TEST(Walk, LastRunCarriesAPictureOverTheLimitAndStalePixelsStay) {
    // A first picture fills the buffer; a second, 20 x 20, has 399 literals and one run of
    // 127 (position 526), and a third stops after 600 of 1000 pixels.
    Picture first = picture(100, 10, 11, fixture::PictureKind::Noise);
    std::vector<std::uint8_t> second;
    for (int i = 0; i < 399; ++i)
        second.insert(second.end(), {0x80, 0x1F});
    second.insert(second.end(), {127, 0xF0});
    std::vector<std::uint8_t> third;
    for (int i = 0; i < 600; ++i)
        third.insert(third.end(), {0x80 | 0x7C, 0x00});
    auto archive = build([&](fixture::ArchiveBuilder& ab) {
        fixture::add_entry(ab, fixture::make_picture_entry(first, EntryKind::Direct, 1));
        fixture::add_entry(ab, block_entry(20, 20, second));
        fixture::add_entry(ab, block_entry(40, 25, third));
    });
    auto walk = walk_memory(archive);
    ASSERT_EQ(walk->order.size(), 3u);
    std::vector<std::uint16_t> red(400, 0x001F);
    EXPECT_EQ(walk->files["TAWNA001.BMP"], expected_bmp(20, 20, red));
    std::vector<std::uint16_t> blue_then_stale(first.pixels);
    std::fill_n(blue_then_stale.begin(), 600, 0x7C00); // pixels 600 to 999: the first picture's
    EXPECT_EQ(walk->files["TAWNA002.BMP"], expected_bmp(40, 25, blue_then_stale));
}

TEST(Walk, TruncatedEntryDecodesOnlyItsOwnBytes) {
    // A long entry leaves its tokens in the record buffer; a later entry cut short by the end
    // of the file must not decode them as its own.
    Picture big = picture(300, 200, 12, fixture::PictureKind::Grain);
    Picture p = picture(64, 64, 13, fixture::PictureKind::Noise);
    auto cut_entry = fixture::make_picture_entry(p, EntryKind::Direct, 0x44);
    std::size_t keep = 32 + 8 + 2 * 700; // header, block header, the first 700 tokens
    std::vector<std::uint8_t> tokens = fixture::encode_tokens(p);
    ASSERT_GT(tokens.size(), 2 * 700u);
    auto archive = build([&](fixture::ArchiveBuilder& ab) {
        fixture::add_entry(ab, fixture::make_picture_entry(big, EntryKind::Direct, 0x21));
        std::uint64_t at = fixture::add_entry(ab, cut_entry);
        fixture::truncate(ab, at + keep);
    });
    auto walk = walk_memory(archive);
    // The cut is told at the end, as a damaged disc's losses are, and the walk fails.
    EXPECT_FALSE(walk->ok);
    EXPECT_TRUE(walk->console.ends_with(
        "archive cut short![memory/ROZURE.DEZ] TAWNA001.BMP, entry 001 at 0x00004000 lacks " +
        std::to_string(cut_entry.size() - keep) + " bytes\n"))
        << walk->console;
    ASSERT_EQ(walk->order.size(), 2u);

    // Expected: the first 700 tokens of p decoded over what the big picture left.
    std::vector<std::uint16_t> expected(64 * 64);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = big.pixels[i];
    std::size_t out = 0;
    for (std::size_t t = 0; t < 700; ++t) {
        std::uint8_t b0 = tokens[2 * t], b1 = tokens[2 * t + 1];
        if (b0 & 0x80) {
            expected[out++] = static_cast<std::uint16_t>((b0 & 0x7F) << 8 | b1);
            continue;
        }
        int h = b1 >> 4;
        if (h >= 8) h -= 16;
        int v = b1 & 15;
        if (v) v -= 16;
        for (int k = 0; k < b0; ++k, ++out)
            expected[out] = expected[out + static_cast<std::size_t>(h + v * 64)];
    }
    EXPECT_EQ(walk->files["TAWNA001.BMP"], expected_bmp(64, 64, expected));
}

TEST(Walk, FailedReadIsReportedNotTakenForTheEnd) {
    // Every sector from the failure on is unreadable: the walk goes on to the end of the archive
    // and says the disc is damaged.
    Picture p = picture(32, 32, 14);
    auto archive = build([&](fixture::ArchiveBuilder& ab) {
        fixture::add_entry(ab, fixture::make_picture_entry(p, EntryKind::Direct, 1));
        fixture::add_filler(ab, 4, 1);
    });
    for (std::uint64_t fail_at :
         {std::uint64_t{2048 + 10}, std::uint64_t{2048 + 200}, std::uint64_t{6144 + 20}}) {
        testing_support::WalkOptions options;
        options.fail_at = fail_at;
        auto walk = walk_memory(archive, options);
        EXPECT_FALSE(walk->ok) << fail_at;
        EXPECT_NE(walk->console.find("damaged disc![memory/ROZURE.DEZ] unreadable sectors: "),
                  std::string::npos)
            << fail_at;
        EXPECT_EQ(walk->console.find("completed!"), std::string::npos) << fail_at;
    }
}

} // namespace
