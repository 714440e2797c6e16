// readcd's -clone sets, the binary TOC beside the sectors: their rows of the tables every
// image kind is read through, and the faults put into the TOC.
// The tests these rows run are in tests/disc/disc_image_test.cpp.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/disc_image_cases.h"

namespace disc_image_cases {
namespace {

// The first track's entry in readcd's TOC: after the header and the A0, A1 and A2 entries.
constexpr std::size_t kTrack1Entry = 4 + 3 * 11;

// The two rows differ in what the disc holds as well as in sector size: the 2448 image has a
// Mode2Form1 data track, the 2352 one an audio track, so its data mode stays empty. gtest takes
// each test's name from case_name, so names must be unique within a suite and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Images, ImageMatchesFolder,
                         ::testing::Values(ImageCase{"readcd_clone_2448",
                                                     IsoNames::Plain,
                                                     NameStyle::Upper,
                                                     Kind::CloneSub,
                                                     {DataMode::Mode2Form1, 0, 0},
                                                     {4},
                                                     'D'},
                                           ImageCase{"readcd_clone_2352_audio_track",
                                                     IsoNames::Joliet,
                                                     NameStyle::Lower,
                                                     Kind::CloneRawAudio,
                                                     {},
                                                     {1},
                                                     'A'}),
                         case_name<ImageCase>);

INSTANTIATE_TEST_SUITE_P(Images, ListMatchesFolder,
                         ::testing::Values(ListCase{"readcd_clone_2448", Kind::CloneSub},
                                           ListCase{"readcd_clone_2352", Kind::CloneRawAudio}),
                         case_name<ListCase>);

// The expected text keeps its %s unfilled and its closing newline.
INSTANTIATE_TEST_SUITE_P(Images, ImageFailure,
                         ::testing::Values(FailureCase{"readcd_clone_without_data_file",
                                                       Broken::CloneWithoutData, false,
                                                       "image file missing![%s]\n", false, "disc"}),
                         case_name<FailureCase>);

// Entries are 11 bytes: the session at 0, the control bits in the low half of byte 1, the start's
// seconds at 9. In b[0], the high byte of a big-endian length, 0x7F claims at least 32512 bytes.
// LBA 0 is 00:02:00, frame 150, so with minute 0 a second of 1 gives at most frame 149. A control
// byte of 0x10 clears the data bit, 0x04.
const BrokenDescriptor kBrokenDescriptors[] = {
    {"clone_length_past_the_file", Binary::Clone,
     [](std::vector<std::uint8_t>& b) { b[0] = 0x7F; }},
    {"clone_seconds_past_59", Binary::Clone,
     [](std::vector<std::uint8_t>& b) { b[kTrack1Entry + 9] = 60; }},
    {"clone_time_before_lba_0", Binary::Clone,
     [](std::vector<std::uint8_t>& b) { b[kTrack1Entry + 9] = 1; }},
    {"clone_every_track_audio", Binary::Clone,
     [](std::vector<std::uint8_t>& b) { b[kTrack1Entry + 1] = 0x10; }},
    {"clone_track_given_twice", Binary::Clone,
     [](std::vector<std::uint8_t>& b) {
         b.insert(b.end(), b.begin() + kTrack1Entry, b.begin() + kTrack1Entry + 11);
         // The header's length must count the added entry, or it would lie past the TOC's end.
         // Only the low byte grows, so it must be at most 244 beforehand: a carry would not reach
         // b[0].
         b[1] = static_cast<std::uint8_t>(b[1] + 11);
     }},
    {"clone_session_outside_the_header", Binary::Clone,
     [](std::vector<std::uint8_t>& b) { b[kTrack1Entry] = 2; }},
};

INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorRefused, ::testing::ValuesIn(kBrokenDescriptors),
                         case_name<BrokenDescriptor>);

} // namespace
} // namespace disc_image_cases
