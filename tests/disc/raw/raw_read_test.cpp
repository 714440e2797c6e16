// Raw sectors without a sheet, with and without subchannel: their rows of the tables every
// image kind is read through.
// The tests these rows run are in tests/disc/disc_image_test.cpp.

#include <gtest/gtest.h>

#include "support/disc_image_cases.h"

namespace disc_image_cases {
namespace {

INSTANTIATE_TEST_SUITE_P(
    Images, ImageMatchesFolder,
    ::testing::Values(
        ImageCase{"bin_alone", IsoNames::Plain, NameStyle::Upper, Kind::BinAlone, {}, {2}, 'B'},
        ImageCase{"bin_alone_joliet_version_suffix",
                  IsoNames::Joliet,
                  NameStyle::VersionSuffix,
                  Kind::BinAlone,
                  {},
                  {3},
                  'C'},
        ImageCase{"raw_with_subchannel",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::Subchannel,
                  {DataMode::Mode2Form1, 0, 0},
                  {3},
                  'C'}),
    case_name<ImageCase>);

INSTANTIATE_TEST_SUITE_P(Images, ImageFailure,
                         ::testing::Values(FailureCase{"raw_without_volume_descriptor",
                                                       Broken::RawNoVolume, true,
                                                       "not a readable disc image![%s]\n", false}),
                         case_name<FailureCase>);

} // namespace
} // namespace disc_image_cases
