// The PIC bit stream and colour cache: bit packing into 32-bit words, length codes, the
// colour ring and its codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>

#include "pictures/pic.h"
#include "support/pic_harness.h"

namespace zidura {
namespace {

using pic_test::bit_string;
using pic_test::CapturedState;
using pic_test::pack_words;

std::string ones(int n) {
    return std::string(static_cast<std::size_t>(n), '1');
}
std::string zeros(int n) {
    return std::string(static_cast<std::size_t>(n), '0');
}
// The highest of the low `bits` bits comes first and anything above them is dropped. With `bits` 0
// the result is empty, which the LengthCodes test relies on when nothing precedes the code.
std::string binary(std::uint32_t value, int bits) {
    std::string s;
    for (int b = bits - 1; b >= 0; --b)
        s += (value >> b & 1) ? '1' : '0';
    return s;
}

// Each call is a bit count and a value, in the order put_bits takes them. The test adds no flush
// of its own, so a case that wants its last bits written must end with a call that completes the
// word.
struct BitsCase {
    const char* name;
    std::vector<std::pair<unsigned, std::int32_t>> calls;
    std::vector<std::uint8_t> written; // after the calls, before anything else
};

std::vector<std::pair<unsigned, std::int32_t>> repeat(int times, unsigned n, std::int32_t value) {
    return std::vector<std::pair<unsigned, std::int32_t>>(static_cast<std::size_t>(times),
                                                          {n, value});
}

// The call {31, 0} acts as a flush: 31 zero bits complete the word if at least one bit is pending
// and complete nothing if none is. Surplus zeros stay pending: in the split case, 40 bits write AB
// CD E1 23 and leave 45, then 31 zeros finish 45 00 00 00 and leave 7 bits over.
TEST(PicBits, BytesLeaveOnlyAsWholeBigEndianWords) {
    const BitsCase cases[] = {
        {"3 then 29 bits make one word", {{3, 5}, {29, 0}}, {0xA0, 0x00, 0x00, 0x00}},
        {"31 single bits stay pending", repeat(31, 1, 1), {}},
        {"32 single bits make one word", repeat(32, 1, 1), {0xFF, 0xFF, 0xFF, 0xFF}},
        {"flush with nothing pending writes nothing", {{31, 0}}, {}},
        {"flush with one bit pending", {{1, 1}, {31, 0}}, {0x80, 0x00, 0x00, 0x00}},
        {"minus two in four bits is 1110", {{4, -2}, {31, 0}}, {0xE0, 0x00, 0x00, 0x00}},
        {"bits above n are dropped", {{4, 0x7FFFFFF5}, {28, 0}}, {0x50, 0x00, 0x00, 0x00}},
        {"a code split across two words",
         {{20, 0xABCDE}, {20, 0x12345}, {31, 0}},
         {0xAB, 0xCD, 0xE1, 0x23, 0x45, 0x00, 0x00, 0x00}},
        {"31-bit codes leave the rest pending",
         {{31, 0x7FFFFFFF}, {31, 0}, {2, 3}},
         {0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x03}},
        {"flush right after a full word writes nothing more",
         {{16, 0xFFFF}, {16, 0x1234}, {31, 0}},
         {0xFF, 0xFF, 0x12, 0x34}},
    };
    for (const BitsCase& c : cases) {
        CapturedState captured;
        for (auto [n, value] : c.calls)
            put_bits(*captured.state, n, value);
        EXPECT_EQ(captured.written(), c.written) << c.name;
    }
}

TEST(PicBits, FlushEndsTheStreamOnAWordBoundary) {
    for (int pending = 0; pending < 32; ++pending) {
        CapturedState captured;
        for (int i = 0; i < pending; ++i)
            put_bits(*captured.state, 1, 1);
        flush_bits(*captured.state);
        // Zero pending bits need their own case, since zeros(32 - 0) would demand a whole word of
        // zeros where the flush must write nothing.
        const std::string expected = pending == 0 ? "" : ones(pending) + zeros(32 - pending);
        EXPECT_EQ(bit_string(captured.written()), expected) << pending << " bits pending";
        EXPECT_EQ(captured.state->bits.count, 0u);
    }
}

// A code is length + 1 in binary without its leading 1, preceded by a prefix giving the number k
// of bits that remain: k - 1 ones and a zero. For 513, 514 is 512 + 2, so k is 9: eight ones, a
// zero, then 2 in nine bits. So k bits serve the lengths from 2^k - 1 to 2^(k+1) - 2, and the
// cases sit on the edges of such ranges.
TEST(PicBits, LengthCodes) {
    const std::pair<std::uint32_t, std::string> cases[] = {
        {1, "0 0"},
        {2, "0 1"},
        {3, "10 00"},
        {6, "10 11"},
        {7, "110 000"},
        {14, "110 111"},
        {15, "1110 0000"},
        {30, "1110 1111"},
        {31, "11110 00000"},
        {513, "111111110 000000010"},                 // 32 x 16 + 1
        {65534, ones(14) + "0" + ones(15)},           // the longest code of 30 bits
        {65535, ones(15) + "0" + zeros(16)},          // 32 bits
        {307201, ones(17) + "0" + binary(45058, 18)}, // 640 x 480 + 1
    };
    // Each code also after 27 pending bits, so that it crosses a word boundary.
    for (int lead : {0, 27}) {
        for (const auto& [length, code] : cases) {
            CapturedState captured;
            const std::string lead_bits = binary(0x5A5A5A5, lead);
            // 0x5A5A5A5 fits in 27 bits exactly, so no lead bit is lost. Five bits then remain in
            // the word, and codes of six bits or more are split between two words.
            if (lead > 0) put_bits(*captured.state, static_cast<unsigned>(lead), 0x5A5A5A5);
            put_length(*captured.state, length);
            flush_bits(*captured.state);
            EXPECT_EQ(bit_string(captured.written()), bit_string(pack_words(lead_bits + code)))
                << "length " << length << " after " << lead << " bits";
        }
    }
}

// ---- Colour cache -------------------------------------------------------------------------

// Slots from the newest backwards through the ring.
std::vector<int> newest_first(const PicColorCache& cache) {
    // The walk takes a fixed number of steps instead of stopping at the cursor, so it ends even on
    // a broken ring.
    std::vector<int> order;
    int slot = cache.cursor;
    for (int i = 0; i < kPicCacheSlots; ++i) {
        order.push_back(slot);
        slot = cache.previous[slot];
    }
    EXPECT_EQ(slot, cache.cursor) << "the ring does not close after 128 slots";
    return order;
}

// Two checks are needed. Links that undo each other could still form several separate rings, for
// instance two of 64 slots, and a walk round one of those would also be back at the cursor after
// 128 steps. Sorting the walk and finding 0 to 127 once each proves there is a single ring.
void expect_ring_consistent(const PicColorCache& cache) {
    for (int i = 0; i < kPicCacheSlots; ++i) {
        EXPECT_EQ(cache.previous[cache.next[i]], i) << "slot " << i;
    }
    std::vector<int> order = newest_first(cache);
    std::sort(order.begin(), order.end());
    for (int i = 0; i < kPicCacheSlots; ++i)
        EXPECT_EQ(order[i], i);
}

// A colour in the PIC layout (bit 0 clear) that no test uses for anything else.
std::uint16_t distinct_colour(int i) {
    // Gives 2 for 0, 256 for 127 and 258 for 128. The + 1 keeps it off 0, the black of a fresh
    // cache. Values of `i` up to 32766 fit in 16 bits; the next would wrap to black.
    return static_cast<std::uint16_t>(2 * (i + 1));
}

TEST(PicCache, FreshBlackIsAHitOnSlotZeroAndMovesNothing) {
    CapturedState captured;
    PicColorCache cache;
    cache_init(cache);
    PicColorCache before = cache;
    put_color(*captured.state, cache, 0);
    flush_bits(*captured.state);
    // A hit is a 1 and the slot number in seven bits, enough for 0 to 127.
    EXPECT_EQ(bit_string(captured.written()), bit_string(pack_words("1 0000000")));
    EXPECT_EQ(cache.cursor, 0);
    EXPECT_EQ(newest_first(cache), newest_first(before));
}

TEST(PicCache, FirstMissTakesSlotOne) {
    CapturedState captured;
    PicColorCache cache;
    cache_init(cache);
    put_color(*captured.state, cache, 0x1234);
    flush_bits(*captured.state);
    // 0 and the 15 bits of 0x1234 >> 1 = 0x091A.
    EXPECT_EQ(bit_string(captured.written()), bit_string(pack_words("0 000100100011010")));
    // A miss overwrites the oldest slot, the one after the cursor in the ring, and makes it the
    // newest. From cursor 0 that is slot 1, so black in slot 0 survives.
    EXPECT_EQ(cache.cursor, 1);
    EXPECT_EQ(cache.colours[1], 0x1234);
    EXPECT_EQ(cache_lookup(cache, 0x1234), 1);
    EXPECT_EQ(cache_lookup(cache, 0), 0);
    expect_ring_consistent(cache);
}

TEST(PicCache, MissesFillSlotsOneTo127ThenZero) {
    PicColorCache cache;
    cache_init(cache);
    for (int i = 0; i < kPicCacheSlots; ++i) {
        const std::uint16_t colour = distinct_colour(i);
        ASSERT_EQ(cache_lookup(cache, colour), kPicCacheSlots);
        // kPicCacheSlots is what cache_lookup returns for a colour it does not find; passed on as
        // the slot, it makes cache_touch treat the colour as a miss.
        cache_touch(cache, kPicCacheSlots, colour);
        const int slot = (i + 1) % kPicCacheSlots;
        EXPECT_EQ(cache.cursor, slot) << "miss " << i;
        EXPECT_EQ(cache.colours[slot], colour);
    }
    // Slot 0 went last: black is gone.
    EXPECT_EQ(cache_lookup(cache, 0), kPicCacheSlots);
    expect_ring_consistent(cache);
}

TEST(PicCache, BlackIsAHitUntilThe128thMiss) {
    const std::pair<int, const char*> cases[] = {
        {127, "1 0000000"},         // slot 0 still black
        {128, "0 000000000000000"}, // slot 0 overwritten: black is a miss like any colour
    };
    for (const auto& [misses, code] : cases) {
        CapturedState captured;
        PicColorCache cache;
        cache_init(cache);
        for (int i = 0; i < misses; ++i)
            put_color(*captured.state, cache, distinct_colour(i));
        flush_bits(*captured.state);
        // The flush before this puts the next code at the start of a word, so it can be read alone
        // from this offset. At 16 bits a miss, 127 misses take 2032 bits, padded to 256 bytes, and
        // 128 misses fill 256 bytes exactly.
        const std::size_t before = captured.written().size();
        put_color(*captured.state, cache, 0);
        flush_bits(*captured.state);
        EXPECT_EQ(bit_string(captured.written(), before), bit_string(pack_words(code)))
            << "after " << misses << " colours";
    }
}

TEST(PicCache, HitMovesTheSlotToNewest) {
    CapturedState captured;
    PicColorCache cache;
    cache_init(cache);
    const std::uint16_t a = 0x0AAA, b = 0x0BBA, c = 0x0CCC;
    put_color(*captured.state, cache, a); // miss: slot 1
    put_color(*captured.state, cache, b); // miss: slot 2
    put_color(*captured.state, cache, a); // hit on slot 1
    flush_bits(*captured.state);
    std::string expected = "0";
    expected += binary(a >> 1, 15) + "0" + binary(b >> 1, 15) + "1 0000001";
    EXPECT_EQ(bit_string(captured.written()), bit_string(pack_words(expected)));

    // After the two misses the order was 2, 1, 0, 127 and so on down to 3. The hit takes slot 1
    // out of its place and puts it in front, leaving the others in their order.
    std::vector<int> order = newest_first(cache);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 4), (std::vector<int>{1, 2, 0, 127}));
    EXPECT_EQ(order.back(), 3); // the oldest
    expect_ring_consistent(cache);

    // The colour is not held, so the lookup result marks a miss and the oldest slot, 3, is taken.
    // This shows that the links changed by the hit also steer the next replacement.
    cache_touch(cache, cache_lookup(cache, c), c);
    EXPECT_EQ(cache_lookup(cache, c), 3);
    EXPECT_EQ(cache.cursor, 3);
}

TEST(PicCache, HitOnTheOldestSlotOnlyMovesTheCursor) {
    PicColorCache cache;
    cache_init(cache);
    cache_touch(cache, kPicCacheSlots, 0x0100); // slot 1
    cache_touch(cache, kPicCacheSlots, 0x0200); // slot 2
    cache_touch(cache, kPicCacheSlots, 0x0300); // slot 3; slot 4 is now the oldest
    ASSERT_EQ(cache.next[cache.cursor], 4);
    std::vector<int> before = newest_first(cache);
    // Slot 4 already lies between the newest slot, 3, and the next oldest, 5, so moving it to the
    // front needs no link changed.
    cache_touch(cache, 4, 0);
    std::vector<int> after = newest_first(cache);
    EXPECT_EQ(cache.cursor, 4);
    // The same ring, only read from one step further on.
    std::vector<int> expected(before.size());
    // Before, the order is 3, 2, 1, 0, 127 down to 4; after, it is 4, 3, 2, 1, 0, 127 down to 5.
    // The copy therefore leaves out the last entry of `before`, which is slot 4 itself.
    expected[0] = 4;
    std::copy(before.begin(), before.end() - 1, expected.begin() + 1);
    EXPECT_EQ(after, expected);
    expect_ring_consistent(cache);
}

// The lookup must give what a plain scan from slot 0 gives.
int scan_lookup(const PicColorCache& cache, std::uint16_t colour) {
    // If several slots hold the colour, the lowest one counts, and cache_lookup is held to the
    // same choice.
    for (int slot = 0; slot < kPicCacheSlots; ++slot)
        if (cache.colours[slot] == colour) return slot;
    return kPicCacheSlots;
}

TEST(PicCache, LookupFindsWhatAScanFinds) {
    // Long runs of codes over palettes of a few to a few hundred colours, black among them:
    // colours come and go, come back into other slots, and black leaves and returns.
    std::mt19937 rng(7);
    // Palettes of 3 and 40 fit in the 128 slots, while 300 keeps pushing colours out. The
    // generator has a fixed seed and runs on from one palette to the next, so changing a size or
    // the order changes the later sequences too.
    for (int palette_size : {3, 40, 129, 300}) {
        std::vector<std::uint16_t> palette = {0};
        while (static_cast<int>(palette.size()) < palette_size)
            palette.push_back(static_cast<std::uint16_t>(rng() & 0xFFFE));
        CapturedState captured;
        PicColorCache cache;
        cache_init(cache);
        for (int step = 0; step < 5000; ++step) {
            // Black more often than the rest, as in pictures.
            const std::uint16_t colour = rng() % 4 == 0 ? 0 : palette[rng() % palette.size()];
            // The comparison must come before put_color, which may move or replace the very slot
            // being looked up.
            ASSERT_EQ(cache_lookup(cache, colour), scan_lookup(cache, colour))
                << "palette " << palette_size << " step " << step;
            put_color(*captured.state, cache, colour);
        }
        // Colours not drawn for a long time are checked here as well, so an entry left behind for
        // an overwritten slot would show.
        for (std::uint16_t colour : palette)
            EXPECT_EQ(cache_lookup(cache, colour), scan_lookup(cache, colour));
        expect_ring_consistent(cache);
    }
}

TEST(PicCache, LookupFindsEverySlot) {
    // 128 different colours fill slots 1 to 127 and then 0; each is found where it went.
    PicColorCache cache;
    cache_init(cache);
    for (int i = 0; i < kPicCacheSlots; ++i)
        cache_touch(cache, kPicCacheSlots, distinct_colour(i));
    for (int i = 0; i < kPicCacheSlots; ++i)
        EXPECT_EQ(cache_lookup(cache, distinct_colour(i)), (i + 1) % kPicCacheSlots);
    // This colour was never put in, and black was lost when the 128th colour took slot 0; both
    // must be reported as not found.
    EXPECT_EQ(cache_lookup(cache, distinct_colour(kPicCacheSlots)), kPicCacheSlots);
    EXPECT_EQ(cache_lookup(cache, 0), kPicCacheSlots);

    // Black comes back into the oldest slot, 1, and is found there.
    cache_touch(cache, kPicCacheSlots, 0);
    EXPECT_EQ(cache_lookup(cache, 0), 1);
    // The first colour gave up slot 1 to black, so a lookup must no longer lead to that slot for
    // it.
    EXPECT_EQ(cache_lookup(cache, distinct_colour(0)), kPicCacheSlots);
}

} // namespace
} // namespace zidura
