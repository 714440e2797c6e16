// The lines of reports that no run of the suite's fixtures reaches (a file too large, a picture
// the coder cannot carry, memory running out), as the program has always printed them, and the
// fields that reports share worded where each line wants them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/messages.h"

namespace zidura {
namespace {

struct Worded {
    const char* what;
    Report report;
    const char* line;
};

class MessageLine : public ::testing::TestWithParam<Worded> {};

TEST_P(MessageLine, IsTheProgramsLine) {
    char line[kConsoleMessageSize];
    std::memset(line, 'x', sizeof line);
    message_line(GetParam().report, line, sizeof line);
    EXPECT_EQ(std::string(line), GetParam().line);
}

const Worded kWorded[] = {
    {"too_large",
     {.said = Said::PictureTooLarge, .name = "TAWNA001.BMP"},
     "picture size differs![TAWNA001.BMP is larger than 640x480]"},
    {"size_differs",
     {.said = Said::PictureSizeDiffers,
      .name = "TAWNA01F.PNG",
      .entry = 0x1F,
      .count = 40,
      .other_count = 30,
      .width = 41,
      .height = 29},
     "picture size differs![TAWNA01F.PNG is 41x29, entry 01F is 40x30]"},
    {"too_few_pixels",
     {.said = Said::PictureTooFewPixels, .name = "TAWNB002.BMP", .count = 385},
     "picture cannot be coded![TAWNB002.BMP has under 385 pixels]"},
    {"over_record",
     {.said = Said::PictureOverRecord, .name = "TAWNC003.PIC", .count = 0x21000},
     "picture does not fit![TAWNC003.PIC needs more than 135168 bytes, an entry holds at most "
     "135168]"},
    {"not_coded",
     {.said = Said::PictureNotCoded, .name = "TAWND004.BMP"},
     "picture could not be coded![TAWND004.BMP]"},
    {"no_memory", {.said = Said::NoMemory}, "insufficient memory!"},
    // A reader's reason comes after a colon, and without one there is no colon.
    {"open_with_reason",
     {.said = Said::FileOpenError, .path = "TAWNA001.BMP", .detail = "Permission denied"},
     "file open error![TAWNA001.BMP: Permission denied]"},
    {"open_without_reason",
     {.said = Said::FileOpenError, .path = "pics/ROZURE.DEZ"},
     "file open error![pics/ROZURE.DEZ]"},
    {"unreadable_with_reason",
     {.said = Said::PictureNotReadable, .name = "TAWNA001.PNG", .detail = "interlaced"},
     "not a readable picture![TAWNA001.PNG: interlaced]"},
    // Sectors gained are told only when there are some.
    {"replaced_in_place",
     {.said = Said::PictureReplaced, .name = "TAWNA004.BMP", .entry = 4, .offset = 0x2800},
     "picture replaced![TAWNA004.BMP, entry 004 at 0x00002800]"},
    {"replaced_grown",
     {.said = Said::PictureReplaced,
      .name = "TAWNA004.BMP",
      .entry = 4,
      .offset = 0x123456789,
      .count = 2},
     "picture replaced![TAWNA004.BMP, entry 004 at 0x123456789, 2 more sectors]"},
    // A datafile's refusals that would take a very large one to reach, and the digits a hash
    // wants, by the field named.
    {"dat_too_large",
     {.said = Said::DatTooLarge, .path = "huge.dat", .count = 1, .other_count = 256},
     "dat refused![huge.dat] line 1: larger than 256 MiB"},
    {"dat_piece_too_large",
     {.said = Said::DatPieceTooLarge, .path = "a.dat", .count = 7, .other_count = 8},
     "dat refused![a.dat] line 7: one element needs more than 8 MiB to read"},
    {"dat_too_many_games",
     {.said = Said::DatTooManyGames, .path = "a.dat", .count = 4194305, .other_count = 1048576},
     "dat refused![a.dat] line 4194305: more than 1048576 games"},
    {"dat_md5",
     {.said = Said::DatBadNumber, .path = "a.dat", .detail = "md5", .count = 12},
     "not a readable dat![a.dat] line 12: the md5 is not 32 hexadecimal digits"},
    {"dat_sha1",
     {.said = Said::DatBadNumber, .path = "a.dat", .detail = "sha1", .count = 13},
     "not a readable dat![a.dat] line 13: the sha1 is not 40 hexadecimal digits"},
};

INSTANTIATE_TEST_SUITE_P(Lines, MessageLine, ::testing::ValuesIn(kWorded),
                         [](const auto& info) { return std::string(info.param.what); });

// A line longer than its room loses its end and stays inside it, ending in its NUL.
TEST(MessageLine, LongerThanItsRoomEndsInside) {
    char line[16];
    std::memset(line, 'x', sizeof line);
    const Report report{.said = Said::FileWriteError, .path = "a/very/long/path/PICTURE.BMP"};
    message_line(report, line, 12);
    EXPECT_EQ(std::string(line), "file write ");
    EXPECT_EQ(line[12], 'x');
}

} // namespace
} // namespace zidura
