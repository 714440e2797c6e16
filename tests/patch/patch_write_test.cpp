// The patch writers fed streams built here, each patch applied by an applier of its own (BPS
// and PPF in tests/support, VCDIFF by xdelta3) and compared byte for byte with the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "patch/patch.h"
#include "support/patch_apply.h"
#include "support/run_program.h"

namespace {

using zidura::PatchKind;
using zidura::PatchStatus;
using Bytes = std::vector<std::uint8_t>;

// One piece of the stream: `keep` source bytes as they are, or `replaced` source bytes given
// the new bytes `now`.
struct Piece {
    std::size_t keep;
    std::size_t replaced;
    Bytes now;
};

struct Stream {
    Bytes source;
    std::vector<Piece> pieces;
    Bytes target;
    std::size_t differing; // target bytes unlike the source's at the same place, or beyond it
};

void sink(void* context, const std::uint8_t* bytes, std::size_t length) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), bytes, bytes + length);
}

Bytes random_bytes(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(length);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// A sector rewritten as the put-back run rewrites one: its first 16 bytes (a raw sector's sync
// and header, an entry's header) kept, new data, and the tail zero in both.
Bytes rewritten(const Bytes& source, std::size_t at, std::size_t length, unsigned seed) {
    Bytes now(source.begin() + static_cast<long>(at),
              source.begin() + static_cast<long>(at + length));
    const Bytes fresh = random_bytes(length, seed);
    for (std::size_t i = 16; i < length * 3 / 4; ++i)
        now[i] = fresh[i];
    return now;
}

// Builds the target and counts what differs.
Stream finish(Stream s) {
    std::size_t at = 0;
    for (const Piece& piece : s.pieces) {
        s.target.insert(s.target.end(), s.source.begin() + static_cast<long>(at),
                        s.source.begin() + static_cast<long>(at + piece.keep));
        at += piece.keep + piece.replaced;
        s.target.insert(s.target.end(), piece.now.begin(), piece.now.end());
    }
    EXPECT_EQ(at, s.source.size()) << "the pieces do not cover the source";
    s.differing = 0;
    for (std::size_t i = 0; i < s.target.size(); ++i)
        if (i >= s.source.size() || s.target[i] != s.source[i]) ++s.differing;
    return s;
}

// Sectors of a source rewritten in place, `every` sectors apart from `first` on; with a zero
// tail to each sector so that the kept stretches inside them count.
Stream sectors_rewritten(std::size_t size, std::size_t first, std::size_t every, unsigned seed) {
    Stream s;
    s.source = random_bytes(size, seed);
    constexpr std::size_t kSector = 2048;
    for (std::size_t at = 0; at + kSector <= size; at += kSector)
        std::fill(s.source.begin() + static_cast<long>(at + kSector * 3 / 4),
                  s.source.begin() + static_cast<long>(at + kSector), 0);
    std::size_t at = 0;
    for (std::size_t sector = first; (sector + 1) * kSector <= size; sector += every) {
        s.pieces.push_back({sector * kSector - at, kSector,
                            rewritten(s.source, sector * kSector, kSector, seed + 1 + sector)});
        at = (sector + 1) * kSector;
    }
    s.pieces.push_back({size - at, 0, {}});
    return finish(s);
}

struct StreamCase {
    const char* name;
    Stream (*make)();
};

const StreamCase kStreams[] = {
    {"unchanged",
     [] {
         Stream s;
         s.source = random_bytes(300000, 1);
         s.pieces = {{300000, 0, {}}};
         return finish(s);
     }},
    {"sectors_rewritten", [] { return sectors_rewritten(600 * 2048 + 100, 3, 37, 2); }},
    {"first_and_last_sectors",
     [] {
         // The first sector, and a last one cut short as an archive's may be.
         Stream s;
         s.source = random_bytes(64 * 1024 + 700, 3);
         s.pieces = {{0, 2048, random_bytes(2048, 4)},
                     {64 * 1024 - 2048, 700, random_bytes(700, 5)},
                     {0, 0, {}}};
         return finish(s);
     }},
    {"every_other_byte",
     [] {
         // Differing and equal bytes in turn: too short to copy, all one literal.
         Stream s;
         s.source = random_bytes(50000, 6);
         Bytes now(s.source.begin() + 40000, s.source.begin() + 44000);
         for (std::size_t i = 0; i < now.size(); i += 2)
             now[i] ^= 0x5A;
         s.pieces = {{40000, 4000, now}, {6000, 0, {}}};
         return finish(s);
     }},
    {"across_windows",
     [] {
         // Rewritten stretches on both sides of the first window's end, and one across it.
         Stream s;
         const std::size_t window = zidura::kVcdiffWindowSize;
         s.source = random_bytes(window + 300000, 7);
         s.pieces = {{window - 5000, 3000, random_bytes(3000, 8)},
                     {1000, 2000, random_bytes(2000, 9)},
                     {1000, 1000, random_bytes(1000, 10)},
                     {300000 - 3000, 0, {}}};
         return finish(s);
     }},
};

class PatchWrite : public ::testing::TestWithParam<std::tuple<StreamCase, PatchKind>> {};

const char* suffix(PatchKind kind) {
    return kind == PatchKind::Vcdiff ? ".xdelta" : kind == PatchKind::Bps ? ".bps" : ".ppf";
}

// The patch through the writer, each kept stretch in pieces of odd sizes as reads deliver them.
Bytes write_patch(PatchKind kind, const Stream& s) {
    Bytes patch;
    zidura::PatchWriter writer;
    EXPECT_TRUE(zidura::patch_init(writer, kind, sink, &patch));
    EXPECT_EQ(zidura::patch_open(writer, nullptr, s.source.size()), PatchStatus::Ok);
    std::size_t at = 0;
    for (const Piece& piece : s.pieces) {
        for (std::size_t done = 0; done < piece.keep;) {
            const std::size_t n = std::min<std::size_t>(piece.keep - done, 100003);
            zidura::patch_same(writer, s.source.data() + at + done, n);
            done += n;
        }
        at += piece.keep;
        EXPECT_EQ(zidura::patch_replace(writer, s.source.data() + at, piece.replaced,
                                        piece.now.data(), piece.now.size()),
                  PatchStatus::Ok);
        at += piece.replaced;
    }
    EXPECT_EQ(zidura::patch_finish(writer), PatchStatus::Ok);
    zidura::patch_release(writer);
    return patch;
}

// Applies `patch` to `source` with the applier of its kind; "" or why it failed.
std::string apply(PatchKind kind, const Bytes& source, const Bytes& patch, Bytes& target) {
    if (kind == PatchKind::Bps) return patch_apply::bps(source, patch, target);
    if (kind == PatchKind::Ppf) return patch_apply::ppf(source, patch, target);
    const std::string dir = testing_support::fresh_dir(suffix(kind));
    testing_support::write_file(dir + "/source", source);
    testing_support::write_file(dir + "/patch", patch);
    const std::string why = patch_apply::xdelta3(dir + "/source", dir + "/patch", dir + "/target");
    if (why.empty()) target = testing_support::read_file(dir + "/target");
    return why;
}

// Each patch gives the target byte for byte, and holds about only what differs.
TEST_P(PatchWrite, AppliedGivesTheTarget) {
    const auto& [stream_case, kind] = GetParam();
    if (kind == PatchKind::Vcdiff) {
        XDELTA3_OR_SKIP();
    }
    const Stream s = stream_case.make();
    const Bytes patch = write_patch(kind, s);
    Bytes target;
    ASSERT_EQ(apply(kind, s.source, patch, target), "");
    EXPECT_TRUE(target == s.target) << "the applied patch differs from the target";
    EXPECT_LE(patch.size(), s.differing * 5 / 4 + 4096)
        << s.differing << " bytes differ, the patch has " << patch.size();
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PatchWrite,
    ::testing::Combine(::testing::ValuesIn(kStreams),
                       ::testing::Values(PatchKind::Vcdiff, PatchKind::Bps, PatchKind::Ppf)),
    [](const ::testing::TestParamInfo<std::tuple<StreamCase, PatchKind>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               (suffix(std::get<1>(info.param)) + 1);
    });

class PatchSource : public ::testing::TestWithParam<PatchKind> {};

// A patch applied to another source than its own is refused by the patcher itself: BPS by the
// source's CRC-32, PPF by the check block at 0x9320, VCDIFF by each window's Adler-32.
TEST_P(PatchSource, AnotherSourceIsRefused) {
    const PatchKind kind = GetParam();
    if (kind == PatchKind::Vcdiff) {
        XDELTA3_OR_SKIP();
    }
    const Stream s = sectors_rewritten(100 * 2048, 40, 1000, 11);
    const Bytes patch = write_patch(kind, s);
    Bytes other = s.source;
    other[0x9320 + 100] ^= 1; // inside the check block, and in a stretch kept
    Bytes target;
    EXPECT_NE(apply(kind, other, patch, target), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PatchSource,
                         ::testing::Values(PatchKind::Vcdiff, PatchKind::Bps, PatchKind::Ppf),
                         [](const ::testing::TestParamInfo<PatchKind>& info) {
                             return std::string(suffix(info.param) + 1);
                         });

// A replaced stretch longer than the one it replaces (a grown archive): VCDIFF copies what
// follows from where it now lies in the source, and so does BPS when its header was given room
// for a larger size; PPF, and BPS without that room, refuse it.
TEST(PatchGrown, VcdiffAndBpsWithRoomCarryItOthersRefuse) {
    Stream s;
    s.source = random_bytes(200000, 12);
    Bytes now(s.source.begin() + 60000, s.source.begin() + 62048);
    const Bytes extra = random_bytes(4096, 13);
    now.insert(now.begin() + 1000, extra.begin(), extra.end());
    s.pieces = {{60000, 2048, now}, {200000 - 62048, 0, {}}};
    s = finish(s);

    for (const auto& [kind, room] : {std::pair{PatchKind::Bps, false}, {PatchKind::Ppf, true}}) {
        Bytes patch;
        zidura::PatchWriter writer;
        ASSERT_TRUE(zidura::patch_init(writer, kind, sink, &patch));
        ASSERT_EQ(zidura::patch_open(writer, nullptr, s.source.size(), room), PatchStatus::Ok);
        zidura::patch_same(writer, s.source.data(), 60000);
        EXPECT_EQ(
            zidura::patch_replace(writer, s.source.data() + 60000, 2048, now.data(), now.size()),
            PatchStatus::Longer)
            << suffix(kind);
        zidura::patch_release(writer);
    }

    // BPS with room, written to a file: its header is written again at the end.
    const std::string dir = testing_support::fresh_dir();
    zidura::PatchWriter writer;
    ASSERT_TRUE(zidura::patch_init(writer, PatchKind::Bps, nullptr, nullptr));
    ASSERT_EQ(zidura::patch_open(writer, (dir + "/grown.bps").c_str(), s.source.size(), true),
              PatchStatus::Ok);
    zidura::patch_same(writer, s.source.data(), 60000);
    ASSERT_EQ(zidura::patch_replace(writer, s.source.data() + 60000, 2048, now.data(), now.size()),
              PatchStatus::Ok);
    zidura::patch_same(writer, s.source.data() + 62048, s.source.size() - 62048);
    ASSERT_EQ(zidura::patch_finish(writer), PatchStatus::Ok);
    zidura::patch_release(writer);
    const Bytes bps = testing_support::read_file(dir + "/grown.bps");
    Bytes target;
    ASSERT_EQ(patch_apply::bps(s.source, bps, target), "");
    EXPECT_TRUE(target == s.target);
    // Only the new sector and what was put into it: the rest is copied from its new place.
    EXPECT_LE(bps.size(), (2048 + 4096) * 5 / 4 + 4096);

    // Room asked for and not used: the patch as it would be, with blank metadata.
    const Stream same = sectors_rewritten(100 * 2048, 40, 1000, 14);
    Bytes unchanged;
    ASSERT_TRUE(zidura::patch_init(writer, PatchKind::Bps, sink, &unchanged));
    ASSERT_EQ(zidura::patch_open(writer, nullptr, same.source.size(), true), PatchStatus::Ok);
    // All of it given as replaced, as put back over a disc whose pictures all changed.
    ASSERT_EQ(zidura::patch_replace(writer, same.source.data(), same.source.size(),
                                    same.target.data(), same.target.size()),
              PatchStatus::Ok);
    ASSERT_EQ(zidura::patch_finish(writer), PatchStatus::Ok);
    zidura::patch_release(writer);
    ASSERT_EQ(patch_apply::bps(same.source, unchanged, target), "");
    EXPECT_TRUE(target == same.target);

    if (patch_apply::xdelta3_path().empty() && !testing_support::tools_required()) return;
    XDELTA3_OR_SKIP();
    const Bytes patch = write_patch(PatchKind::Vcdiff, s);
    ASSERT_EQ(apply(PatchKind::Vcdiff, s.source, patch, target), "");
    EXPECT_TRUE(target == s.target);
    EXPECT_LE(patch.size(), (2048 + 4096) * 5 / 4 + 4096);
}

// RFC 3284's integers: base 128, most significant digit first.
std::uint64_t vcdiff_integer(const Bytes& bytes, std::size_t& at) {
    std::uint64_t value = 0;
    for (int digits = 0; digits < 10 && at < bytes.size(); ++digits) {
        const std::uint8_t b = bytes[at++];
        value = value << 7 | (b & 0x7F);
        if ((b & 0x80) == 0) return value;
    }
    ADD_FAILURE() << "integer runs past the patch";
    return 0;
}

// The VCDIFF patch is the plain form every patcher reads: no secondary compressor, no code
// table or application header, windows of at most 8 MiB each copying from a segment inside the
// source and checked by xdelta3's Adler-32, no section compressed.
TEST(PatchVcdiff, IsThePlainFormEveryPatcherReads) {
    const Stream s = kStreams[4].make(); // across_windows: two windows
    const Bytes patch = write_patch(PatchKind::Vcdiff, s);
    ASSERT_GE(patch.size(), 5u);
    EXPECT_EQ(Bytes(patch.begin(), patch.begin() + 5), (Bytes{0xD6, 0xC3, 0xC4, 0x00, 0x00}));
    std::size_t at = 5;
    std::uint64_t target = 0;
    int windows = 0;
    while (at < patch.size()) {
        ++windows;
        const std::uint8_t indicator = patch[at++];
        EXPECT_TRUE(indicator == 0x04 || indicator == 0x05) << "window " << windows;
        if (indicator & 0x01) {
            const std::uint64_t length = vcdiff_integer(patch, at);
            const std::uint64_t position = vcdiff_integer(patch, at);
            EXPECT_LE(position + length, s.source.size());
        }
        const std::uint64_t encoding = vcdiff_integer(patch, at);
        const std::size_t encoding_at = at;
        const std::uint64_t window = vcdiff_integer(patch, at);
        EXPECT_LE(window, zidura::kVcdiffWindowSize);
        EXPECT_EQ(patch[at++], 0) << "a section compressed";
        const std::uint64_t sections =
            vcdiff_integer(patch, at) + vcdiff_integer(patch, at) + vcdiff_integer(patch, at);
        at += 4 + static_cast<std::size_t>(sections); // the Adler-32, then the sections
        EXPECT_EQ(at - encoding_at, encoding);
        target += window;
    }
    EXPECT_EQ(at, patch.size());
    EXPECT_EQ(target, s.target.size());
    EXPECT_EQ(windows, 2);
}

// The kind follows the name's last extension, in any case; every other name is no patch.
TEST(PatchKindOf, FollowsTheExtension) {
    const std::pair<const char*, PatchKind> cases[] = {
        {"disc1.xdelta", PatchKind::Vcdiff}, {"out/Disc 1.VCDIFF", PatchKind::Vcdiff},
        {"t.bps", PatchKind::Bps},           {"T.Ppf", PatchKind::Ppf},
        {"disc1.iso", PatchKind::None},      {"disc1.cue", PatchKind::None},
        {".bps", PatchKind::None},           {"patch.bps.d", PatchKind::None},
        {"xdelta", PatchKind::None},         {"new.dez", PatchKind::None},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(zidura::patch_kind_of(name), kind) << name;
}

} // namespace
