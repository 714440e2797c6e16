// CloneCD's control files and the .img and .sub beside them: their rows of the tables every
// image kind is read through.
// The tests these rows run are in tests/disc/disc_image_test.cpp.

#include <gtest/gtest.h>

#include "support/disc_image_cases.h"

namespace disc_image_cases {
namespace {

// The rows vary two things: names (Rock Ridge with lower case, plain with upper case) and the data
// track's options, either left at their defaults with {} or set to Mode2Form1. The last two rows
// have image kinds of their own for the letter case of the .img name. GoogleTest needs the names
// made by the last argument to be unique within the suite and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Images, ImageMatchesFolder,
                         ::testing::Values(ImageCase{"clonecd_img_rock_ridge_lower_case",
                                                     IsoNames::RockRidge,
                                                     NameStyle::Lower,
                                                     Kind::CloneCd,
                                                     {},
                                                     {2},
                                                     'B'},
                                           ImageCase{"clonecd_img",
                                                     IsoNames::Plain,
                                                     NameStyle::Upper,
                                                     Kind::CloneCd,
                                                     {DataMode::Mode2Form1, 0, 0},
                                                     {1},
                                                     'A'},
                                           ImageCase{"clonecd_upper_case_img_and_sub",
                                                     IsoNames::Plain,
                                                     NameStyle::Upper,
                                                     Kind::CloneCdUpperImg,
                                                     {DataMode::Mode2Form1, 0, 0},
                                                     {4},
                                                     'D'},
                                           ImageCase{"clonecd_lower_case_img",
                                                     IsoNames::Plain,
                                                     NameStyle::Upper,
                                                     Kind::CloneCdLowerImg,
                                                     {},
                                                     {4},
                                                     'D'}),
                         case_name<ImageCase>);

// A missing .img and one that exists but is no regular file must give different lines. Opening a
// FIFO to read normally blocks until a writer comes, so a reader that did not look at the file
// type first could hang here. The .sub has a row of its own because the line must name that file,
// not the .img.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageFailure,
    ::testing::Values(FailureCase{"ccd_without_img", Broken::CcdWithoutImg, true,
                                  "image file missing![%s]\n", false, "gone.img"},
                      FailureCase{"ccd_beside_a_fifo_img", Broken::CcdImgIsAFifo, false,
                                  "not a regular file![%s]\n", false, "pipe.img"},
                      FailureCase{"ccd_beside_a_fifo_sub", Broken::CcdSubIsAFifo, false,
                                  "not a regular file![%s]\n", false, "pipe.sub"}),
    case_name<FailureCase>);

// The track has a MODE but no INDEX line, so nothing in the sheet says where it starts.
const RefusedSheet kRefused[] = {
    {"ccd_track_without_index", "disc.ccd", "[CloneCD]\r\nVersion=3\r\n[TRACK 1]\r\nMODE=1\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Sheets, SheetRefused, ::testing::ValuesIn(kRefused),
                         case_name<RefusedSheet>);

// The data track starts at INDEX 1, not at its pregap's INDEX 0: 100 * 2352 = 235200 bytes into
// the .img, where sector 75 would give 176400. The sheet names no image, so disc.img has to come
// from the name disc.ccd.
const AcceptedSheet kAccepted[] = {
    {"ccd_data_after_an_audio_track", "disc.ccd",
     "[CloneCD]\nVersion=3\n[TRACK 1]\nMODE=0\nINDEX 1=0\n[TRACK 2]\nMODE=1\nINDEX 0=75\n"
     "INDEX 1=100\n",
     "disc.img", 100 * 2352},
};

// ValuesIn makes one test of each element, so a new row in the array is enough to add a case.
INSTANTIATE_TEST_SUITE_P(Sheets, SheetAccepted, ::testing::ValuesIn(kAccepted),
                         case_name<AcceptedSheet>);

} // namespace
} // namespace disc_image_cases
