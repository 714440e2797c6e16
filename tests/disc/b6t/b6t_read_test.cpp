// BlindWrite's descriptors and the .b00 files beside them: their rows of the tables every image
// kind is read through, and the faults put into the descriptor.
// The tests these rows run are in tests/disc/disc_image_test.cpp.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/disc_image_cases.h"

namespace disc_image_cases {
namespace {

// In the test writer's .b6t: the data blocks after the 260 bytes of head and the 61 of the
// blocks it gives, the first block after the count and the folder's name of 20 bytes.
constexpr std::size_t kB6tBlocks = 260 + 61;
constexpr std::size_t kB6tFirstBlock = kB6tBlocks + 8 + 20;

// Where the first track's entry lies: after the session's 16 bytes and three lead-in points.
std::size_t b6t_track1(const std::vector<std::uint8_t>& b) {
    std::size_t session = b[252] | b[253] << 8;
    return b.size() - 20 - session + 16 + 3 * 72;
}

INSTANTIATE_TEST_SUITE_P(Images, ImageMatchesFolder,
                         ::testing::Values(ImageCase{"blindwrite_b6t_2448",
                                                     IsoNames::Plain,
                                                     NameStyle::Upper,
                                                     Kind::B6t,
                                                     {DataMode::Mode2Form1, 0, 0},
                                                     {1},
                                                     'A'},
                                           ImageCase{"blindwrite_named_by_b00_audio_tracks",
                                                     IsoNames::Joliet,
                                                     NameStyle::Lower,
                                                     Kind::B6tAudioByData,
                                                     {},
                                                     {3},
                                                     'C'}),
                         case_name<ImageCase>);

INSTANTIATE_TEST_SUITE_P(Images, ListMatchesFolder,
                         ::testing::Values(ListCase{"blindwrite_b00", Kind::B6tAudioByData}),
                         case_name<ListCase>);

INSTANTIATE_TEST_SUITE_P(Images, ImageFailure,
                         ::testing::Values(FailureCase{
                             "blindwrite_second_data_file_missing", Broken::B6tWithoutData, false,
                             "image file missing![%s]\n", false, "disc.b01"}),
                         case_name<FailureCase>);

const BrokenDescriptor kBrokenDescriptors[] = {
    {"b6t_pma_past_the_end", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { b[96] = b[97] = 0xFF; }},
    {"b6t_block_count_beyond_any_disc", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, kB6tBlocks, 0xFFFFFFFFu); }},
    {"b6t_name_past_the_end", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, kB6tFirstBlock + 48, 0x7FFFFFFFu); }},
    {"b6t_block_without_sectors", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, kB6tFirstBlock + 44, 0); }},
    {"b6t_unknown_sector_size", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, kB6tFirstBlock + 4, 1000 * 2000); }},
    {"b6t_track_in_no_block", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, b6t_track1(b) + 42, 0x40000000u); }},
    {"b6t_unknown_track_type", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { b[b6t_track1(b)] = 9; }},
    {"b6t_pregap_longer_than_the_track", Binary::B6t,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, b6t_track1(b) + 22, 0x7FFFFFFFu); }},
};

INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorRefused, ::testing::ValuesIn(kBrokenDescriptors),
                         case_name<BrokenDescriptor>);

} // namespace
} // namespace disc_image_cases
