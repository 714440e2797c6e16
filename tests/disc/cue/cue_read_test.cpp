// Cue sheets and the .bin files they name, as the programs that rip discs write them: the
// cue sheet's rows of the tables every image kind is read through.
// The tests these rows run are in tests/disc/disc_image_test.cpp.

#include <gtest/gtest.h>

#include "support/disc_image_cases.h"

namespace disc_image_cases {
namespace {

// The letter at the end of a row is the one each expected file name must carry after TAWN, and it
// follows from the lowest marker number in the row: 1 gives A, 2 gives B, 3 gives C and 4 gives D.
// The row with markers 3 and 4 expects C, so it also settles which marker wins when a disc holds
// two. Keep marker and letter in step in a new row, or the folder's own run already fails the name
// check. The same prefix serves this suite in disc_image_test.cpp, so a name used in both places
// would select two tests.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageMatchesFolder,
    ::testing::Values(
        ImageCase{"cue_mode1",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::Cue,
                  {DataMode::Mode1, 0, 0},
                  {1},
                  'A'},
        ImageCase{"cue_mode1_audio_track",
                  IsoNames::Joliet,
                  NameStyle::Lower,
                  Kind::Cue,
                  {DataMode::Mode1, 300, 150},
                  {2},
                  'B'},
        ImageCase{"cue_mode2_form1_audio_track",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::Cue,
                  {DataMode::Mode2Form1, 200, 0},
                  {3, 4},
                  'C'},
        ImageCase{
            "cue_mode1_2048", IsoNames::Joliet, NameStyle::Lower, Kind::CueCooked, {}, {1}, 'A'},
        ImageCase{"preservation_set_track_files",
                  IsoNames::Joliet,
                  NameStyle::Lower,
                  Kind::TrackFiles,
                  {},
                  {4},
                  'D'},
        ImageCase{"preservation_set_bom_crlf_upper_case_sheet",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::TrackFilesBomCrlf,
                  {DataMode::Mode2Form1, 0, 0},
                  {4},
                  'D'},
        ImageCase{"sheet_with_bom_lf",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::TrackFilesBomLf,
                  {},
                  {2},
                  'B'},
        ImageCase{"cue_naming_another_bin",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CueOtherName,
                  {DataMode::Mode1, 300, 150},
                  {1},
                  'A'},
        ImageCase{"cue_beside_a_decoy_bin",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CueDecoy,
                  {},
                  {1},
                  'A'},
        ImageCase{"cue_naming_shift_jis_bin",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CueShiftJis,
                  {},
                  {2},
                  'B'},
        ImageCase{"cue_naming_shift_jis_bin_renamed_to_utf8",
                  IsoNames::Plain,
                  NameStyle::Upper,
                  Kind::CueShiftJisUtf8,
                  {DataMode::Mode1, 300, 150},
                  {3},
                  'C'}),
    case_name<ImageCase>);

// A row with a last field has that name, joined to the test's directory, put in place of %s:
// cue_without_bin must name gone.bin there, not the sheet. Without that field, as in audio_only,
// the message names the path the program was given. The false before it means that the message
// must be the whole output and that no file may have been written.
INSTANTIATE_TEST_SUITE_P(
    Images, ImageFailure,
    ::testing::Values(
        FailureCase{"cue_without_bin", Broken::CueWithoutBin, true, "image file missing![%s]\n",
                    false, "gone.bin"},
        FailureCase{"audio_only", Broken::AudioOnly, true, "not a readable disc image![%s]\n",
                    false},
        FailureCase{"track_file_missing", Broken::TrackFileMissing, false,
                    "image file missing![%s]\n", false,
                    "Tawn Hollow Rain (Japan) (Disc 4) (Track 2).bin"},
        // Refused without being opened for reading, where an open would wait for ever.
        FailureCase{"cue_names_a_fifo", Broken::CueBinIsAFifo, false, "not a regular file![%s]\n",
                    false, "pipe.bin"},
        // Told in UTF-8 whatever bytes the sheet gives, so that the console shows it.
        FailureCase{"shift_jis_bin_missing", Broken::ShiftJisMissing, false,
                    "image file missing![%s]\n", false, kSoftUtf8}),
    case_name<FailureCase>);

// Each sheet departs from a readable one in a single point, so a refusal can be laid to that
// point. In tracks_out_of_order the index times still rise, from 0 to 10 seconds, and only the
// track numbers fall. In index_going_back the numbers rise and the time falls from sector 750 to
// 375, at 75 sectors a second. The last sheet is well formed but has no data track to read.
const RefusedSheet kRefused[] = {
    {"track_before_file", "disc.cue",
     "TRACK 01 MODE1/2352\nFILE \"disc.bin\" BINARY\nINDEX 01 00:00:00\n"},
    {"index_before_track", "disc.cue",
     "FILE \"disc.bin\" BINARY\nINDEX 01 00:00:00\nTRACK 01 MODE1/2352\n"},
    {"track_without_index_01", "disc.cue",
     "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 00 00:00:00\n"},
    {"unknown_mode", "disc.cue",
     "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE3/2352\n    INDEX 01 00:00:00\n"},
    {"tracks_out_of_order", "disc.cue",
     "FILE \"disc.bin\" BINARY\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n"
     "  TRACK 01 AUDIO\n    INDEX 01 00:10:00\n"},
    {"index_going_back", "disc.cue",
     "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:10:00\n"
     "  TRACK 02 AUDIO\n    INDEX 01 00:05:00\n"},
    {"seconds_past_59", "disc.cue",
     "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:60:00\n"},
    {"data_track_in_wave_file", "disc.cue",
     "FILE \"disc.bin\" WAVE\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"},
    {"file_without_type", "disc.cue",
     "FILE \"disc.bin\"\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"},
    {"audio_tracks_only", "disc.cue",
     "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
};

// A row added to the table becomes a test of its own. gtest accepts only letters, digits and
// underscores in what the name function returns, and stops on a duplicate within one
// instantiation.
INSTANTIATE_TEST_SUITE_P(Sheets, SheetRefused, ::testing::ValuesIn(kRefused),
                         case_name<RefusedSheet>);

// The last two fields are the file that must hold the data track and the byte where its block 0
// lies. In data_after_an_audio_track, INDEX 01 at 00:01:25 is 75 + 25 = 100 sectors, hence 100 *
// 2352; INDEX 00, at sector 75, must not be taken for the start. PREGAP and INDEX 02 must leave
// the start at 0. Where the sheet's spelling differs in case, the expected path has the spelling
// on the disk.
const AcceptedSheet kAccepted[] = {
    {"cr_line_ends", "disc.cue",
     "FILE \"disc.bin\" BINARY\rTRACK 01 MODE1/2352\rINDEX 01 00:00:00\r", "disc.bin", 0},
    {"lower_case_keywords_tabs_unquoted_name", "disc.Cue",
     "file disc.bin binary\n\ttrack 1 mode1/2352\n\tindex 1 00:00:00", "disc.bin", 0},
    {"name_in_other_case", "disc.cue",
     "FILE \"DISC.BIN\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n", "disc.bin", 0},
    {"lines_that_place_nothing", "disc.cue",
     "REM COMMENT \"ExactAudioCopy v1.0\"\nCATALOG 4988000000000\nPERFORMER \"A B\"\n"
     "TITLE \"T\"\nSONGWRITER \"S\"\nCDTEXTFILE \"disc.cdt\"\nFILE \"disc.bin\" MOTOROLA\n"
     "  TRACK 01 MODE1/2352\n    FLAGS DCP\n    ISRC JPXX00000000\n    PREGAP 00:02:00\n"
     "    INDEX 01 00:00:00\n    INDEX 02 00:00:10\n    POSTGAP 00:02:00\n",
     "disc.bin", 0},
    {"data_after_an_audio_track", "disc.cue",
     "FILE \"mixed.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "  TRACK 02 MODE1/2352\n    INDEX 00 00:01:00\n    INDEX 01 00:01:25\n",
     "mixed.bin", 100 * 2352},
    {"sound_file_then_data_file", "disc.cue",
     "FILE \"audio.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
     "FILE \"disc.bin\" BINARY\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n",
     "disc.bin", 0},
    {"utf8_name", "disc.cue",
     "FILE \"\xE3\x82\xBF\xE3\x82\xA6\xE3\x83\xB3 4.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
     "    INDEX 01 00:00:00\n",
     "\xE3\x82\xBF\xE3\x82\xA6\xE3\x83\xB3 4.bin", 0},
    {"windows_subfolder_in_other_case", "disc.cue",
     "FILE \"tracks\\DISC.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n",
     "Tracks/disc.bin", 0},
};

// These rows are checked against the layout of the opened disc rather than a program run, which is
// why they can state an exact file and offset.
INSTANTIATE_TEST_SUITE_P(Sheets, SheetAccepted, ::testing::ValuesIn(kAccepted),
                         case_name<AcceptedSheet>);

} // namespace
} // namespace disc_image_cases
