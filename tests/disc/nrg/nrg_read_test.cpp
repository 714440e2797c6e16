// Nero images, track at once and disc at once, of both versions of the footer: their rows of
// the tables every image kind is read through.
// The tests these rows run are in tests/disc/disc_image_test.cpp.

#include <gtest/gtest.h>

#include "support/disc_image_cases.h"

namespace disc_image_cases {
namespace {

// Each row has a Kind of its own, the two V1 kinds standing for the older footer. An empty fifth
// value leaves the layout at its defaults, while the two Mode2Form1 rows set the sector mode, so
// that both disc at once with plain tracks and with audio tracks are read in that mode too. Row
// names become test names and must stay unique under the prefix Images.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageMatchesFolder,
    ::testing::Values(
        ImageCase{
            "nero_track_at_once", IsoNames::Plain, NameStyle::Upper, Kind::NeroTrack, {}, {1}, 'A'},
        ImageCase{"nero_disc_at_once_raw",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::NeroDisc,
                  {DataMode::Mode2Form1, 0, 0},
                  {3},
                  'C'},
        ImageCase{"nero_disc_at_once_2448_pregap",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::NeroDiscSub,
                  {},
                  {4},
                  'D'},
        ImageCase{"nero_disc_at_once_2352_audio_tracks",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::NeroDiscAudio,
                  {DataMode::Mode2Form1, 0, 0},
                  {2},
                  'B'},
        ImageCase{"nero_v1_disc_at_once_2448_audio_track",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::NeroDiscV1,
                  {},
                  {3},
                  'C'},
        ImageCase{"nero_v1_track_at_once",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::NeroTrackV1,
                  {},
                  {1},
                  'A'}),
    case_name<ImageCase>);

// A Nero image is read from its end: the footer there gives the offset of the chunk list. An
// offset past the end leaves no list to read, and the run must answer with the general line for
// unreadable images. The row leaves out the last value, a file name, which then takes its default.
INSTANTIATE_TEST_SUITE_P(Images, ImageFailure,
                         ::testing::Values(FailureCase{"nero_footer_past_the_end",
                                                       Broken::NeroBadFooter, true,
                                                       "not a readable disc image![%s]\n", false}),
                         case_name<FailureCase>);

} // namespace
} // namespace disc_image_cases
