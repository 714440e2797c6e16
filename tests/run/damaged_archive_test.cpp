// Damaged and hostile archives, each built here, walked by the real program: none may hang,
// crash or step outside its buffers, the good pictures around the damage come out exactly, and
// the run completes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fixture/fixture.h"
#include "support/archive_layout.h"
#include "support/end_to_end.h"
#include "support/run_program.h"

namespace {

using archive_layout::Bytes;
using archive_layout::flat;
using archive_layout::flat_tokens;
using archive_layout::layout;
using archive_layout::literal_tokens;
using fixture::EntryKind;
using fixture::Picture;
using fixture::PictureKind;

struct Built {
    Bytes archive;
    std::vector<std::pair<std::string, Picture>> files; // every file the run must leave
};

// The good pictures before and after the damage.
const Picture& picture_before() {
    static const Picture p = fixture::make_picture(PictureKind::Shapes, 37, 23, 11);
    return p;
}
const Picture& picture_after() {
    static const Picture p = fixture::make_picture(PictureKind::Text, 40, 30, 12);
    return p;
}
// A good picture of 600 pixels, the raw material of most damaged entries.
const Picture& picture_damaged() {
    static const Picture p = fixture::make_picture(PictureKind::Gradient, 30, 20, 13);
    return p;
}

Bytes entry_of(const Picture& picture, EntryKind kind = EntryKind::Direct,
               fixture::EntryOptions options = {}) {
    return fixture::make_picture_entry(picture, kind, 0x3C, options);
}

Bytes entry_of_block(std::int16_t width, std::int16_t height, const Bytes& tokens,
                     EntryKind kind = EntryKind::Direct, fixture::EntryOptions options = {}) {
    return fixture::make_entry(kind, 0x3C, fixture::make_image_block(width, height, tokens),
                               options);
}

// The good picture, the damaged entry, the good picture: entries 0, 1 and 2.
Built around(const Bytes& damaged) {
    return {layout({entry_of(picture_before()), damaged, entry_of(picture_after())}),
            {{"TAWNA000.BMP", picture_before()}, {"TAWNA002.BMP", picture_after()}}};
}

Built around_written(const Bytes& damaged, const Picture& decoded) {
    Built built = around(damaged);
    built.files.insert(built.files.begin() + 1, {"TAWNA001.BMP", decoded});
    return built;
}

Bytes with(Bytes tokens, std::initializer_list<std::uint8_t> more) {
    tokens.insert(tokens.end(), more);
    return tokens;
}

Bytes first_bytes(const Bytes& bytes, std::size_t n) {
    return {bytes.begin(), bytes.begin() + n};
}

// ---- The damage --------------------------------------------------------------------------

Built zero_sector_count() {
    return around_written(entry_of(picture_damaged(), EntryKind::Direct, {.sectors = 0}),
                          picture_damaged());
}
Built sector_count_past_the_end() {
    // The walk jumps from the damaged entry past the end: the picture after it is never seen.
    Built built = around_written(entry_of(picture_damaged(), EntryKind::Direct, {.sectors = 255}),
                                 picture_damaged());
    built.files.pop_back();
    return built;
}
Built length_one_past_record_buffer() {
    return around(entry_of(picture_damaged(), EntryKind::Direct, {.length = 0x21000 - 31}));
}
Built length_of_24_bits() {
    return around(entry_of(picture_damaged(), EntryKind::Direct, {.length = 0xFFFFFF}));
}
Built length_zero() {
    return around(entry_of(picture_damaged(), EntryKind::Direct, {.length = 0}));
}
Built length_short_of_block_header() {
    return around(entry_of(picture_damaged(), EntryKind::Direct, {.length = 7}));
}
Built length_of_block_header_only() {
    return around(entry_of(picture_damaged(), EntryKind::Direct, {.length = 8}));
}
Built prefixed_length_short_of_block_header() {
    return around(entry_of(picture_damaged(), EntryKind::Prefixed, {.length = 19}));
}
Built width_zero() {
    return around(entry_of_block(0, 20, fixture::encode_tokens(picture_damaged())));
}
Built height_zero() {
    return around(entry_of_block(30, 0, fixture::encode_tokens(picture_damaged())));
}
Built width_negative() {
    return around(
        entry_of_block(-30, 20, fixture::encode_tokens(picture_damaged()), EntryKind::Prefixed));
}
Built direct_width_negative() {
    // A width high byte of 0xFF fails the direct kind test: not an entry, no number used.
    Built built = around(entry_of_block(-30, 20, fixture::encode_tokens(picture_damaged())));
    built.files.back().first = "TAWNA001.BMP";
    return built;
}
Built height_negative() {
    return around(entry_of_block(30, -480, fixture::encode_tokens(picture_damaged())));
}
Built one_row_past_image_buffer() {
    return around(entry_of_block(640, 481, flat_tokens(640 * 481, 0x1234)));
}
Built largest_sizes() {
    return around(entry_of_block(32767, 32767, fixture::encode_tokens(picture_damaged()),
                                 EntryKind::Prefixed));
}
Built whole_image_buffer() {
    // 640 x 480, the last run of 127 pixels starting 113 pixels before the buffer's end.
    return around_written(entry_of_block(640, 480, flat_tokens(640 * 480 + 14, 0x2345)),
                          flat(640, 480, 0x2345));
}
// The widest and the tallest pictures a signed 16-bit size allows inside the image buffer.
Built widest_picture() {
    return around_written(
        entry_of_block(32767, 9, flat_tokens(32767 * 9, 0x0C63), EntryKind::Prefixed),
        flat(32767, 9, 0x0C63));
}
Built tallest_picture() {
    return around_written(entry_of_block(9, 32767, flat_tokens(9 * 32767, 0x3DEF)),
                          flat(9, 32767, 0x3DEF));
}
Built copy_from_row_above_first_row() {
    return around(entry_of_block(30, 20, {5, 0x0F}));
}
Built copy_from_left_of_first_pixel() {
    return around(entry_of_block(30, 20, {5, 0xF0}));
}
Built copy_from_fifteen_rows_up_in_row_one() {
    return around(entry_of_block(30, 20, with(literal_tokens(flat(40, 1, 0x0421)), {5, 0x01})));
}
Built copy_from_past_image_buffer() {
    // At pixel 307,195 a run from 7 pixels ahead would read pixels 307,202 on.
    return around(entry_of_block(640, 480, with(flat_tokens(307195, 0x0777), {5, 0x70})));
}
Built copy_reaching_past_image_buffer() {
    return around(entry_of_block(640, 480, with(flat_tokens(307190, 0x0777), {10, 0x70})));
}
Built odd_token_stream() {
    // The last token is cut after its first byte. Its second byte is the record buffer's byte at
    // the end of the payload, which this entry did not fill: as the first entry of the run, it
    // finds the buffer as it was allocated, all zeros.
    Picture picture = picture_damaged();
    picture.pixels.back() = 0x7ABC; // a colour found nowhere else: the last token is a literal
    std::int64_t length = static_cast<std::int64_t>(entry_of(picture).size()) - 32 - 1;
    Picture decoded = picture;
    decoded.pixels.back() = 0x7A00;
    return {layout({entry_of(picture, EntryKind::Direct, {.length = length}),
                    entry_of(picture_after())}),
            {{"TAWNA000.BMP", decoded}, {"TAWNA001.BMP", picture_after()}}};
}
Built entry_filling_record_buffer() {
    // 532 x 127 literals: the payload ends exactly at the end of the record buffer.
    Picture picture = fixture::make_picture(PictureKind::Noise, 532, 127, 14);
    Bytes entry = entry_of_block(532, 127, literal_tokens(picture));
    EXPECT_EQ(entry.size(), 0x21000u);
    return around_written(entry, picture);
}
// Archives that end inside an entry, built by cutting the layout rather than by padding.
Built ending_after(std::size_t entry_bytes) {
    Bytes archive = layout({entry_of(picture_before())});
    Bytes damaged = first_bytes(entry_of(picture_damaged()), entry_bytes);
    archive.insert(archive.end(), damaged.begin(), damaged.end());
    return {archive, {{"TAWNA000.BMP", picture_before()}}};
}
Built ending_after_header() {
    return ending_after(32);
}
Built ending_after_probe() {
    return ending_after(36);
}
Built ending_after_block_header() {
    return ending_after(40);
}

Built sized(std::size_t size) {
    Bytes archive = layout({});
    archive.resize(size, 0);
    return {archive, {}};
}
Built empty_archive() {
    return {{}, {}};
}
Built one_sector() {
    return sized(2048);
}
Built one_byte_short_of_a_probe() {
    return sized(2048 + 35);
}
Built one_zero_probe() {
    return {Bytes(2084, 0), {}};
}

struct DamageCase {
    const char* name;
    Built (*build)();
    const char* console;
};

// The standard layout has four sectors (8,192 bytes, 81 to the percent): entries at 2,048,
// 4,096 and 6,144.
constexpr const char kThreeEntries[] = " 25%(  0)\r 50%(  1)\r 75%(  2)\rcompleted!\n";
// A damaged entry of three sectors: 12,288 bytes, 122 to the percent; entries at 2,048, 4,096
// and 10,240.
constexpr const char kThreeEntriesLong[] = " 16%(  0)\r 33%(  1)\r 83%(  2)\rcompleted!\n";

const DamageCase kCases[] = {
    {"zero_sector_count", zero_sector_count, kThreeEntries},
    {"sector_count_past_the_end", sector_count_past_the_end, " 25%(  0)\r 50%(  1)\rcompleted!\n"},
    {"length_one_past_record_buffer", length_one_past_record_buffer, kThreeEntries},
    {"length_of_24_bits", length_of_24_bits, kThreeEntries},
    {"length_zero", length_zero, kThreeEntries},
    {"length_short_of_block_header", length_short_of_block_header, kThreeEntries},
    {"length_of_block_header_only", length_of_block_header_only, kThreeEntries},
    {"prefixed_length_short_of_block_header", prefixed_length_short_of_block_header, kThreeEntries},
    {"width_zero", width_zero, kThreeEntries},
    {"height_zero", height_zero, kThreeEntries},
    {"width_negative", width_negative, kThreeEntries},
    {"direct_width_negative", direct_width_negative,
     " 25%(  0)\r 50%(  1)\r 75%(  1)\rcompleted!\n"},
    {"height_negative", height_negative, kThreeEntries},
    {"one_row_past_image_buffer", one_row_past_image_buffer, kThreeEntriesLong},
    {"largest_sizes", largest_sizes, kThreeEntries},
    {"whole_image_buffer", whole_image_buffer, kThreeEntriesLong},
    {"widest_picture", widest_picture, kThreeEntriesLong},
    {"tallest_picture", tallest_picture, kThreeEntriesLong},
    {"copy_from_row_above_first_row", copy_from_row_above_first_row, kThreeEntries},
    {"copy_from_left_of_first_pixel", copy_from_left_of_first_pixel, kThreeEntries},
    {"copy_from_fifteen_rows_up_in_row_one", copy_from_fifteen_rows_up_in_row_one, kThreeEntries},
    {"copy_from_past_image_buffer", copy_from_past_image_buffer, kThreeEntriesLong},
    {"copy_reaching_past_image_buffer", copy_reaching_past_image_buffer, kThreeEntriesLong},
    // Three sectors, 61 bytes to the percent.
    {"odd_token_stream", odd_token_stream, " 33%(  0)\r 67%(  1)\rcompleted!\n"},
    // 69 sectors, 1,413 bytes to the percent: entries at 2,048, 4,096 and 139,264.
    {"entry_filling_record_buffer", entry_filling_record_buffer,
     "  1%(  0)\r  2%(  1)\r 98%(  2)\rcompleted!\n"},
    // 4,096 + 32, 4,096 + 36 and 4,096 + 40 bytes: 41 to the percent.
    {"ending_after_header", ending_after_header, " 49%(  0)\rcompleted!\n"},
    // Cut inside the payload: told in place of completed!, with the bytes the payload lacks.
    {"ending_after_probe", ending_after_probe,
     " 49%(  0)\r 99%(  1)\rarchive cut short![ARCHIVE] TAWNA001.BMP, entry 001 at 0x00001000 "
     "lacks 132 bytes\n"},
    {"ending_after_block_header", ending_after_block_header,
     " 49%(  0)\r 99%(  1)\rarchive cut short![ARCHIVE] TAWNA001.BMP, entry 001 at 0x00001000 "
     "lacks 128 bytes\n"},
    {"empty_archive", empty_archive, "completed!\n"},
    {"one_sector", one_sector, "completed!\n"},
    {"one_byte_short_of_a_probe", one_byte_short_of_a_probe, "completed!\n"},
    // 2,084 bytes, 20 to the percent.
    {"one_zero_probe", one_zero_probe, "102%(  0)\rcompleted!\n"},
};

class DamagedArchive : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedArchive, KeepsTheGoodPicturesAndCompletes) {
    const DamageCase& c = GetParam();
    Built built = c.build();
    std::string root = end_to_end::fresh_folder(std::string("damaged_") + c.name);
    ASSERT_TRUE(fixture::write_disc_marker(root + "/disc", 1));
    testing_support::write_file(fixture::archive_path(root + "/disc"), built.archive);
    std::string out = root + "/out";
    std::filesystem::create_directories(out);

    end_to_end::Outcome outcome = end_to_end::run(out, {root + "/disc"});

    ASSERT_FALSE(outcome.hung);
    // An archive cut short fails as a damaged disc does; every other damage completes.
    const std::string console = c.console;
    EXPECT_EQ(outcome.status, console.ends_with("completed!\n") ? 0 : 1);
    const std::string archive = fixture::archive_path(root + "/disc");
    std::string shown = outcome.console;
    if (const std::size_t at = shown.find(archive); at != std::string::npos)
        shown.replace(at, archive.size(), "ARCHIVE");
    EXPECT_EQ(shown, console);
    std::vector<std::string> names;
    for (const auto& file : built.files)
        names.push_back(file.first);
    ASSERT_EQ(end_to_end::list_folder(out), names);
    for (const auto& [name, picture] : built.files)
        EXPECT_TRUE(testing_support::read_file(out + "/" + name) == end_to_end::bmp_of(picture))
            << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedArchive, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                             return std::string(info.param.name);
                         });

// An archive cut at many points inside an entry of several sectors: the picture before the cut
// is exact, the cut one is decoded from the bytes that exist, and the run ends by telling the
// cut, with status 1, once the entry's header says how long it should have been.
TEST(TruncatedArchive, EveryCutKeepsThePictureBeforeIt) {
    // One literal token a pixel, so the bytes before a cut say how many pixels it decodes to.
    const Picture cut_picture = fixture::make_picture(PictureKind::Noise, 80, 60, 15);
    Bytes cut_entry = entry_of_block(80, 60, literal_tokens(cut_picture));
    Bytes whole = layout({entry_of(picture_before()), cut_entry});
    const std::size_t at = 2 * 2048; // where the cut entry starts
    // Header and probe; block header; 511 pixels, 511 and a half token (its second byte not
    // there), 512; sector boundaries; the last bytes.
    const std::size_t cuts[] = {1,
                                31,
                                35,
                                36,
                                37,
                                39,
                                40,
                                41,
                                42,
                                100,
                                1062,
                                1063,
                                1064,
                                2047,
                                2048,
                                2084,
                                cut_entry.size() / 2,
                                cut_entry.size() - 1};
    const std::vector<std::uint8_t> before = end_to_end::bmp_of(picture_before());
    const std::size_t cut_file_size = end_to_end::bmp_of(cut_picture).size();

    std::string root = end_to_end::fresh_folder("truncated");
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("cut " + std::to_string(cut) + " bytes into the entry");
        Bytes archive(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(at + cut));
        std::string disc = root + "/disc" + std::to_string(cut);
        std::string out = root + "/out" + std::to_string(cut);
        ASSERT_TRUE(fixture::write_disc_folder(disc, 1, archive));
        std::filesystem::create_directories(out);

        end_to_end::Outcome outcome = end_to_end::run(out, {disc});

        const unsigned unit = static_cast<unsigned>(archive.size() / 100);
        std::string console = end_to_end::progress(2048 / unit, 0);
        if (cut >= 36) console += end_to_end::progress(at / unit, 1);
        // A cut before the end of the probe leaves no entry to be told: the walk ends before it.
        if (cut >= 36)
            console += "archive cut short![" + fixture::archive_path(disc) +
                       "] TAWNA001.BMP, entry 001 at 0x00001000 lacks " +
                       std::to_string(cut_entry.size() - cut) + " bytes\n";
        else
            console += "completed!\n";
        ASSERT_FALSE(outcome.hung);
        EXPECT_EQ(outcome.status, cut >= 36 ? 1 : 0);
        EXPECT_EQ(outcome.console, console);
        const bool cut_written = cut >= 40 && (cut - 40 + 1) / 2 >= 512;
        std::vector<std::string> names = {"TAWNA000.BMP"};
        if (cut_written) names.push_back("TAWNA001.BMP");
        ASSERT_EQ(end_to_end::list_folder(out), names);
        EXPECT_TRUE(testing_support::read_file(out + "/TAWNA000.BMP") == before);
        if (cut_written) {
            EXPECT_EQ(testing_support::read_file(out + "/TAWNA001.BMP").size(), cut_file_size);
        }
    }
}

} // namespace
