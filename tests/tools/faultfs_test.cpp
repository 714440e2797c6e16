// faultfs, the file system the damaged-disc tests read through: its failed ranges, its count of
// the drive's seeks, and zidura on a disc served through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixture/fixture.h"
#include "support/end_to_end.h"
#include "support/fault_mount.h"
#include "support/run_program.h"

namespace {

using fault_mount::FailedRange;
using fault_mount::FaultMount;

// 16 KiB whose byte i is i * 7 + i / 256.
std::vector<std::uint8_t> data_bytes() {
    std::vector<std::uint8_t> bytes(16384);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return bytes;
}

// A new folder holding DATA, of data_bytes(), and the three bytes OTHER.
std::string data_folder() {
    std::string folder = testing_support::fresh_dir(".data");
    testing_support::write_file(folder + "/DATA", data_bytes());
    testing_support::write_file(folder + "/OTHER", {1, 2, 3});
    return folder;
}

struct Read {
    std::uint64_t offset;
    std::size_t length;
    int error; // 0: the bytes arrive
};

// Reads in order through the mount: each read is one request of faultfs.
void expect_reads(const std::string& path, const std::vector<Read>& reads) {
    const std::vector<std::uint8_t> whole = data_bytes();
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << path;
    for (const Read& r : reads) {
        std::vector<std::uint8_t> got(r.length);
        errno = 0;
        ssize_t n = pread(fd, got.data(), r.length, static_cast<off_t>(r.offset));
        if (r.error != 0) {
            EXPECT_EQ(n, -1) << "read at " << r.offset;
            EXPECT_EQ(errno, r.error) << "read at " << r.offset;
        } else {
            ASSERT_EQ(n, static_cast<ssize_t>(r.length)) << "read at " << r.offset;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + r.offset))
                << "read at " << r.offset;
        }
    }
    close(fd);
}

// A read overlapping a failed range by one byte fails whole; one that only touches its end, or
// stops right before its start, gets its bytes.
TEST(Faultfs, ReadsOverlappingAFailedRangeFailWhole) {
    FAULT_MOUNT_OR_SKIP(mount, data_folder(), {.failed = {{"DATA", 0x1000, 0x1800}}});
    const std::vector<Read> reads = {
        {0x0800, 0x800, 0},    // ends right before the range
        {0x0F00, 0x200, EIO},  // over its start
        {0x1200, 0x10, EIO},   // inside it
        {0x17FF, 1, EIO},      // its last byte
        {0x1800, 0x800, 0},    // starts at its end, which is not in it
        {0x0000, 0x4000, EIO}, // the whole file
        {0x0C00, 0x200, 0},    // again bytes read before: 0x200 bytes twice, a read backwards
    };
    expect_reads(mount.path() + "/DATA", reads);
    ASSERT_TRUE(mount.unmount());
    const fault_mount::FileStats data = mount.stats("DATA");
    EXPECT_EQ(data.reads, reads.size());
    EXPECT_EQ(data.failed, 4u);
    EXPECT_EQ(data.bytes, 0x800u + 0x800u + 0x200u);
    EXPECT_EQ(data.twice, 0x200u);
    EXPECT_EQ(data.backwards, 3u);
}

// A failed file fails with the error asked for; the other files read as ever.
TEST(Faultfs, FailedFileGivesTheErrorAskedFor) {
    struct Case {
        const char* fail_errno;
        int error;
    };
    for (const Case c : {Case{"", EIO}, Case{"ENOMEDIUM", ENOMEDIUM}, Case{"ENXIO", ENXIO}}) {
        SCOPED_TRACE(c.fail_errno);
        FAULT_MOUNT_OR_SKIP(mount, data_folder(),
                            {.failed_files = {"DATA"}, .fail_errno = c.fail_errno});
        expect_reads(mount.path() + "/DATA", {{0, 1, c.error}, {0x3FFF, 1, c.error}});
        EXPECT_EQ(testing_support::read_file(mount.path() + "/OTHER"),
                  (std::vector<std::uint8_t>{1, 2, 3}));
    }
}

// The simulated drive counts a seek for every read that does not continue the one before,
// except a short forward gap, which it reads through; the first read finds the head elsewhere.
TEST(Faultfs, CountsTheSeeksOfADrive) {
    FAULT_MOUNT_OR_SKIP(mount, data_folder(), {.more = {"--gap", "4"}});
    const std::vector<Read> reads = {
        {0x0000, 0x400, 0}, // seek: the first read
        {0x0400, 0x400, 0}, // continues
        {0x1800, 0x400, 0}, // forward by 4 KiB: read through
        {0x3000, 0x400, 0}, // forward by 4 KiB + 1 KiB: seek
        {0x0000, 0x400, 0}, // backwards: seek
        {0x0200, 0x200, 0}, // backwards within the last read: seek
    };
    expect_reads(mount.path() + "/DATA", reads);
    ASSERT_TRUE(mount.unmount());
    EXPECT_EQ(mount.stats("DATA").reads, reads.size());
    EXPECT_EQ(mount.stats("DATA").seeks, 4u);
    EXPECT_EQ(mount.stats("DATA").backwards, 2u);
    EXPECT_EQ(mount.stats("DATA").twice, 0x600u);
}

// The sample disc, with the offset of each of its entries.
struct SampleDisc {
    std::string folder;
    std::vector<std::uint64_t> entries;
};

SampleDisc sample_disc() {
    SampleDisc disc;
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    for (const fixture::DiscStep& step : fixture::plan_sample_disc(1).steps) {
        if (step.what == fixture::StepKind::Entry)
            disc.entries.push_back((fixture::archive_size(builder) + 2047) / 2048 * 2048);
        EXPECT_TRUE(fixture::add_step(builder, step));
    }
    disc.folder = testing_support::fresh_dir(".disc");
    EXPECT_TRUE(fixture::write_disc_folder(disc.folder, 1, builder.bytes));
    return disc;
}

class ThroughFaultfs : public testing::TestWithParam<const char*> {};

// A disc read through faultfs, with nothing failing, gives what the folder itself gives.
TEST_P(ThroughFaultfs, ConvertsAsThePlainFolder) {
    const SampleDisc disc = sample_disc();
    FAULT_MOUNT_OR_SKIP(mount, disc.folder);
    const std::string plain = testing_support::fresh_dir(".plain");
    const std::string served = testing_support::fresh_dir(".served");
    const end_to_end::Outcome expected = end_to_end::run(plain, {"-f", GetParam(), disc.folder});
    const end_to_end::Outcome got = end_to_end::run(served, {"-f", GetParam(), mount.path()});
    EXPECT_EQ(expected.status, 0);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.console, expected.console);
    const std::vector<std::string> names = end_to_end::list_folder(plain);
    ASSERT_EQ(end_to_end::list_folder(served), names);
    EXPECT_GT(names.size(), 4u);
    for (const std::string& name : names)
        EXPECT_TRUE(testing_support::read_file(served + "/" + name) ==
                    testing_support::read_file(plain + "/" + name))
            << name;
    ASSERT_TRUE(mount.unmount());
    // Everything after the banner sector, which the walk never looks at.
    EXPECT_GE(mount.stats("ROZURE.DEZ").bytes,
              testing_support::read_file(fixture::archive_path(disc.folder)).size() - 2048);
    EXPECT_EQ(mount.stats("ROZURE.DEZ").failed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ThroughFaultfs, testing::Values("bmp", "pic"));

// What a run through a damaged mount leaves: its status, its console and no temporary file.
struct DamagedRun {
    end_to_end::Outcome outcome;
    std::vector<std::string> names;
};

DamagedRun run_damaged(const FaultMount& mount) {
    const std::string output = testing_support::fresh_dir(".output");
    DamagedRun run{end_to_end::run(output, {mount.path()}), end_to_end::list_folder(output)};
    for (const std::string& name : run.names)
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    return run;
}

bool has_name(const DamagedRun& run, const std::string& name) {
    return std::find(run.names.begin(), run.names.end(), name) != run.names.end();
}

// The closing line, after the last progress line (which ends in a carriage return) or message.
std::string last_line(const std::string& console) {
    std::size_t from = console.find_last_of("\r\n", console.size() >= 2 ? console.size() - 2 : 0);
    return console.substr(from == std::string::npos ? 0 : from + 1);
}

// Unreadable bytes from the kernel (EIO) cost the entries that hold them: the walk goes on to
// the archive's end, the pictures around the damage come out, and the run ends with the
// damaged-disc line. Through the kernel a failure takes its whole 4 KiB page with it.
TEST(ThroughFaultfs, UnreadableSectorsCostOnlyTheirEntries) {
    const SampleDisc disc = sample_disc();
    ASSERT_GE(disc.entries.size(), 3u);
    const struct {
        const char* name;
        std::uint64_t start, end;
    } cases[] = {
        {"the probe of the second entry", disc.entries[1], disc.entries[1] + 1},
        {"a run of a hundred sectors", disc.entries[1], disc.entries[1] + 100 * 2048},
        {"the second half", disc.entries[disc.entries.size() / 2], UINT64_MAX / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FAULT_MOUNT_OR_SKIP(mount, disc.folder, {.failed = {{"ROZURE.DEZ", c.start, c.end}}});
        const DamagedRun run = run_damaged(mount);
        EXPECT_EQ(run.outcome.status, 1);
        const std::string closing =
            "damaged disc![" + mount.path() + "/ROZURE.DEZ] unreadable sectors: ";
        EXPECT_EQ(last_line(run.outcome.console).compare(0, closing.size(), closing), 0)
            << run.outcome.console;
        EXPECT_NE(run.outcome.console.find("unreadable sectors!["), std::string::npos);
        EXPECT_EQ(run.outcome.console.find("completed!"), std::string::npos);
        EXPECT_TRUE(has_name(run, "TAWNA000.BMP")); // the picture before the damage
        ASSERT_TRUE(mount.unmount());
        EXPECT_GE(mount.stats("ROZURE.DEZ").failed, 3u); // tried three times
    }
}

// A bad byte inside an entry's payload, past the page of its header: no file for that entry, and
// the pictures after it keep their names.
TEST(ThroughFaultfs, UnreadablePayloadLosesThatPictureOnly) {
    const SampleDisc disc = sample_disc();
    const std::vector<std::uint8_t> archive =
        testing_support::read_file(fixture::archive_path(disc.folder));
    // An entry whose payload reaches two pages past the page of its header.
    std::size_t lost_entry = disc.entries.size();
    std::uint64_t bad = 0;
    for (std::size_t i = 0; i + 1 < disc.entries.size() && lost_entry == disc.entries.size(); ++i) {
        const std::uint64_t at = disc.entries[i];
        const std::uint64_t end = at + 32 +
                                  (std::uint64_t{archive[at + 5]} << 16 |
                                   std::uint64_t{archive[at + 6]} << 8 | archive[at + 7]);
        bad = (at / 4096 + 2) * 4096;
        if (end > bad + 1) lost_entry = i;
    }
    ASSERT_LT(lost_entry + 1, disc.entries.size()) << "no entry of three pages on the sample disc";
    FAULT_MOUNT_OR_SKIP(mount, disc.folder, {.failed = {{"ROZURE.DEZ", bad, bad + 1}}});
    const DamagedRun run = run_damaged(mount);
    char lost[96];
    std::snprintf(lost, sizeof lost, "picture lost![TAWNA%03zX.BMP, entry %03zX at 0x%08llX]\n",
                  lost_entry, lost_entry,
                  static_cast<unsigned long long>(disc.entries[lost_entry]));
    EXPECT_EQ(run.outcome.status, 1);
    EXPECT_NE(run.outcome.console.find(lost), std::string::npos) << run.outcome.console;
    EXPECT_EQ(last_line(run.outcome.console), "damaged disc![" + mount.path() +
                                                  "/ROZURE.DEZ] unreadable sectors: 1, pictures "
                                                  "lost: 1\n");
    char name[32];
    std::snprintf(name, sizeof name, "TAWNA%03zX.BMP", lost_entry);
    EXPECT_FALSE(has_name(run, name));
    ASSERT_TRUE(mount.unmount());
}

// A disc that has gone (no medium, no device) ends the run at once with the read error.
TEST(ThroughFaultfs, AGoneDiscEndsTheRunWithTheReadError) {
    const SampleDisc disc = sample_disc();
    for (const char* error : {"ENOMEDIUM", "ENXIO", "ENODEV"}) {
        SCOPED_TRACE(error);
        FAULT_MOUNT_OR_SKIP(
            mount, disc.folder,
            {.failed = {{"ROZURE.DEZ", disc.entries[1], UINT64_MAX / 2}}, .fail_errno = error});
        const DamagedRun run = run_damaged(mount);
        EXPECT_EQ(run.outcome.status, 1);
        EXPECT_EQ(last_line(run.outcome.console),
                  "file read error![" + mount.path() + "/ROZURE.DEZ]\n");
        EXPECT_EQ(run.outcome.console.find("unreadable sectors!"), std::string::npos);
        EXPECT_TRUE(has_name(run, "TAWNA000.BMP"));
        ASSERT_TRUE(mount.unmount());
        EXPECT_GE(mount.stats("ROZURE.DEZ").failed, 1u);
    }
}

} // namespace
