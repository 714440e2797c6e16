// cdrdao's tables of contents and the files they name: their rows of the tables every image
// kind is read through.
// The tests these rows run are in tests/disc/disc_image_test.cpp.

#include <gtest/gtest.h>

#include "support/disc_image_cases.h"

namespace disc_image_cases {
namespace {

// Kind::Toc runs with the default layout and with Mode2Form1; TocCooked covers sectors of 2048
// bytes, which hold user data without sync, header or error correction.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageMatchesFolder,
    ::testing::Values(
        ImageCase{"toc_mode1", IsoNames::Joliet, NameStyle::Lower, Kind::Toc, {}, {2}, 'B'},
        ImageCase{"toc_mode2_form1",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::Toc,
                  {DataMode::Mode2Form1, 0, 0},
                  {4},
                  'D'},
        ImageCase{
            "toc_mode1_2048", IsoNames::Plain, NameStyle::Upper, Kind::TocCooked, {}, {4}, 'D'}),
    case_name<ImageCase>);

// The sheet itself can be read, so the line is about the file it names, gone.bin, given as the
// last value.
INSTANTIATE_TEST_SUITE_P(Images, ImageFailure,
                         ::testing::Values(FailureCase{"toc_without_bin", Broken::TocWithoutBin,
                                                       true, "image file missing![%s]\n", false,
                                                       "gone.bin"}),
                         case_name<FailureCase>);

// In the first row the brace of CD_TEXT stays open, so the TRACK and DATAFILE lines after it
// belong to the block and describe no track.
const RefusedSheet kRefused[] = {
    {"toc_unclosed_cd_text", "disc.toc",
     "CD_ROM\nCD_TEXT {\nTRACK MODE1_RAW\nDATAFILE \"disc.bin\"\n"},
    {"toc_track_without_file", "disc.toc", "CD_ROM\nTRACK MODE1_RAW\n"},
    {"toc_unknown_mode", "disc.toc", "CD_ROM\nTRACK MODE7\nDATAFILE \"disc.bin\"\n"},
};

INSTANTIATE_TEST_SUITE_P(Sheets, SheetRefused, ::testing::ValuesIn(kRefused),
                         case_name<RefusedSheet>);

// Both rows expect the data at sector 100: 00:01:25 is 1 * 75 + 25 = 100 frames, and 100 * 2352 =
// 235200, the byte offset after #. The first also puts } and // inside a quoted title, where they
// must neither close the block nor start a comment. The second reaches the same place through
// START, from a file offset of 0, in a sheet with an upper case extension.
const AcceptedSheet kAccepted[] = {
    {"toc_comments_cd_text_offsets", "disc.toc",
     "// written by cdrdao\nCD_ROM_XA\nCD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n"
     "  LANGUAGE 0 { TITLE \"a } // b\" }\n}\nTRACK AUDIO\nNO COPY\n"
     "FILE \"mixed.bin\" 0 00:01:25\nTRACK MODE1_RAW\nDATAFILE \"mixed.bin\" #235200 // 100\n",
     "mixed.bin", 100 * 2352},
    {"toc_start_of_index_1", "disc.TOC",
     "CD_ROM\nTRACK MODE1_RAW\nFILE \"mixed.bin\" 0\nSTART 00:01:25\n", "mixed.bin", 100 * 2352},
};

INSTANTIATE_TEST_SUITE_P(Sheets, SheetAccepted, ::testing::ValuesIn(kAccepted),
                         case_name<AcceptedSheet>);

} // namespace
} // namespace disc_image_cases
