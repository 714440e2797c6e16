// A read that fails, as on a scratched disc, is not the end of the archive: the walk stops with
// the read error, and only a failure in bytes the walk needs counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_layout.h"
#include "support/end_to_end.h"
#include "support/fuzz_input.h"

namespace {

using archive_layout::Bytes;
using fixture::EntryKind;
using fixture::Picture;
using fixture::PictureKind;

struct Archive {
    Bytes bytes;
    std::vector<Picture> pictures;
    std::vector<std::uint64_t> offsets; // of each entry
    std::vector<std::size_t> sizes;     // of each entry, in bytes
};

// Three small entries around one whose payload is too large for the read-ahead window, so that
// both ways of reading a payload meet the failure.
const Archive& archive() {
    static const Archive a = [] {
        Archive a;
        a.pictures = {fixture::make_picture(PictureKind::Shapes, 37, 23, 21),
                      fixture::make_picture(PictureKind::Text, 40, 30, 22),
                      fixture::make_picture(PictureKind::Noise, 256, 256, 23),
                      fixture::make_picture(PictureKind::Gradient, 30, 20, 24)};
        std::vector<Bytes> entries;
        for (std::size_t i = 0; i < a.pictures.size(); ++i) {
            const Picture& p = a.pictures[i];
            Bytes tokens = i == 2 ? archive_layout::literal_tokens(p) : fixture::encode_tokens(p);
            entries.push_back(fixture::make_entry(
                EntryKind::Direct, static_cast<std::uint8_t>(0x51 + i),
                fixture::make_image_block(static_cast<std::int16_t>(p.width),
                                          static_cast<std::int16_t>(p.height), tokens)));
        }
        a.bytes = archive_layout::layout(entries);
        std::uint64_t at = 2048;
        for (const Bytes& e : entries) {
            a.offsets.push_back(at);
            a.sizes.push_back(e.size());
            at += (e.size() + 2047) / 2048 * 2048;
        }
        return a;
    }();
    return a;
}

struct FailureCase {
    const char* name;
    std::uint64_t (*fail_at)(); // the first unreadable byte
    int progress_lines;         // entries whose probe was read
    int pictures_written;       // the first ones, exact
    bool completes;
};

const char kReadError[] = "file read error![memory/ROZURE.DEZ]\n";

const FailureCase kCases[] = {
    {"first_probe", [] { return std::uint64_t{2048 + 10}; }, 0, 0, false},
    {"probe_of_second_entry", [] { return archive().offsets[1] + 20; }, 1, 1, false},
    {"payload_of_second_entry", [] { return archive().offsets[1] + (36 + archive().sizes[1]) / 2; },
     2, 1, false},
    {"payload_too_large_for_window", [] { return archive().offsets[2] + archive().sizes[2] / 2; },
     3, 2, false},
    // The window reads past the first entry into the failure, but the entry itself was read.
    {"window_after_first_entry", [] { return archive().offsets[0] + archive().sizes[0] + 10; }, 1,
     1, false},
    // The walk never needs the failing bytes: past the last entry, before the file's end.
    {"window_after_last_entry", [] { return archive().offsets[3] + archive().sizes[3] + 10; }, 4, 4,
     true},
    {"last_byte", [] { return std::uint64_t{archive().bytes.size() - 1}; }, 4, 4, true},
};

class ReadFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ReadFailure, StopsTheWalkOnlyWhenNeededBytesFail) {
    const FailureCase& c = GetParam();
    const Archive& a = archive();
    fuzz_input::Settings settings;
    settings.fail_at = c.fail_at();
    fuzz_input::Files files;

    testing::internal::CaptureStdout();
    bool ok = fuzz_input::walk(a.bytes.data(), a.bytes.size(), settings, files);
    std::string console = testing::internal::GetCapturedStdout();

    const unsigned unit = static_cast<unsigned>(a.bytes.size() / 100);
    std::string expected;
    for (int i = 0; i < c.progress_lines; ++i)
        expected += end_to_end::progress(static_cast<unsigned>(a.offsets[i] / unit),
                                         static_cast<unsigned>(i));
    if (!c.completes) expected += kReadError;
    EXPECT_EQ(ok, c.completes);
    EXPECT_EQ(console, expected);
    ASSERT_EQ(files.by_name.size(), static_cast<std::size_t>(c.pictures_written));
    for (int i = 0; i < c.pictures_written; ++i) {
        std::string name = "TAWNA00" + std::to_string(i) + ".BMP";
        EXPECT_TRUE(files.by_name[name] == end_to_end::bmp_of(a.pictures[i])) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadFailure, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(ReadFailure, ArchiveLaidOutAsTheCasesAssume) {
    const Archive& a = archive();
    // The large payload goes around the read-ahead window, the others through it.
    EXPECT_GT(a.sizes[2], zidura::kReadWindowSize / 2 + 36);
    EXPECT_LT(a.sizes[1], 2048u);
    EXPECT_GT(a.sizes[1], 40u); // a payload past the 36 bytes of the probe
    EXPECT_LT(a.sizes[3] + 10, 2048u);
}

} // namespace
