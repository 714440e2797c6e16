// Tests of the archive builder: its pictures must come back out of its archives exactly, read
// by a small reader written here from the archive rules alone, so that the tests of the real
// reader can trust the fixtures they compare against.

#include "fixture/fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using fixture::EntryKind;
using fixture::PictureKind;

// Builds archives through the fixture calls and takes them apart again with a second, independent
// decoder. walk() steps through an archive by sector, classifies each stop from its header bytes
// and hands entries to decode(), which removes the key and expands the tokens. Both report through
// Visit, whose fault text the tests compare with an empty string. On this rest the round trips of
// generated pictures, the sector layouts and the disc plans, while the header tests look at single
// bytes and the last tests compare files with memory.
constexpr std::size_t kSector = 2048;

// ---- Reference reader ---------------------------------------------------------------------

struct Visit {
    std::uint64_t offset = 0;
    char kind = '.'; // '.' no candidate, '-' candidate of neither kind, 'D' direct, 'P' prefixed
    int sectors = 0; // byte 3
    int width = 0;
    int height = 0;
    // Row by row, 15 bits a pixel. Stays empty when the size is refused; after a later fault the
    // pixels not reached hold 0.
    std::vector<std::uint16_t> pixels;
    std::string fault; // empty when the entry decoded cleanly
};

// Bytes 3, 5 to 7 and those from 9 to 19 are left unchecked, because they vary with the sector
// count, the payload length and the name. A sector of zeros passes too, which is why the walk
// needs a kind for candidates that are neither direct nor prefixed.
bool is_candidate(const std::uint8_t* p) {
    if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[4] != 0 || p[8] != 0) return false;
    for (int i = 20; i < 32; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// Works on scrambled bytes without the key, since XOR of two bytes scrambled alike cancels it. The
// block opens with 0x93 0x64, and 0x93 ^ 0x64 is 0xF7. The second test leaves the high byte of the
// width, which must be 0 to 2: width 640 is 0x0280 and passes, 768 is 0x0300 and fails.
bool is_direct(const std::uint8_t* p) {
    return (p[32] ^ p[33]) == 0xF7 && (p[32] ^ p[34] ^ 0x93) < 3;
}

// 'C' ^ 's' is 0x30 and not 0xF7, so no entry can pass both this check and is_direct.
bool is_prefixed(const std::uint8_t* p) {
    return p[32] == 'C' && p[33] == 's';
}

// Descrambles and expands one entry. A fixture must stay within what every reader accepts:
// each copy source already written, an even token stream ending exactly at the last pixel.
void decode(std::vector<std::uint8_t> record, std::size_t block, Visit& v) {
    // block is where the scrambled image block begins: 32 in a direct entry, 44 in a prefixed one.
    // Its 8 header bytes must be present before the key and the size are read from them.
    if (record.size() < block + 8) {
        v.fault = "entry shorter than its block header";
        return;
    }
    // The first block byte is 0x93 in the clear, so XOR yields the key: a stored 0x34 gives 0xA7.
    // The key is taken before the loop because the loop overwrites that very byte. record is a
    // copy, so the archive itself stays scrambled.
    const std::uint8_t key = record[block] ^ 0x93;
    for (std::size_t i = block; i < record.size(); ++i) {
        record[i] ^= key;
    }
    // Both sizes are big-endian and signed: 0x01 0x2C is 300, while 0xFF 0xFF becomes -1 through
    // the cast and is refused below. The two bytes after the height are not looked at.
    v.width = static_cast<std::int16_t>(record[block + 2] << 8 | record[block + 3]);
    v.height = static_cast<std::int16_t>(record[block + 4] << 8 | record[block + 5]);
    // Refusing here keeps a wild size from reaching the allocation below. The product fits an int,
    // as each factor is at most 32767.
    if (v.width <= 0 || v.height <= 0 || v.width * v.height > 640 * 480) {
        v.fault = "bad size";
        return;
    }
    const std::int64_t total = static_cast<std::int64_t>(v.width) * v.height;
    v.pixels.assign(static_cast<std::size_t>(total), 0);
    std::int64_t pos = 0;
    std::size_t t = block + 8;
    // Tokens are two bytes each. The loop ends when the picture is full or the bytes run out, and
    // the checks after it tell the two apart.
    for (; t < record.size() && pos < total; t += 2) {
        if (t + 1 >= record.size()) {
            v.fault = "odd token stream";
            return;
        }
        const std::uint8_t b0 = record[t];
        const std::uint8_t b1 = record[t + 1];
        // A set top bit marks a literal whose other 15 bits are the pixel: 0xFC 0x1F gives 0x7C1F.
        if (b0 & 0x80) {
            v.pixels[static_cast<std::size_t>(pos++)] =
                static_cast<std::uint16_t>((b0 & 0x7F) << 8 | b1);
            continue;
        }
        // In a copy token b0 is the run length, 0 to 127. The high nibble of b1 is a signed column
        // step from -8 to 7; the low nibble is 0 for the same row, or 1 to 15 for 15 rows up to 1
        // row up. With b1 = 0x2F in a picture 300 wide, dx is 2 and dy is -1, so the distance is
        // -298.
        const int dx = (b1 >> 4) < 8 ? (b1 >> 4) : (b1 >> 4) - 16;
        const int dy = (b1 & 15) == 0 ? 0 : (b1 & 15) - 16;
        const std::int64_t distance = dx + static_cast<std::int64_t>(dy) * v.width;
        for (int k = 0; k < b0; ++k, ++pos) {
            const std::int64_t src = pos + distance;
            if (pos >= total) {
                v.fault = "copy run past the last pixel";
                return;
            }
            // The source may lie inside the run itself, since each pixel is written before the
            // next is read. With b1 = 0xF0 the distance is -1, and a run of 5 repeats the previous
            // pixel five times. A distance of 0 or more would read a pixel not written yet.
            if (src < 0 || src >= pos) {
                v.fault = "copy source outside the written pixels";
                return;
            }
            v.pixels[static_cast<std::size_t>(pos)] = v.pixels[static_cast<std::size_t>(src)];
        }
    }
    // At most one of these two applies: with pixels still missing, the loop can only have stopped
    // at the exact end of the record. Even a copy of length 0 after the last pixel counts as a
    // leftover token.
    if (pos != total) v.fault = "token stream ends early";
    if (t != record.size()) v.fault = "tokens after the last pixel";
}

// The sector walk: 36 bytes at every sector start from 2048 on, a decoded entry skipping its
// byte 3 sectors.
std::vector<Visit> walk(const std::vector<std::uint8_t>& archive) {
    std::vector<Visit> visits;
    std::uint64_t offset = kSector;
    // The checks read no further than p[34], so 36 bytes keep them inside the archive. A shorter
    // tail is not visited.
    while (offset + 36 <= archive.size()) {
        const std::uint8_t* p = archive.data() + offset;
        Visit v;
        v.offset = offset;
        std::uint64_t step = kSector;
        if (is_candidate(p)) {
            v.kind = '-';
            const bool direct = is_direct(p);
            if (direct || is_prefixed(p)) {
                v.kind = direct ? 'D' : 'P';
                v.sectors = p[3];
                const std::uint64_t length = static_cast<std::uint64_t>(p[5]) << 16 |
                                             static_cast<std::uint64_t>(p[6]) << 8 | p[7];
                // The length counts from byte 32, so a prefixed entry's length includes its 12
                // prefix bytes. One that runs past the archive is cut to what is there, and decode
                // judges the bytes that remain.
                const std::uint64_t end =
                    std::min<std::uint64_t>(offset + 32 + length, archive.size());
                decode(std::vector<std::uint8_t>(p, archive.data() + end), direct ? 32 : 44, v);
                // Byte 3 alone decides the step, even when decode reported a fault; the payload
                // length plays no part.
                step = p[3] * kSector;
                // A step of zero would visit the same offset for ever. The visit is stored here
                // because break skips the push_back below, and this fault replaces whatever decode
                // reported.
                if (step == 0) {
                    v.fault = "entry of zero sectors";
                    visits.push_back(v);
                    break;
                }
            }
        }
        visits.push_back(std::move(v));
        offset += step;
    }
    return visits;
}

// Keeps archive order, so entries can be matched by position with the steps of a plan.
std::vector<Visit> entries_of(const std::vector<Visit>& visits) {
    std::vector<Visit> out;
    for (const Visit& v : visits) {
        if (v.kind == 'D' || v.kind == 'P') out.push_back(v);
    }
    return out;
}

std::vector<std::uint8_t> one_entry_archive(const std::vector<std::uint8_t>& entry) {
    fixture::ArchiveBuilder b;
    fixture::start_archive(b);
    fixture::add_entry(b, entry);
    return b.bytes;
}

// ---- Round trip of every picture kind -----------------------------------------------------

struct RoundTripCase {
    const char* name;
    PictureKind kind;
    int width;
    int height;
    EntryKind entry;
    std::uint8_t key;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundTripCase. Failures then show the case name instead of raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class FixtureRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(FixtureRoundTrip, DecodesToTheSourcePicture) {
    const RoundTripCase& c = GetParam();
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        const fixture::Picture pic = fixture::make_picture(c.kind, c.width, c.height, seed);
        ASSERT_EQ(pic.pixels.size(), static_cast<std::size_t>(c.width) * c.height);
        // The token format spends bit 15 on the literal mark, so a picture that used it could not
        // come back equal.
        for (std::uint16_t px : pic.pixels) {
            ASSERT_EQ(px & 0x8000, 0) << "a literal cannot carry bit 15";
        }
        const std::vector<std::uint8_t> entry = fixture::make_picture_entry(pic, c.entry, c.key);
        ASSERT_TRUE(fixture::entry_fits_record(entry)) << entry.size() << " bytes";

        const std::vector<Visit> visits = walk(one_entry_archive(entry));
        // Nothing follows the entry in this archive. If its byte 3 were too small, the walk would
        // stop again inside the entry and count a further visit.
        ASSERT_EQ(visits.size(), 1u) << "the entry must cover exactly its own sectors";
        const Visit& v = visits[0];
        EXPECT_EQ(v.kind, c.entry == EntryKind::Direct ? 'D' : 'P');
        EXPECT_EQ(v.fault, "");
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        EXPECT_TRUE(v.pixels == pic.pixels) << "seed " << seed;
    }
}

// Sizes matter as much as kinds. In a picture one column wide, one row up is also distance -1, so
// a copy with dx above 0 can point at pixels not yet written. At two bytes a literal, 640 x 480
// pixels need 614400 bytes, beyond the 255 sectors (522240 bytes) byte 3 can count, so a full-size
// case works only if copies save enough.
constexpr RoundTripCase kRoundTrips[] = {
    {"Gradient_odd", PictureKind::Gradient, 97, 61, EntryKind::Direct, 0x5C},
    {"Shapes_odd", PictureKind::Shapes, 133, 77, EntryKind::Prefixed, 0x01},
    {"Text_odd", PictureKind::Text, 301, 203, EntryKind::Direct, 0xFF},
    {"Dithered_odd", PictureKind::Dithered, 71, 45, EntryKind::Prefixed, 0x93},
    {"Noise_odd", PictureKind::Noise, 55, 39, EntryKind::Direct, 0x00},
    {"Scene_odd", PictureKind::Scene, 257, 171, EntryKind::Prefixed, 0x6C},
    {"Grain_odd", PictureKind::Grain, 123, 99, EntryKind::Direct, 0x6D},
    {"One_pixel", PictureKind::Shapes, 1, 1, EntryKind::Direct, 0x20},
    {"One_column_gradient", PictureKind::Gradient, 1, 300, EntryKind::Direct, 0x44},
    {"One_column_noise", PictureKind::Noise, 1, 200, EntryKind::Prefixed, 0x45},
    {"One_row", PictureKind::Dithered, 300, 1, EntryKind::Direct, 0x46},
    {"Two_columns", PictureKind::Scene, 2, 90, EntryKind::Prefixed, 0x47},
    {"Full_gradient", PictureKind::Gradient, 640, 480, EntryKind::Direct, 0x10},
    {"Full_shapes", PictureKind::Shapes, 640, 480, EntryKind::Prefixed, 0x11},
    {"Full_text", PictureKind::Text, 640, 480, EntryKind::Direct, 0x12},
    {"Full_dithered", PictureKind::Dithered, 640, 480, EntryKind::Prefixed, 0x13},
    {"Full_scene", PictureKind::Scene, 640, 480, EntryKind::Direct, 0x14},
    {"Full_grain", PictureKind::Grain, 640, 480, EntryKind::Prefixed, 0x16},
    {"Largest_noise", PictureKind::Noise, 256, 256, EntryKind::Prefixed, 0x15},
};

// The case names become part of the test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Pictures, FixtureRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Entry header bytes -------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    EntryKind kind;
    fixture::EntryOptions options;
    int tokens;           // bytes of token stream
    int sectors;          // expected byte 3
    std::uint32_t length; // expected bytes 5..7
};

TEST(FixtureEntry, FieldsAtTheirOffsets) {
    // In the options the first value overrides byte 3 and the second bytes 5 to 7; -1 leaves
    // either to be computed. The computed length is 8 plus the tokens, plus 12 if prefixed, and
    // the sectors are 32 plus that length, rounded up. For "prefixed" that is 2000 + 8 + 12 =
    // 2020, and 2052 bytes take 2 sectors.
    const HeaderCase cases[] = {
        // 32 + 8 + 2008 = 2048: exactly one sector.
        {"direct_one_sector", EntryKind::Direct, {}, 2008, 1, 2016},
        // One byte more spills into a second sector.
        {"direct_spills", EntryKind::Direct, {}, 2010, 2, 2018},
        // The prefix adds 12 bytes to the payload.
        {"prefixed", EntryKind::Prefixed, {}, 2000, 2, 2020},
        {"zero_sectors", EntryKind::Direct, {0, -1, "ZERO"}, 100, 0, 108},
        {"claims_more_sectors", EntryKind::Prefixed, {9, -1, "NINE"}, 100, 9, 120},
        {"long_length", EntryKind::Direct, {-1, 0x21000, "LONG"}, 100, 1, 0x21000},
        {"short_length", EntryKind::Direct, {-1, 3, "SHORT"}, 100, 1, 3},
        {"largest_length", EntryKind::Direct, {-1, 0xFFFFFF, "MAX"}, 100, 1, 0xFFFFFF},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint8_t key = 0xA7;
        const std::vector<std::uint8_t> tokens(static_cast<std::size_t>(c.tokens), 0x80);
        const std::vector<std::uint8_t> block = fixture::make_image_block(300, 2, tokens);
        const std::vector<std::uint8_t> e = fixture::make_entry(c.kind, key, block, c.options);
        const std::size_t at = c.kind == EntryKind::Direct ? 32 : 44;
        // make_entry returns the entry without sector padding. Overridden sector counts and
        // lengths change header bytes only, so the size is the same formula for every case.
        ASSERT_EQ(e.size(), at + 8 + tokens.size());

        EXPECT_TRUE(is_candidate(e.data()));
        EXPECT_EQ(e[3], c.sectors);
        EXPECT_EQ(static_cast<std::uint32_t>(e[5] << 16 | e[6] << 8 | e[7]), c.length);
        EXPECT_NE(e[9], 0) << "the name field is filled";
        EXPECT_EQ(is_direct(e.data()), c.kind == EntryKind::Direct);
        EXPECT_EQ(is_prefixed(e.data()), c.kind == EntryKind::Prefixed);
        // The block, scrambled: magic, second magic, width 300 = 0x012C, height 2.
        EXPECT_EQ(e[at + 0], 0x93 ^ key);
        EXPECT_EQ(e[at + 1], 0x64 ^ key);
        EXPECT_EQ(e[at + 2], 0x01 ^ key);
        EXPECT_EQ(e[at + 3], 0x2C ^ key);
        EXPECT_EQ(e[at + 4], 0x00 ^ key);
        EXPECT_EQ(e[at + 5], 0x02 ^ key);
        EXPECT_EQ(e.back(), 0x80 ^ key) << "scrambled up to the payload's end";
    }
}

// Every key makes a block recognisable as direct exactly when its width is below 768.
TEST(FixtureEntry, DirectRecognisedForEveryKeyBelowWidth768) {
    for (int key = 0; key < 256; ++key) {
        // 767 is 0x02FF and 768 is 0x0300, the two sides of the limit that is_direct puts on the
        // high byte.
        for (const int width : {0, 1, 255, 256, 640, 767, 768, 1024}) {
            const auto block = fixture::make_image_block(static_cast<std::int16_t>(width), 1, {});
            const auto e =
                fixture::make_entry(EntryKind::Direct, static_cast<std::uint8_t>(key), block);
            ASSERT_EQ(is_direct(e.data()), width < 768) << "key " << key << " width " << width;
            ASSERT_FALSE(is_prefixed(e.data()));
        }
        // The 'C', 's' prefix is stored unscrambled, whatever the key.
        const auto p = fixture::make_entry(EntryKind::Prefixed, static_cast<std::uint8_t>(key),
                                           fixture::make_image_block(640, 480, {}));
        ASSERT_TRUE(is_prefixed(p.data()));
        ASSERT_FALSE(is_direct(p.data()));
    }
}

// ---- Sector layout ------------------------------------------------------------------------

TEST(FixtureLayout, WalkVisitsTheSectorsBuilt) {
    using fixture::make_picture;
    fixture::ArchiveBuilder b;
    fixture::start_archive(b);
    // Sectors 1-2: a direct entry of 3208 payload bytes.
    const auto noise = make_picture(PictureKind::Noise, 40, 40, 9);
    // 40 x 40 literals take 3200 bytes and the block header 8; with the 32 header bytes that makes
    // 3240, hence two sectors.
    EXPECT_EQ(fixture::add_entry(b, fixture::make_picture_entry(noise, EntryKind::Direct, 0x31)),
              1 * kSector);
    fixture::add_filler(b, 4, 77);   // sectors 3-6: no candidates
    fixture::add_zero_sectors(b, 2); // sectors 7-8: candidates of neither kind
    // Sectors 9-12: a one-sector entry claiming four; the walk skips its padding.
    const auto small = make_picture(PictureKind::Gradient, 16, 16, 3);
    EXPECT_EQ(fixture::add_entry(
                  b, fixture::make_picture_entry(small, EntryKind::Prefixed, 0x32, {4, -1, "X"})),
              9 * kSector);
    // Sector 13: 100 stray bytes, then padding up to the next entry.
    fixture::add_raw(b, std::vector<std::uint8_t>(100, 0xEE));
    EXPECT_EQ(fixture::archive_size(b), 13 * kSector + 100);
    const auto shapes = make_picture(PictureKind::Shapes, 64, 64, 4);
    // The stray bytes end inside sector 13, so add_entry first pads to the boundary and returns
    // the aligned offset, 28672.
    EXPECT_EQ(fixture::add_entry(b, fixture::make_picture_entry(shapes, EntryKind::Direct, 0)),
              14 * kSector);
    EXPECT_EQ(b.bytes.size() % kSector, 0u);

    const std::vector<Visit> visits = walk(b.bytes);
    std::string kinds;
    std::vector<std::uint64_t> sectors;
    for (const Visit& v : visits) {
        kinds += v.kind;
        sectors.push_back(v.offset / kSector);
        EXPECT_EQ(v.fault, "") << "sector " << v.offset / kSector;
    }
    // Ten visits cover fourteen sectors: 2 and 10 to 12 are missing because the entries before
    // them step over them. The pictures compared below sit at positions 0, 7 and 9 of this string.
    EXPECT_EQ(kinds, "D....--P.D");
    EXPECT_EQ(sectors, (std::vector<std::uint64_t>{1, 3, 4, 5, 6, 7, 8, 9, 13, 14}));
    EXPECT_TRUE(visits[0].pixels == noise.pixels);
    EXPECT_TRUE(visits[7].pixels == small.pixels);
    EXPECT_TRUE(visits[9].pixels == shapes.pixels);
}

// A streaming builder writes the same bytes as one kept in memory, across flushes.
TEST(FixtureLayout, StreamedArchiveMatchesInMemory) {
    const auto pic = fixture::make_picture(PictureKind::Scene, 200, 150, 5);
    const auto entry = fixture::make_picture_entry(pic, EntryKind::Direct, 0x42);
    // Both builders get the same calls. The three raw bytes leave the end off a sector boundary,
    // so the next entry has to be padded after earlier bytes have gone to the sink. The final cut
    // relies on archive_size counting flushed bytes as well.
    auto build = [&](fixture::ArchiveBuilder& b) {
        fixture::start_archive(b);
        fixture::add_filler(b, 5000, 1); // more than one flush's worth
        fixture::add_raw(b, {1, 2, 3});
        fixture::add_entry(b, entry);
        fixture::add_zero_sectors(b, 1);
        fixture::add_entry(b, entry);
        fixture::truncate(b, fixture::archive_size(b) - 1000);
    };
    fixture::ArchiveBuilder memory;
    build(memory);

    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    fixture::ArchiveBuilder streamed;
    streamed.sink = f;
    build(streamed);
    // Bytes still held by the builder are not in the file until this call, so it must come before
    // reading back.
    ASSERT_TRUE(fixture::flush_archive(streamed));
    EXPECT_GT(streamed.flushed, 0u);
    ASSERT_EQ(fixture::archive_size(streamed), memory.bytes.size());
    std::vector<std::uint8_t> back(memory.bytes.size());
    // C requires a repositioning call between writing and reading the same stream; this one also
    // returns to the first byte.
    std::rewind(f);
    ASSERT_EQ(std::fread(back.data(), 1, back.size(), f), back.size());
    std::fclose(f);
    EXPECT_TRUE(back == memory.bytes);
}

// ---- Disc plans ---------------------------------------------------------------------------

void expect_plan_round_trips(const fixture::DiscPlan& plan) {
    std::vector<std::uint8_t> archive;
    // A failed ASSERT leaves only this helper and not the calling test, so callers should put
    // nothing after the call that needs it to have succeeded.
    ASSERT_TRUE(fixture::build_archive(plan, archive));
    const std::vector<Visit> found = entries_of(walk(archive));
    std::size_t i = 0;
    for (const fixture::DiscStep& step : plan.steps) {
        if (step.what != fixture::StepKind::Entry) continue;
        ASSERT_LT(i, found.size());
        const Visit& v = found[i++];
        SCOPED_TRACE("entry " + std::to_string(i - 1));
        EXPECT_EQ(v.kind, step.entry == EntryKind::Direct ? 'D' : 'P');
        EXPECT_EQ(v.fault, "");
        EXPECT_TRUE(v.pixels == fixture::step_picture(step).pixels);
    }
    // Catches filler or zero sectors that were decoded as extra entries.
    EXPECT_EQ(i, found.size());

    std::vector<std::uint8_t> again;
    ASSERT_TRUE(fixture::build_archive(plan, again));
    EXPECT_TRUE(again == archive) << "a plan builds the same bytes every time";
}

TEST(FixturePlan, SampleDiscHasEveryFeature) {
    const fixture::DiscPlan plan = fixture::plan_sample_disc(1);
    bool direct = false, prefixed = false, too_small = false, key0 = false, zeros = false,
         filler = false;
    for (const fixture::DiscStep& s : plan.steps) {
        // Size, key and entry kind are looked at for entry steps only, so other steps cannot set
        // those flags by accident.
        if (s.what == fixture::StepKind::Entry) {
            direct |= s.entry == EntryKind::Direct;
            prefixed |= s.entry == EntryKind::Prefixed;
            too_small |= s.width * s.height < 512;
            key0 |= s.key == 0;
        }
        zeros |= s.what == fixture::StepKind::Zeros;
        filler |= s.what == fixture::StepKind::Filler;
    }
    EXPECT_TRUE(direct && prefixed && too_small && key0 && zeros && filler);
    expect_plan_round_trips(plan);
}

TEST(FixturePlan, MixedDiscRoundTrips) {
    expect_plan_round_trips(fixture::plan_mixed_disc(60, 7));
}

TEST(FixtureFolder, WritesMarkerAndArchive) {
    const std::string dir = ::testing::TempDir() + "fixture_disc_folder";
    const std::vector<std::uint8_t> archive = one_entry_archive(fixture::make_picture_entry(
        fixture::make_picture(PictureKind::Shapes, 32, 32, 1), EntryKind::Direct, 7));
    ASSERT_TRUE(fixture::write_disc_folder(dir, 3, archive));
    std::FILE* marker = std::fopen((dir + "/DISK03").c_str(), "rb");
    EXPECT_NE(marker, nullptr);
    if (marker != nullptr) std::fclose(marker);
    std::FILE* f = std::fopen(fixture::archive_path(dir).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // One byte more than expected, so a file that is too long gives a larger count and fails; the
    // spare byte is dropped before the comparison.
    std::vector<std::uint8_t> back(archive.size() + 1);
    EXPECT_EQ(std::fread(back.data(), 1, back.size(), f), archive.size());
    std::fclose(f);
    back.pop_back();
    EXPECT_TRUE(back == archive);
    EXPECT_FALSE(fixture::write_disc_folder(dir, 5, archive)) << "discs are numbered 1 to 4";
}

} // namespace
