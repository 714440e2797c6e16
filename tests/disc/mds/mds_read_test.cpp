// Alcohol's media descriptors and the .mdf beside them: their rows of the tables every image
// kind is read through.
// The tests these rows run are in tests/disc/disc_image_test.cpp.

#include <gtest/gtest.h>

#include "support/disc_image_cases.h"

namespace disc_image_cases {
namespace {

// The prefix Images also stands before the rows of the other image kinds, so a test's full name
// differs only by its row's name: keep that unique across those files, in letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Images, ImageMatchesFolder,
                         ::testing::Values(ImageCase{"alcohol_mdf_subchannel",
                                                     IsoNames::Plain,
                                                     NameStyle::Upper,
                                                     Kind::Alcohol,
                                                     {},
                                                     {4},
                                                     'D'},
                                           ImageCase{"alcohol_descriptor_upper_case_mdf",
                                                     IsoNames::Plain,
                                                     NameStyle::Upper,
                                                     Kind::AlcoholMds,
                                                     {},
                                                     {4},
                                                     'D'}),
                         case_name<ImageCase>);

// Opening a FIFO to read blocks until something writes to it, so the file's type has to be found
// out first or the run would hang. The last value, pipe.mdf, names the data file and not the
// descriptor.
INSTANTIATE_TEST_SUITE_P(Images, ImageFailure,
                         ::testing::Values(FailureCase{"mds_beside_a_fifo_mdf", Broken::MdfIsAFifo,
                                                       false, "not a regular file![%s]\n", false,
                                                       "pipe.mdf"}),
                         case_name<FailureCase>);

// Fifteen characters, one short of the signature MEDIA DESCRIPTOR, so a check of only its
// beginning would let this sheet through.
const RefusedSheet kRefused[] = {
    {"mds_without_signature", "disc.mds", "MEDIA DESCRIPTO"},
};

// ValuesIn takes the array's length by itself: a row added to kRefused becomes a test with no
// change here.
INSTANTIATE_TEST_SUITE_P(Sheets, SheetRefused, ::testing::ValuesIn(kRefused),
                         case_name<RefusedSheet>);

} // namespace
} // namespace disc_image_cases
