// The reader goes through the archive forward and reads each byte at most once, whatever the
// entries look like, and gives the walk exactly the bytes it gives without a read-ahead window;
// a disc that has gone ends the run, and mended sectors are told. A host file read ahead by a
// thread gives the same bytes wherever the walk asks for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "run/walk.h"
#include "support/archive_layout.h"
#include "support/end_to_end.h"
#include "support/memory_walk.h"
#include "support/run_program.h"

namespace {

using archive_layout::Bytes;
using fixture::EntryKind;
using fixture::PictureKind;
using testing_support::walk_memory;
using zidura::MemoryFault;
using zidura::MemoryRead;

constexpr std::uint64_t kSector = 2048;

// A picture of `pixels` pixels four wide, every pixel a literal: an entry of 2 x pixels + 40
// bytes, so that its size is chosen to the byte.
Bytes entry_of_size(std::size_t bytes, std::uint64_t seed, fixture::EntryOptions options = {}) {
    // The size must be above 40 or the unsigned subtraction wraps. For 1394 bytes this gives 677
    // pixels: 169 full rows of four and one pixel over. An odd size loses a byte, so 1297 makes an
    // entry of 1296.
    const int pixels = static_cast<int>((bytes - 40) / 2);
    fixture::Picture picture = fixture::make_picture(PictureKind::Noise, 4, pixels / 4, seed);
    // The picture was made with whole rows only, so the one to three pixels left over are filled
    // in here.
    picture.pixels.resize(static_cast<std::size_t>(pixels), 0x1234);
    Bytes tokens = archive_layout::literal_tokens(picture);
    // Exactly two bytes per pixel, whatever the token maker returned; the promised entry size
    // rests on this.
    tokens.resize(2 * static_cast<std::size_t>(pixels));
    return fixture::make_entry(
        EntryKind::Direct, static_cast<std::uint8_t>(seed),
        fixture::make_image_block(4, static_cast<std::int16_t>(pixels / 4), tokens), options);
}

// Puts the start of the archive before whatever `body` adds, so each `body` lists only its entries
// and filler.
Bytes build(const std::function<void(fixture::ArchiveBuilder&)>& body) {
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    body(builder);
    return builder.bytes;
}

// One archive layout. `archive` is a plain function pointer, which the captureless lambdas below
// convert to, so an archive is built when its test calls it and not when the table is set up.
struct Shape {
    const char* name;
    Bytes (*archive)();
    bool cut_short = false; // the last entry runs past the end: the walk is told it failed
};

const std::size_t kWindow = zidura::kReadWindowSize;

const Shape kShapes[] = {
    {"small_entries_and_filler",
     [] {
         // Filler follows entries 0, 7, 14 and so on, zero sectors entries 0, 11, 22 and so on.
         // Only entry 0 is followed by both, since the next common multiple, 77, lies beyond the
         // 60 entries.
         return build([](fixture::ArchiveBuilder& b) {
             for (int i = 0; i < 60; ++i) {
                 fixture::add_entry(b, entry_of_size(1200 + 97 * static_cast<std::size_t>(i),
                                                     static_cast<std::uint64_t>(i + 1)));
                 if (i % 7 == 0) fixture::add_filler(b, 3, static_cast<std::uint64_t>(i));
                 if (i % 11 == 0) fixture::add_zero_sectors(b, 2);
             }
         });
     }},
    {"payloads_around_the_window",
     [] {
         return build([](fixture::ArchiveBuilder& b) {
             // Sizes just below and above half the window, then below, at and above the whole of
             // it, and one of 135168 bytes. The 3000-byte entry after each shows whether the walk
             // finds its place again.
             const std::size_t sizes[] = {kWindow / 2 - 100, kWindow / 2 + 36, kWindow - 2048,
                                          kWindow,           kWindow + 36,     0x21000};
             std::uint64_t seed = 1;
             for (std::size_t size : sizes) {
                 fixture::add_entry(b, entry_of_size(size, seed++));
                 fixture::add_entry(b, entry_of_size(3000, seed++));
             }
         });
     }},
    {"sector_counts_beyond_the_payload",
     [] {
         return build([](fixture::ArchiveBuilder& b) {
             std::uint64_t seed = 1;
             for (int extra : {1, 5, 40, 120, 190}) {
                 // Built only to be measured: the sector count has to be known before the entry is
                 // made with its options. 30000 bytes round up to 15 sectors, so the entries claim
                 // 16, 20, 55, 135 and 205.
                 Bytes e = entry_of_size(30000, seed++);
                 fixture::EntryOptions options;
                 options.sectors = static_cast<int>((e.size() + kSector - 1) / kSector) + extra;
                 // `seed - 1` is the seed `e` was made with, so the picture is the same and only
                 // the sector count differs.
                 fixture::add_entry(b, entry_of_size(30000, seed - 1, options));
                 fixture::add_entry(b, entry_of_size(2500, seed++));
             }
         });
     }},
    {"refused_entries",
     [] {
         return build([](fixture::ArchiveBuilder& b) {
             std::uint64_t seed = 1;
             // The stated length is overridden while the entry keeps the 5 sectors that its 9000
             // bytes really fill. An ordinary entry follows each, so a walk that went on from the
             // wrong place would lose it.
             for (std::int64_t length : {0xFFFFFF, 0x21000 - 31, 3}) {
                 fixture::add_entry(b,
                                    entry_of_size(9000, seed++, {.sectors = 5, .length = length}));
                 fixture::add_entry(b, entry_of_size(70000, seed++));
             }
         });
     }},
    {"archive_ending_inside_an_entry",
     [] {
         fixture::ArchiveBuilder b;
         fixture::start_archive(b);
         fixture::add_entry(b, entry_of_size(5000, 1));
         std::uint64_t at = fixture::add_entry(b, entry_of_size(100000, 2));
         // Keeps 70001 of the last entry's 100000 bytes, that is 34 whole sectors and 369 bytes,
         // so the archive also ends inside a sector.
         fixture::truncate(b, at + 70001);
         return b.bytes;
     },
     true},
};

class ForwardReads : public testing::TestWithParam<Shape> {};

// Walks the same archive twice, first without and then with the read-ahead window. The log of the
// second walk proves the order of its reads; the first walk is the standard for everything it puts
// out.
TEST_P(ForwardReads, EachByteOnceInIncreasingOffsets) {
    const Bytes archive = GetParam().archive();
    auto plain = walk_memory(archive);

    // The log is given its full size beforehand, and the count of reads is checked against it
    // before any element is used.
    std::vector<MemoryRead> log(20000);
    testing_support::WalkOptions options;
    options.read_ahead = true;
    options.read_log = &log;
    auto windowed = walk_memory(archive, options);
    ASSERT_LT(windowed->reads, log.size());
    // With no reads logged the loop below would pass without having checked anything.
    ASSERT_GT(windowed->reads, 0u);

    std::uint64_t next = 0; // where the last read ended
    for (std::size_t i = 0; i < windowed->reads; ++i) {
        const MemoryRead& r = log[i];
        EXPECT_EQ(r.offset % kSector, 0u) << i; // whole sectors, as a drive reads them
        // A gap between two reads is allowed, since sectors may be skipped; an overlap or a step
        // back is not.
        EXPECT_GE(r.offset, next) << i;
        next = r.offset + r.length;
    }
    EXPECT_EQ(plain->ok, !GetParam().cut_short);
    EXPECT_EQ(windowed->ok, plain->ok);
    EXPECT_EQ(windowed->console, plain->console);
    EXPECT_EQ(windowed->order, plain->order);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of whole
    // pictures.
    EXPECT_TRUE(windowed->files == plain->files);
    // Two walks that wrote nothing would also agree with each other.
    EXPECT_FALSE(plain->files.empty());
}

INSTANTIATE_TEST_SUITE_P(Shapes, ForwardReads, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

// ---- A disc that has gone ------------------------------------------------------------------

Bytes three_pictures_then_filler(int filler_sectors) {
    return build([&](fixture::ArchiveBuilder& b) {
        for (std::uint64_t i = 1; i <= 3; ++i)
            fixture::add_entry(b, entry_of_size(3000, i));
        fixture::add_filler(b, filler_sectors, 9);
    });
}

// One sector at the start, then three entries of 3000 bytes that take two sectors each: 2048 +
// 12288 = 14336.
constexpr std::uint64_t kAfterPictures = 2048 + 3 * 2 * kSector; // the filler's first byte

// Never set back, so only the differences between readings mean anything. Three further readings
// add 210 seconds, which is past three minutes.
std::uint64_t g_clock = 0;
std::uint64_t ticking_clock() {
    return g_clock += 70'000; // 70 seconds pass with every read
}

struct GoneCase {
    const char* name;
    int filler_sectors;
    MemoryFault fault;
    bool slow_clock;
};

// Each fault runs from the first filler byte to the end and never heals, so the three pictures
// stay readable. The last case has only 50 bad sectors, far fewer than the 1100 above it, which
// leaves the clock to end the run.
const GoneCase kGoneCases[] = {
    {"medium_gone", 50, {kAfterPictures, UINT64_MAX, UINT32_MAX, true, false}, false},
    {"a_thousand_and_more_unreadable_sectors",
     1100,
     {kAfterPictures, UINT64_MAX, UINT32_MAX, false, false},
     false},
    {"three_minutes_without_a_good_read",
     50,
     {kAfterPictures, UINT64_MAX, UINT32_MAX, false, false},
     true},
};

class Gone : public testing::TestWithParam<GoneCase> {};

TEST_P(Gone, EndsTheRunWithTheReadError) {
    const GoneCase& c = GetParam();
    const Bytes archive = three_pictures_then_filler(c.filler_sectors);
    testing_support::WalkOptions options;
    options.read_ahead = true;
    options.faults = {c.fault};
    if (c.slow_clock) options.clock_ms = ticking_clock;
    auto walk = walk_memory(archive, options);
    EXPECT_FALSE(walk->ok);
    const std::string error = "file read error![memory/ROZURE.DEZ]\n";
    EXPECT_TRUE(walk->console.ends_with(error)) << walk->console;
    EXPECT_EQ(walk->console.find("unreadable sectors!"), std::string::npos);
    EXPECT_EQ(walk->console.find("damaged disc!"), std::string::npos);
    // Pictures written before the disc went are kept.
    EXPECT_EQ(walk->order,
              (std::vector<std::string>{"TAWNA000.BMP", "TAWNA001.BMP", "TAWNA002.BMP"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Gone, testing::ValuesIn(kGoneCases),
                         [](const testing::TestParamInfo<GoneCase>& info) {
                             return std::string(info.param.name);
                         });

// The other side of the bound: with 1023 bad sectors the walk reaches the end and gives its damage
// report instead of the read error. No picture is lost, because the fault begins after the third.
TEST(Gone, FewerUnreadableSectorsThanTheBoundAreADamagedDisc) {
    const Bytes archive = three_pictures_then_filler(1023);
    testing_support::WalkOptions options;
    options.faults = {{kAfterPictures, UINT64_MAX, UINT32_MAX, false, false}};
    auto walk = walk_memory(archive, options);
    EXPECT_FALSE(walk->ok);
    EXPECT_TRUE(walk->console.ends_with(
        "damaged disc![memory/ROZURE.DEZ] unreadable sectors: 1023, pictures lost: 0\n"))
        << walk->console.substr(walk->console.size() - 200);
}

// ---- Mended sectors and the listing ----------------------------------------------------------

TEST(Mended, EachSectorToldOnceInOrderAndTheRunCompletes) {
    const Bytes archive = three_pictures_then_filler(200);
    // The first sector of the second picture (0x1800), the second sector of the third (0x3000) and
    // one in the filler (0x4E800). The first two positions lie inside their sectors, while the
    // message must name the sector's start.
    const std::uint64_t mended[] = {2048 + 2 * kSector + 100, 2048 + 4 * kSector + 2100,
                                    kAfterPictures + 150 * kSector};
    testing_support::WalkOptions options;
    options.read_ahead = true;
    for (std::uint64_t at : mended)
        options.faults.push_back({at, at + 1, 1, false, true});
    auto walk = walk_memory(archive, options);
    EXPECT_TRUE(walk->ok);
    std::string lines;
    std::string rest = walk->console;
    // Takes out one copy of each line. A sector told twice would leave its second line in `rest`
    // and fail the comparison with the sound disc.
    for (std::uint64_t at : mended) {
        char line[64];
        std::snprintf(line, sizeof line, "sector corrected![0x%08llX]\n",
                      static_cast<unsigned long long>(at - at % kSector));
        std::size_t found = rest.find(line);
        ASSERT_NE(found, std::string::npos) << line;
        rest.erase(found, std::string(line).size());
        lines += line;
    }
    // With the lines taken out, the walk printed what it prints for a sound disc.
    EXPECT_EQ(rest, walk_memory(archive)->console);
    EXPECT_EQ(walk->order.size(), 3u);
}

TEST(Listing, ShowsALostEntryAndEndsWithTheDamagedDisc) {
    const Bytes archive = three_pictures_then_filler(2);
    testing_support::WalkOptions options;
    options.list_only = true;
    // Spoils only the second sector of the second entry, so its header can still be read and
    // listed.
    options.faults = {{2048 + 3 * kSector, 2048 + 4 * kSector, UINT32_MAX, false, false}};
    auto walk = walk_memory(archive, options);
    EXPECT_FALSE(walk->ok);
    // The second entry starts at 2048 + 4096 = 6144, or 0x1800, and its 3000 bytes leave 1096 of
    // its two sectors free.
    const std::string lost =
        "001  0x00001800  direct              -  lost: unreadable sectors, 1096 bytes free\n";
    EXPECT_NE(walk->console.find(lost), std::string::npos) << walk->console;
    EXPECT_EQ(walk->console.find("picture lost!"), std::string::npos);
    EXPECT_TRUE(walk->console.ends_with(
        "3 entries: 2 pictures, 0 too small, 0 refused\n"
        "damaged disc![memory/ROZURE.DEZ] unreadable sectors: 1, pictures lost: 1\n"))
        << walk->console;
}

// Reads of a host file through its reading thread: in order, across the thread's reads, long
// ones, a jump past the read-through limit, one behind, and at and past the end.
TEST(ReadingThread, GivesAHostFileByteForByteWhereverTheWalkAsks) {
    const std::size_t chunk = zidura::kReadAheadSize;
    Bytes content(2 * zidura::kReadThroughLimit + 3 * chunk + 777);
    std::uint32_t value = 12345;
    for (std::uint8_t& byte : content) {
        // The byte is taken from bits 16 to 23, because the lowest bits of such a generator repeat
        // after very few steps; bytes from a wrong offset would then go unnoticed.
        value = value * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(value >> 16);
    }
    const std::string path = testing_support::fresh_dir() + "/ROZURE.DEZ";
    testing_support::write_file(path, content);
    static zidura::ArchiveReader reader; // holds the thread's place: keep it off the stack
    ASSERT_TRUE(zidura::archive_open_file(reader, path.c_str()));
    // Makes sure that the reads below really go through the reading thread.
    EXPECT_NE(reader.ahead, nullptr);

    const std::uint64_t size = content.size();
    struct Read {
        std::uint64_t offset;
        std::size_t length;
    };
    // The order matters, as each read meets the window the one before it left. The long read ends
    // at two and a half chunks + 5000, so the jump after it skips the limit plus half a chunk,
    // less 5000 bytes.
    const Read reads[] = {
        {2048, 36},                                    // the first probe
        {4096, 36},                                    // the next sector
        {4132, 70000},                                 // an entry's payload
        {chunk - 20, 40},                              // across two of the thread's reads
        {chunk + 5000, 3 * chunk / 2},                 // longer than one of them
        {3 * chunk + zidura::kReadThroughLimit, 36},   // a jump past the read-through limit
        {3 * chunk + zidura::kReadThroughLimit, 5000}, // the same bytes again
        {100, 36},                                     // behind the window
        {size - 50, 100},                              // the archive ends inside it
        {size + 10, 36},                               // past the end
    };
    Bytes got(2 * chunk);
    for (const Read& r : reads) {
        SCOPED_TRACE(r.offset);
        const std::size_t n = zidura::archive_read(reader, r.offset, got.data(), r.length);
        // The end is tested first because the unsigned `size - r.offset` would wrap beyond it. The
        // read at `size - 50` gives 50 of its 100 bytes, the one at `size + 10` none.
        const std::size_t expected = r.offset >= size ? 0
                                     : r.length < size - r.offset
                                         ? r.length
                                         : static_cast<std::size_t>(size - r.offset);
        ASSERT_EQ(n, expected);
        // Coming up short at the end of the file does not count as a read failure.
        EXPECT_EQ(reader.failure, zidura::ReadFailure::None);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n),
                               content.begin() + static_cast<std::ptrdiff_t>(r.offset)));
    }
    zidura::archive_close(reader);
    EXPECT_EQ(reader.ahead, nullptr);
}

} // namespace
