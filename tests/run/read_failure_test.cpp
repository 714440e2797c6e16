// Sectors that cannot be read, as on a scratched disc: each costs the walk at most the entry that
// holds it, the walk goes on to the archive's end and tells every loss on its own line, and the
// run ends with the damaged-disc line and status 1, whether the walk writes its files itself or
// through output workers, and with nothing left under a temporary name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "run/picture_output.h"
#include "run/walk.h"
#include "support/archive_layout.h"
#include "support/end_to_end.h"
#include "support/memory_walk.h"
#include "support/run_program.h"

namespace {

using archive_layout::Bytes;
using fixture::EntryKind;
using fixture::Picture;
using fixture::PictureKind;
using zidura::MemoryFault;

constexpr std::uint64_t kSector = 2048;
constexpr int kEntries = 4;
constexpr int kFillerSectors = 120;
constexpr int kExtraSectors = 2; // claimed by entry 1 beyond its payload

struct Archive {
    Bytes bytes;
    std::vector<Picture> pictures;
    std::vector<std::uint64_t> offsets; // of each entry
    std::vector<std::size_t> sizes;     // of each entry, in bytes
    std::uint64_t filler;               // offset of the filler after the last entry
};

// Four entries and then filler: entry 1 takes two sectors and claims two more it never uses,
// entry 2's payload is larger than the read-ahead window, and the filler gives room for long
// runs of unreadable sectors.
const Archive& archive() {
    static const Archive a = [] {
        Archive a;
        a.pictures = {fixture::make_picture(PictureKind::Shapes, 37, 23, 21),
                      fixture::make_picture(PictureKind::Text, 40, 30, 22),
                      fixture::make_picture(PictureKind::Noise, 256, 256, 23),
                      fixture::make_picture(PictureKind::Gradient, 30, 20, 24)};
        std::vector<Bytes> pieces;
        for (int i = 0; i < kEntries; ++i) {
            const Picture& p = a.pictures[static_cast<std::size_t>(i)];
            Bytes tokens =
                i == 1 || i == 2 ? archive_layout::literal_tokens(p) : fixture::encode_tokens(p);
            fixture::EntryOptions options;
            if (i == 1) options.sectors = 2 + kExtraSectors;
            pieces.push_back(fixture::make_entry(
                EntryKind::Direct, static_cast<std::uint8_t>(0x51 + i),
                fixture::make_image_block(static_cast<std::int16_t>(p.width),
                                          static_cast<std::int16_t>(p.height), tokens),
                options));
            // The sectors entry 1 claims: never candidates, were they ever looked at.
            if (i == 1) pieces.push_back(Bytes(kExtraSectors * kSector, 0xFF));
        }
        a.bytes = archive_layout::layout(pieces);
        fixture::ArchiveBuilder rest;
        rest.bytes = a.bytes;
        fixture::add_filler(rest, kFillerSectors, 25);
        a.bytes = rest.bytes;
        std::uint64_t at = kSector;
        for (const Bytes& piece : pieces) {
            if (piece[0] == 0) {
                a.offsets.push_back(at);
                a.sizes.push_back(piece.size());
            }
            at += (piece.size() + kSector - 1) / kSector * kSector;
        }
        a.filler = at;
        return a;
    }();
    return a;
}

std::uint64_t entry_at(int i) {
    return archive().offsets[static_cast<std::size_t>(i)];
}

MemoryFault bad(std::uint64_t begin, std::uint64_t end, std::uint32_t failures = UINT32_MAX) {
    return {begin, end, failures, false, false};
}
MemoryFault bad_sector(std::uint64_t offset, std::uint32_t failures = UINT32_MAX) {
    return bad(offset, offset + kSector, failures);
}

// What the console shows, piece by piece.
std::string progress_of(int entry, unsigned number) {
    const unsigned unit = static_cast<unsigned>(archive().bytes.size() / 100);
    return end_to_end::progress(static_cast<unsigned>(entry_at(entry) / unit), number);
}
std::string unreadable(std::uint64_t first, std::uint64_t sectors) {
    char line[96];
    std::snprintf(line, sizeof line, "unreadable sectors![0x%08llX-0x%08llX]\n",
                  static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(first + sectors * kSector - 1));
    return line;
}
std::string lost(int entry, unsigned number) {
    char line[96];
    std::snprintf(line, sizeof line, "picture lost![TAWNA%03X.BMP, entry %03X at 0x%08llX]\n",
                  number, number, static_cast<unsigned long long>(entry_at(entry)));
    return line;
}
std::string damaged(std::uint64_t sectors, unsigned pictures) {
    return "damaged disc![memory/ROZURE.DEZ] unreadable sectors: " + std::to_string(sectors) +
           ", pictures lost: " + std::to_string(pictures) + "\n";
}
std::string all_progress() {
    std::string s;
    for (int i = 0; i < kEntries; ++i)
        s += progress_of(i, static_cast<unsigned>(i));
    return s;
}
std::uint64_t sectors_from(std::uint64_t offset) {
    return (archive().bytes.size() - offset) / kSector;
}

struct Case {
    const char* name;
    std::vector<MemoryFault> (*faults)();
    std::string (*console)();
    std::vector<int> pictures; // the entries whose pictures become files, in file-name order
    bool completes;
};

const Case kCases[] = {
    {"probe_of_second_entry",
     [] { return std::vector{bad_sector(entry_at(1))}; },
     [] {
         // Entry 1 is never seen, so the entries after it take its number.
         return progress_of(0, 0) + unreadable(entry_at(1), 1) + progress_of(2, 1) +
                progress_of(3, 2) + damaged(1, 0);
     },
     {0, 2, 3},
     false},
    {"payload_of_second_entry",
     [] { return std::vector{bad_sector(entry_at(1) + kSector)}; },
     [] {
         return progress_of(0, 0) + progress_of(1, 1) + lost(1, 1) + progress_of(2, 2) +
                progress_of(3, 3) + damaged(1, 1);
     },
     {0, -1, 2, 3},
     false},
    {"payload_too_large_for_window",
     [] { return std::vector{bad_sector(entry_at(2) + 40 * kSector)}; },
     [] {
         return progress_of(0, 0) + progress_of(1, 1) + progress_of(2, 2) + lost(2, 2) +
                progress_of(3, 3) + damaged(1, 1);
     },
     {0, 1, -1, 3},
     false},
    // Bytes the walk never needs cost nothing, though the read-ahead meets them.
    {"sectors_claimed_but_unused",
     [] { return std::vector{bad(entry_at(1) + 2 * kSector, entry_at(2))}; },
     [] { return all_progress(); },
     {0, 1, 2, 3},
     true},
    {"after_a_payload_in_its_sector",
     [] { return std::vector{bad(entry_at(3) + archive().sizes[3] + 10, entry_at(3) + kSector)}; },
     [] { return all_progress(); },
     {0, 1, 2, 3},
     true},
    {"hundred_sectors",
     [] {
         return std::vector{bad(archive().filler + 5 * kSector, archive().filler + 105 * kSector)};
     },
     [] {
         return all_progress() + unreadable(archive().filler + 5 * kSector, 100) + damaged(100, 0);
     },
     {0, 1, 2, 3},
     false},
    {"two_runs",
     [] {
         return std::vector{bad_sector(archive().filler), bad_sector(archive().filler + kSector),
                            bad_sector(archive().filler + 3 * kSector)};
     },
     [] {
         return all_progress() + unreadable(archive().filler, 2) +
                unreadable(archive().filler + 3 * kSector, 1) + damaged(3, 0);
     },
     {0, 1, 2, 3},
     false},
    {"second_half",
     [] { return std::vector{bad(entry_at(2) + 10 * kSector, UINT64_MAX)}; },
     [] {
         return progress_of(0, 0) + progress_of(1, 1) + progress_of(2, 2) + lost(2, 2) +
                unreadable(entry_at(3), sectors_from(entry_at(3))) +
                damaged(1 + sectors_from(entry_at(3)), 1);
     },
     {0, 1},
     false},
    {"every_read",
     [] { return std::vector{bad(0, UINT64_MAX)}; },
     [] { return unreadable(kSector, sectors_from(kSector)) + damaged(sectors_from(kSector), 0); },
     {},
     false},
    // Each sector is tried three times in all before it counts as unreadable.
    {"probe_fails_twice",
     [] { return std::vector{bad_sector(entry_at(1), 2)}; },
     [] { return all_progress(); },
     {0, 1, 2, 3},
     true},
    {"probe_fails_three_times",
     [] { return std::vector{bad_sector(entry_at(1), 3)}; },
     [] {
         return progress_of(0, 0) + unreadable(entry_at(1), 1) + progress_of(2, 1) +
                progress_of(3, 2) + damaged(1, 0);
     },
     {0, 2, 3},
     false},
    {"large_payload_fails_twice",
     [] { return std::vector{bad_sector(entry_at(2) + 40 * kSector, 2)}; },
     [] { return all_progress(); },
     {0, 1, 2, 3},
     true},
    {"payload_fails_three_times",
     [] { return std::vector{bad_sector(entry_at(1) + kSector, 3)}; },
     [] {
         return progress_of(0, 0) + progress_of(1, 1) + lost(1, 1) + progress_of(2, 2) +
                progress_of(3, 3) + damaged(1, 1);
     },
     {0, -1, 2, 3},
     false},
};

using Walked = testing_support::FolderWalk;

// Walks the archive in this process with its read-ahead window and the given faults, writing
// real files into `dir` through `workers` output workers (0: the walk writes them itself).
Walked walk(std::vector<MemoryFault> faults, unsigned workers, const std::string& dir) {
    testing_support::WalkOptions options;
    options.faults = std::move(faults);
    options.read_ahead = true;
    return testing_support::walk_into_folder(archive().bytes, dir, workers, options);
}

class ReadFailure : public testing::TestWithParam<Case> {};

TEST_P(ReadFailure, CostsOnlyTheEntryThatHoldsTheSector) {
    const Case& c = GetParam();
    const Archive& a = archive();
    std::vector<std::string> names;
    std::map<std::string, Bytes> expected;
    for (std::size_t n = 0; n < c.pictures.size(); ++n) {
        if (c.pictures[n] < 0) continue; // a lost picture: its number is used up
        char name[16];
        std::snprintf(name, sizeof name, "TAWNA%03X.BMP", static_cast<unsigned>(n));
        names.push_back(name);
        expected[name] = end_to_end::bmp_of(a.pictures[static_cast<std::size_t>(c.pictures[n])]);
    }
    for (unsigned workers : {0u, 3u}) {
        SCOPED_TRACE(workers);
        std::string dir = testing_support::fresh_dir(std::string(c.name) + std::to_string(workers));
        Walked w = walk(c.faults(), workers, dir);
        EXPECT_EQ(w.ok, c.completes);
        EXPECT_EQ(w.console, c.console());
        EXPECT_EQ(w.names, names); // nothing under a temporary name
        for (const std::string& name : names)
            EXPECT_TRUE(w.files[name] == expected[name]) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// A picture whose file cannot be made ends the run where it stands, before or after a lost
// one, and output workers print exactly what the walk alone prints.
TEST(ReadFailure, AFailedFileAndALostPictureComeOutInTheWalksOrder) {
    const struct {
        const char* taken; // a folder under this picture's name
        std::string (*console)(const std::string& dir);
    } cases[] = {
        {"TAWNA000.BMP",
         [](const std::string& dir) {
             return progress_of(0, 0) + "file create errror.[" + dir + "/TAWNA000.BMP]\n";
         }},
        {"TAWNA002.BMP",
         [](const std::string& dir) {
             return progress_of(0, 0) + progress_of(1, 1) + lost(1, 1) + progress_of(2, 2) +
                    "file create errror.[" + dir + "/TAWNA002.BMP]\n";
         }},
    };
    for (const auto& c : cases) {
        for (unsigned workers : {0u, 3u}) {
            SCOPED_TRACE(std::string(c.taken) + ", workers " + std::to_string(workers));
            std::string dir = testing_support::fresh_dir(std::string("taken") + c.taken[7] +
                                                         std::to_string(workers));
            ASSERT_TRUE(std::filesystem::create_directory(dir + "/" + c.taken));
            Walked w = walk({bad_sector(entry_at(1) + kSector)}, workers, dir);
            EXPECT_FALSE(w.ok);
            EXPECT_EQ(w.console, c.console(dir));
        }
    }
}

TEST(ReadFailure, ArchiveLaidOutAsTheCasesAssume) {
    const Archive& a = archive();
    ASSERT_EQ(a.offsets.size(), static_cast<std::size_t>(kEntries));
    EXPECT_GT(a.sizes[2], zidura::kReadWindowSize / 2 + 36); // around the read-ahead window
    EXPECT_GT(a.sizes[1], kSector);                          // a second sector of payload
    EXPECT_LE(a.sizes[1], 2 * kSector);
    EXPECT_EQ(a.offsets[2], a.offsets[1] + (2 + kExtraSectors) * kSector);
    EXPECT_LT(a.sizes[3] + 10, kSector);
    EXPECT_LT(sectors_from(kSector), 1024u); // every sector failing is still a damaged disc
}

} // namespace
