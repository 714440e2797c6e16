/*
 * Turns a report into the one line of text it stands for and shows that line on the console.
 * messages_attach puts the two functions into the run state's reporter, so code holding the state
 * reaches them through it. say_on_console calls message_line to fill a buffer of its own, then
 * picks the console call that suits the text and adds the newline, which message_line leaves out.
 * Nothing is kept between calls: the wording depends on the report alone, and the fields it reads
 * depend on the kind of report.
 */
#include "driver/messages.h"

#include <cstdio>
#include <cstring>

#include "io/console.h"
#include "run/put_back.h"

namespace zidura {
namespace {

// "Tawn Hollow RainのDISKを入れて下さい。", which the console layer writes in the encoding
// this system's consoles have always shown it in.
constexpr const char kInsertDisc[] = "Tawn Hollow Rain\xe3\x81\xae"
                                     "DISK\xe3\x82\x92\xe5\x85\xa5\xe3\x82\x8c\xe3\x81\xa6\xe4\xb8"
                                     "\x8b\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82";

using ull = unsigned long long;
using ul = unsigned long;

} // namespace

// Each line as the program has always printed it: players' scripts and translators' tools match
// them byte for byte, misspelling and all, so a line changes here or nowhere.
void message_line(const Report& r, char* line, std::size_t size) {
    // A reader's reason follows the name after a colon, when there is one.
    const char* colon = r.detail[0] != '\0' ? ": " : "";
    // Each case writes the line and returns, so just one wording is ever used. A field has no
    // fixed meaning across cases: `count` may be sectors, bytes, a width, a disc number or a line
    // number, so whoever fills a report must follow the case that prints it. snprintf cuts a line
    // that is too long and still ends it, so a long path costs the closing bracket, not memory.
    switch (r.said) {
    case Said::SectorCorrected:
        // The offset is padded to eight hexadecimal digits: 0x1F800 prints as 0x0001F800, and a
        // larger one simply takes more. The cast makes the argument fit %llX whatever the field's
        // own width.
        std::snprintf(line, size, "sector corrected![0x%08llX]", static_cast<ull>(r.offset));
        return;
    case Said::UnreadableSectors:
        std::snprintf(line, size, "unreadable sectors![0x%08llX-0x%08llX]",
                      static_cast<ull>(r.offset), static_cast<ull>(r.last));
        return;
    case Said::DamagedDisc:
        // `count` is the sectors and `other_count` the pictures. They are cast to different types
        // because each must match its conversion; unsigned long has only 32 bits on Windows, so
        // %lu suits the smaller tallies.
        std::snprintf(line, size, "damaged disc![%s] unreadable sectors: %llu, pictures lost: %lu",
                      r.path, static_cast<ull>(r.count), static_cast<ul>(r.other_count));
        return;
    case Said::ArchiveCut:
        // An entry number is printed in hexadecimal with at least three digits, here and in the
        // picture lines below: entry 26 is shown as 01A.
        std::snprintf(line, size,
                      "archive cut short![%s] %s, entry %03X at 0x%08llX lacks %llu bytes", r.path,
                      r.name, static_cast<unsigned>(r.entry), static_cast<ull>(r.offset),
                      static_cast<ull>(r.count));
        return;
    case Said::PictureLost:
        std::snprintf(line, size, "picture lost![%s, entry %03X at 0x%08llX]", r.name,
                      static_cast<unsigned>(r.entry), static_cast<ull>(r.offset));
        return;
    case Said::FileReadError:
        std::snprintf(line, size, "file read error![%s]", r.path);
        return;
    case Said::FileCreateError:
        // The misspelling is the line scripts have matched since the first version.
        std::snprintf(line, size, "file create errror.[%s]", r.path);
        return;
    case Said::FileWriteError:
        std::snprintf(line, size, "file write error.[%s]", r.path);
        return;
    case Said::FileOpenError:
        // With the detail "no tracks" the brackets hold "a.cue: no tracks"; with an empty detail
        // both `colon` and `detail` add nothing, leaving "a.cue".
        std::snprintf(line, size, "file open error![%s%s%s]", r.path, colon, r.detail);
        return;
    case Said::NotAFile:
        std::snprintf(line, size, "not a regular file![%s]", r.path);
        return;
    case Said::NoMemory:
        std::snprintf(line, size, "insufficient memory!");
        return;
    case Said::PictureReplaced: {
        // Stays empty when no sectors were added, so the %s below then prints nothing. The longest
        // text, with a 20-digit number, takes 35 characters and its terminator, which fits in 48.
        char grown[48] = "";
        if (r.count != 0)
            std::snprintf(grown, sizeof grown, ", %lu more sectors", static_cast<ul>(r.count));
        std::snprintf(line, size, "picture replaced![%s, entry %03X at 0x%08llX%s]", r.name,
                      static_cast<unsigned>(r.entry), static_cast<ull>(r.offset), grown);
        return;
    }
    case Said::PictureShowsReplaced:
        // `name` is the picture that shows the pixels, `detail` the one they come from.
        std::snprintf(line, size,
                      "picture shows replaced pixels![%s, entry %03X at 0x%08llX, from %s]", r.name,
                      static_cast<unsigned>(r.entry), static_cast<ull>(r.offset), r.detail);
        return;
    case Said::PictureNotOpaque:
        std::snprintf(line, size, "picture not opaque![%s]", r.name);
        return;
    case Said::PictureTruncated:
        std::snprintf(line, size, "picture truncated![%s]", r.name);
        return;
    case Said::PictureTooLarge:
        // The size limit is plain text here, not taken from the report, so a change of the limit
        // must be made in this line too. It opens with the same words as PictureSizeDiffers, and a
        // script matching only those words catches both.
        std::snprintf(line, size, "picture size differs![%s is larger than 640x480]", r.name);
        return;
    case Said::PictureNotReadable:
        std::snprintf(line, size, "not a readable picture![%s%s%s]", r.name, colon, r.detail);
        return;
    case Said::PictureSizeDiffers:
        // The picture's own size is in `width` and `height`; the entry's comes in `count` (width)
        // and `other_count` (height). A 320x200 picture for a 640x480 entry 00A reads "is 320x200,
        // entry 00A is 640x480".
        std::snprintf(line, size, "picture size differs![%s is %dx%d, entry %03X is %ux%u]", r.name,
                      static_cast<int>(r.width), static_cast<int>(r.height),
                      static_cast<unsigned>(r.entry), static_cast<unsigned>(r.count),
                      static_cast<unsigned>(r.other_count));
        return;
    case Said::PictureTooFewPixels:
        std::snprintf(line, size, "picture cannot be coded![%s has under %lu pixels]", r.name,
                      static_cast<ul>(r.count));
        return;
    case Said::PictureNoClosingRun:
        std::snprintf(line, size, "picture cannot be coded![%s: no run can carry it to %lu pixels]",
                      r.name, static_cast<ul>(r.count));
        return;
    case Said::PictureDoesNotFit:
        // `count` is what the picture needs and `other_count` what its entry offers, both in
        // bytes.
        std::snprintf(line, size, "picture does not fit![%s needs %lu bytes, entry %03X has %lu]",
                      r.name, static_cast<ul>(r.count), static_cast<unsigned>(r.entry),
                      static_cast<ul>(r.other_count));
        return;
    case Said::PictureOverRecord:
        // Here `count` is the limit itself, not the size needed, which is why it is printed twice;
        // `other_count` is not read.
        std::snprintf(line, size,
                      "picture does not fit![%s needs more than %lu bytes, an entry holds at most "
                      "%lu]",
                      r.name, static_cast<ul>(r.count), static_cast<ul>(r.count));
        return;
    case Said::PictureNotCoded:
        std::snprintf(line, size, "picture could not be coded![%s]", r.name);
        return;
    case Said::NoSuchPicture:
        std::snprintf(line, size, "no such picture on this disc![%s]", r.name);
        return;
    case Said::PatchCannotGrow:
        std::snprintf(line, size, "patch kind cannot grow the archive![%s]", r.path);
        return;
    case Said::NotADiscImage:
        std::snprintf(line, size, "not a readable disc image![%s]", r.path);
        return;
    case Said::NeedsParentChd:
        std::snprintf(line, size, "image needs its parent CHD![%s]", r.path);
        return;
    case Said::ImageFileMissing:
        std::snprintf(line, size, "image file missing![%s]", r.path);
        return;
    case Said::ImageTooLarge:
        std::snprintf(line, size, "image larger than a CD![%s]", r.path);
        return;
    case Said::ImageDamaged:
        std::snprintf(line, size, "compressed image damaged![%s]", r.path);
        return;
    case Said::ScratchWriteError:
        std::snprintf(line, size, "scratch file write error![%s]", r.path);
        return;
    case Said::ReplaceStopped:
        // The option's name is spelled out in the text, so renaming it on the command line means
        // changing it here as well.
        std::snprintf(line, size,
                      "replace stopped![%s] not the dat's dump; --no-verify-stop goes on", r.path);
        return;
    case Said::InsertDisc:
        // The text is UTF-8 and goes in as an argument, not as the format. It needs a writer that
        // knows it is Japanese, hence the separate branch in say_on_console.
        std::snprintf(line, size, "%s", kInsertDisc);
        return;
    case Said::PathNotFound:
        std::snprintf(line, size, "path not found![%s]", r.path);
        return;
    case Said::NoDiscFound:
        std::snprintf(line, size, "no disc found![%s]", r.path);
        return;
    case Said::DiscFrom:
        // `count` is the disc's number here, not a tally.
        std::snprintf(line, size, "Tawn Hollow Rain disc %d, from %s", static_cast<int>(r.count),
                      r.path);
        return;
    case Said::PicturesGoInto:
        std::snprintf(line, size, "The pictures go into %s", r.path);
        return;
    case Said::PicturesGoIntoOther:
        // `path` is the folder in use, `detail` the one that could not be made.
        std::snprintf(line, size, "The pictures go into %s (%s cannot be made)", r.path, r.detail);
        return;
    case Said::PicturesGoIntoHere:
        std::snprintf(line, size, "The pictures go into the current folder");
        return;
    case Said::NotAFolder:
        std::snprintf(line, size, "not a folder![%s]", r.path);
        return;
    case Said::FolderCreateError:
        std::snprintf(line, size, "folder create error![%s]", r.path);
        return;
    case Said::Completed:
        std::snprintf(line, size, "completed!");
        return;
    case Said::TakenAsFlag:
        std::snprintf(line, size,
                      "taken as the format flag![%s] to convert several discs, run zidura once "
                      "per disc",
                      r.path);
        return;
    case Said::DiscCompleted:
        std::snprintf(line, size, "completed![%s]", r.path);
        return;
    case Said::DiscNotCompleted:
        std::snprintf(line, size, "not completed![%s]", r.path);
        return;
    case Said::EditedPicturesGoInto:
        std::snprintf(line, size, "The pictures of %s go into %s", r.path, r.detail);
        return;
    case Said::EditedPatchGoesInto:
        std::snprintf(line, size, "The patch goes into %s", r.path);
        return;
    case Said::PicturesNeedTheirDisc:
        std::snprintf(line, size,
                      "pictures need their disc too![%s] drop the folder together with the disc",
                      r.path);
        return;
    case Said::OutputKindDiffers:
        // The brackets need four texts: the output's path, the kind that path names, the disc
        // being copied, and the kind its copy has. Swapping `kind` and `other_kind` would still
        // compile but turn the message round.
        std::snprintf(line, size, "output kind differs![%s names %s, the copy of %s is %s]", r.path,
                      r.kind, r.input, r.other_kind);
        return;
    case Said::OutputIsImage:
        std::snprintf(line, size, "output is the disc image![%s]", r.path);
        return;
    case Said::OutputInDiscFolder:
        std::snprintf(line, size, "output inside the disc folder![%s]", r.path);
        return;
    case Said::OutputInPictureFolder:
        std::snprintf(line, size, "output inside the picture folder![%s]", r.path);
        return;
    case Said::FolderOpenError:
        std::snprintf(line, size, "folder open error![%s]", r.path);
        return;
    case Said::PictureOfAnotherDisc:
        // `count` is the number of the disc in use, not of the one the picture belongs to.
        std::snprintf(line, size, "picture of another disc![%s, this is disc %d]", r.name,
                      static_cast<int>(r.count));
        return;
    case Said::TooManyPictures:
        std::snprintf(line, size, "too many pictures![%s]", r.path);
        return;
    case Said::TwoFilesForOnePicture:
        std::snprintf(line, size, "two files for one picture![%s, %s]", r.name, r.detail);
        return;
    case Said::ImageKindNotWritten:
        // The kind is optional; without this test an empty one would leave a stray comma and space
        // before the bracket.
        if (r.kind[0] != '\0')
            std::snprintf(line, size, "image kind not written![%s, %s]", r.path, r.kind);
        else
            std::snprintf(line, size, "image kind not written![%s]", r.path);
        return;
    case Said::GrowNeedsFolder:
        std::snprintf(line, size, "option only with a disc folder![--grow]");
        return;
    case Said::PatchNeedsPlainImage:
        std::snprintf(line, size, "patch only against the uncompressed image a player holds![%s]",
                      r.path);
        return;
    case Said::FilesSkipped:
        std::snprintf(line, size, "%lu other files skipped![%s]", static_cast<ul>(r.count), r.path);
        return;
    case Said::ReplaceCompleted: {
        // This is the one case that reads `replace`, and it does so without a test: a report of
        // this kind must point to a ReplaceRun that lives until the line is written.
        const ReplaceRun& run = *r.replace;
        std::snprintf(line, size,
                      "completed! pictures replaced: %lu, showing replaced pixels: %lu, unchanged: "
                      "%lu; their tokens: %llu before, %llu now",
                      static_cast<ul>(run.replaced), static_cast<ul>(run.following),
                      static_cast<ul>(run.unchanged), static_cast<ull>(run.tokens_before),
                      static_cast<ull>(run.tokens_after));
        return;
    }
    case Said::NothingToVerify:
        std::snprintf(line, size, "nothing to verify![%s] only a disc image's files are in a dat",
                      r.path);
        return;
    case Said::DatNotWellFormed:
        // In the dat cases from here on, `count` is the line number within the datafile. Where a
        // limit is named, `other_count` carries it, already in the unit printed.
        std::snprintf(line, size, "not a readable dat![%s] line %lu: %s", r.path,
                      static_cast<ul>(r.count), r.detail);
        return;
    case Said::DatNotADat:
        std::snprintf(line, size,
                      "not a readable dat![%s] line %lu: neither a Logiqx datafile nor a "
                      "clrmamepro dat",
                      r.path, static_cast<ul>(r.count));
        return;
    case Said::DatUnfinished:
        std::snprintf(line, size,
                      "not a readable dat![%s] line %lu: it ends inside a game, a quote or "
                      "parentheses",
                      r.path, static_cast<ul>(r.count));
        return;
    case Said::DatBadNumber: {
        // `detail` is the field's name, compared exactly and in lower case. The digit counts
        // follow from the checksum sizes: 32 bits of CRC make 8 digits, 128 of MD5 make 32. Any
        // other name falls to 40, the length of a SHA-1, so a new kind of field needs its own
        // branch ahead of that.
        const char* form = std::strcmp(r.detail, "size") == 0  ? "a decimal number"
                           : std::strcmp(r.detail, "crc") == 0 ? "8 hexadecimal digits"
                           : std::strcmp(r.detail, "md5") == 0 ? "32 hexadecimal digits"
                                                               : "40 hexadecimal digits";
        std::snprintf(line, size, "not a readable dat![%s] line %lu: the %s is not %s", r.path,
                      static_cast<ul>(r.count), r.detail, form);
        return;
    }
    case Said::DatTooLarge:
        std::snprintf(line, size, "dat refused![%s] line %lu: larger than %lu MiB", r.path,
                      static_cast<ul>(r.count), static_cast<ul>(r.other_count));
        return;
    case Said::DatPieceTooLarge:
        std::snprintf(line, size,
                      "dat refused![%s] line %lu: one element needs more than %lu MiB to read",
                      r.path, static_cast<ul>(r.count), static_cast<ul>(r.other_count));
        return;
    case Said::DatTooDeep:
        std::snprintf(line, size, "dat refused![%s] line %lu: nested deeper than %d levels", r.path,
                      static_cast<ul>(r.count), static_cast<int>(r.other_count));
        return;
    case Said::DatNameTooLong:
        // The limit itself is already too long, hence "or more": with 256, a name of 256 bytes is
        // refused. The limits on games and files below are worded "more than" instead.
        std::snprintf(line, size,
                      "dat refused![%s] line %lu: a name or description of %lu bytes or more",
                      r.path, static_cast<ul>(r.count), static_cast<ul>(r.other_count));
        return;
    case Said::DatTooManyGames:
        std::snprintf(line, size, "dat refused![%s] line %lu: more than %lu games", r.path,
                      static_cast<ul>(r.count), static_cast<ul>(r.other_count));
        return;
    case Said::DatTooManyRoms:
        std::snprintf(line, size, "dat refused![%s] line %lu: a game of more than %lu files",
                      r.path, static_cast<ul>(r.count), static_cast<ul>(r.other_count));
        return;
    case Said::DatEntities:
        std::snprintf(line, size,
                      "dat refused![%s] line %lu: an entity declaration, which no dat needs",
                      r.path, static_cast<ul>(r.count));
        return;
    case Said::SheetRenamedOnly:
        std::snprintf(line, size,
                      "sheet differs only in its file names![%s] the tracks are the dat's", r.name);
        return;
    case Said::SheetNotHeldByChd:
        std::snprintf(line, size, "sheet not held by a CHD![%s] the tracks are checked without it",
                      r.name);
        return;
    case Said::DiscVerified:
        // The detail is optional, and testing for it keeps a trailing space off the line when
        // there is none.
        if (r.detail[0] != '\0')
            std::snprintf(line, size, "disc verified![%s] %s", r.game, r.detail);
        else
            std::snprintf(line, size, "disc verified![%s]", r.game);
        return;
    case Said::DiscNotInDat:
        // `count` is the files of the disc, `other_count` the games in the datafile.
        std::snprintf(line, size,
                      "disc not in the dat![%s] none of its %lu files is in any of its %lu games",
                      r.path, static_cast<ul>(r.count), static_cast<ul>(r.other_count));
        return;
    case Said::FileDiffersFromOne:
        // `detail` names the single file compared with; when no single one can be named,
        // FileDiffersFromAll is the report to use.
        std::snprintf(line, size, "file differs![%s] from %s of %s", r.name, r.detail, r.game);
        return;
    case Said::FileDiffersFromAll:
        std::snprintf(line, size, "file differs![%s] from every file of %s", r.name, r.game);
        return;
    case Said::FileNotInImage:
        std::snprintf(line, size, "file not in the image![%s] of %s", r.name, r.game);
        return;
    case Said::DiscNotVerified:
        std::snprintf(line, size, "disc not verified![%s] files that differ: %lu, missing: %lu",
                      r.game, static_cast<ul>(r.count), static_cast<ul>(r.other_count));
        return;
    case Said::UnknownOption:
        // For command-line errors `path` carries the text of the argument, not a file's path.
        std::snprintf(line, size, "unknown option![%s]", r.path);
        return;
    case Said::OptionNeedsValue:
        std::snprintf(line, size, "option needs a value![%s]", r.path);
        return;
    case Said::OptionTakesNoValue:
        std::snprintf(line, size, "option takes no value![%s]", r.path);
        return;
    case Said::UnknownFormat:
        std::snprintf(line, size, "unknown format![%s]", r.path);
        return;
    case Said::ReplaceNeedsOutput:
        std::snprintf(line, size, "replace needs an output![%s]", r.path);
        return;
    case Said::OptionNotWithReplace:
        std::snprintf(line, size, "option not with a replace![%s]", r.path);
        return;
    case Said::OptionOnlyWithReplace:
        std::snprintf(line, size, "option only with a replace![%s]", r.path);
        return;
    case Said::OptionNotWithVerify:
        std::snprintf(line, size, "option not with a verify![%s]", r.path);
        return;
    case Said::OptionOnlyWithVerify:
        std::snprintf(line, size, "option only with a verify![%s]", r.path);
        return;
    }
    // Reached only by a value without a case above. The line is emptied so that the caller never
    // reads a buffer nobody filled; a buffer of size zero has no room even for the terminator and
    // is left alone.
    if (size != 0) line[0] = '\0';
}

// The reporter's console side. The line lives on this function's stack, so it is good only until
// the call returns.
void say_on_console(ConverterState& state, const Report& report) {
    char line[kConsoleMessageSize];
    message_line(report, line, sizeof line);
    if (report.said == Said::InsertDisc) {
        // Room is kept for its newline: the line is short and fixed.
        const std::size_t length = std::strlen(line);
        // The newline takes the place of the terminator, so from here the buffer is no longer a C
        // string and its length has to be passed along. The text is 47 bytes: the newline lands at
        // index 47 and 48 bytes are written.
        line[length] = '\n';
        console_write_japanese(state.console, line, length + 1);
        return;
    }
    // The line is passed as an argument because it may hold a path with a percent sign, which
    // would be read as a conversion if the line were the format.
    console_message(state.console, "%s\n", line);
}

// Replaces the whole reporter, so it has to run before the first report that should reach the
// console through it, and again if something else sets the reporter later.
void messages_attach(ConverterState& state) {
    state.reporter = Reporter{say_on_console, message_line};
}

} // namespace zidura
