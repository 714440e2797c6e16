// DiscJuggler images of every version the reader knows: their rows of the tables every image
// kind is read through, and the faults put into their descriptor.
// The tests these rows run are in tests/disc/disc_image_test.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/disc_image_cases.h"

namespace disc_image_cases {
namespace {

// Where the first track block's start mark lies in a DiscJuggler image.
std::size_t first_track_mark(const std::vector<std::uint8_t>& cdi) {
    const std::uint8_t mark[10] = {0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    auto found =
        std::search(cdi.begin() + static_cast<long>(cdi.size() - 4096), cdi.end(), mark, mark + 10);
    return static_cast<std::size_t>(found - cdi.begin());
}

// Offsets in a track block from its start mark, as the test writer lays it out: the mode after
// the marks, settings, the 12-byte name and the fields before it; the sector size further on.
constexpr std::size_t kModeAfterMark = 20 + 4 + 13 + 19 + 4 + 2 + 4 + 4 + 6;
constexpr std::size_t kSizeAfterMark = kModeAfterMark + 4 + 12 + 4 + 4 + 16;

INSTANTIATE_TEST_SUITE_P(
    Images, ImageMatchesFolder,
    ::testing::Values(
        ImageCase{
            "discjuggler_2_blocks", IsoNames::Plain, NameStyle::Upper, Kind::CdiV2, {}, {1}, 'A'},
        ImageCase{"discjuggler_3_raw_audio_track",
                  IsoNames::Joliet,
                  NameStyle::Lower,
                  Kind::CdiV3Raw,
                  {DataMode::Mode2Form1, 0, 0},
                  {2},
                  'B'},
        ImageCase{"discjuggler_3_00_780",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CdiV3Build780,
                  {},
                  {3},
                  'C'},
        ImageCase{"discjuggler_3_5_raw_audio_tracks",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CdiV35Raw,
                  {},
                  {4},
                  'D'},
        ImageCase{"discjuggler_4_raw",
                  IsoNames::Joliet,
                  NameStyle::Lower,
                  Kind::CdiV4,
                  {DataMode::Mode2Form1, 0, 0},
                  {4},
                  'D'}),
    case_name<ImageCase>);

INSTANTIATE_TEST_SUITE_P(Images, ListMatchesFolder,
                         ::testing::Values(ListCase{"discjuggler_3_5", Kind::CdiV35Raw},
                                           ListCase{"discjuggler_2", Kind::CdiV2}),
                         case_name<ListCase>);

const BrokenDescriptor kBrokenDescriptors[] = {
    {"cdi_descriptor_before_the_start", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, b.size() - 4, 0xFFFFFF00u); }},
    {"cdi_descriptor_past_the_end", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) {
         put_le32_at(b, b.size() - 8, 0x80000005u); // counted from the start: past the end
         put_le32_at(b, b.size() - 4, 0xFFFFFFF0u);
     }},
    {"cdi_unknown_version", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) { put_le32_at(b, b.size() - 8, 0x80000007u); }},
    {"cdi_track_count_beyond_the_descriptor", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) {
         std::size_t start = b.size() - (b[b.size() - 4] | b[b.size() - 3] << 8);
         b[start + 2] = 0xFF;
         b[start + 3] = 0xFF;
     }},
    {"cdi_track_start_mark_broken", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) { b[first_track_mark(b) + 12] = 2; }},
    {"cdi_unknown_sector_size", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) { b[first_track_mark(b) + kSizeAfterMark] = 3; }},
    {"cdi_every_track_audio", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) { b[first_track_mark(b) + kModeAfterMark] = 0; }},
    {"cdi_pregap_longer_than_the_track", Binary::Cdi,
     [](std::vector<std::uint8_t>& b) {
         put_le32_at(b, first_track_mark(b) + kModeAfterMark - 14, 0x7FFFFFFFu);
     }},
};

INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorRefused, ::testing::ValuesIn(kBrokenDescriptors),
                         case_name<BrokenDescriptor>);

} // namespace
} // namespace disc_image_cases
