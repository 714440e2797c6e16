// What the rooms of a run tell, as outcomes rather than text: each line the user reads is named
// here, with the path, entry and numbers it is about, and the driver alone words it. So every
// line of the program can be read in one table (driver/messages.cpp), and the walk, the output
// workers and the putting back can be run and tested without knowing what is printed.
#pragma once

#include <cstdint>

namespace zidura {

struct ReplaceRun;

// The line a report stands for. Beside each, the fields of Report it uses.
enum class Said : std::uint8_t {
    // The walk over the archive.
    SectorCorrected,   // offset: a sector the disc's error correction mended
    UnreadableSectors, // offset, last: a run of sectors that could not be read, first to last byte
    DamagedDisc,       // path (the archive), count (sectors unreadable), other_count (lost)
    ArchiveCut,        // path (the archive), name, entry, offset, count (bytes missing)
    PictureLost,       // name, entry, offset: its payload could not all be read
    // Files.
    FileReadError,   // path
    FileCreateError, // path
    FileWriteError,  // path
    FileOpenError,   // path, and the `detail` the reader gave, if any
    NotAFile,        // path
    NoMemory,        // nothing
    // Putting pictures back.
    PictureReplaced,      // name, entry, offset (in the new archive), count (sectors grown)
    PictureShowsReplaced, // name, entry, offset (in the new archive), detail (the picture shown)
    PictureNotOpaque,     // name
    PictureTruncated,     // name
    PictureTooLarge,      // name
    PictureNotReadable,   // name, detail
    PictureSizeDiffers,   // name, entry, width, height (the file's), count, other_count (entry's)
    PictureTooFewPixels,  // name, count (the fewest pixels a coded picture has)
    PictureNoClosingRun,  // name, count (the pixels a run must carry it to)
    PictureDoesNotFit,    // name, entry, count (bytes needed), other_count (bytes it has)
    PictureOverRecord,    // name, count (the most bytes an entry holds)
    PictureNotCoded,      // name: its new tokens did not decode to it
    NoSuchPicture,        // name
    PatchCannotGrow,      // path (the patch)
    // The driver's own: the disc and the run.
    NotADiscImage,       // path
    NeedsParentChd,      // path
    ImageFileMissing,    // path
    ImageTooLarge,       // path
    ImageDamaged,        // path
    ScratchWriteError,   // path
    ReplaceStopped,      // path: the image is not the dat's dump
    InsertDisc,          // nothing: no disc of the game there
    PathNotFound,        // path
    NoDiscFound,         // path
    DiscFrom,            // count (the disc's number), path (where it is read from)
    PicturesGoInto,      // path (the folder)
    PicturesGoIntoOther, // path (the folder), detail (the one that cannot be made)
    PicturesGoIntoHere,  // nothing: the current folder
    NotAFolder,          // path
    FolderCreateError,   // path
    Completed,           // nothing
    TakenAsFlag,         // path: the operand read as the format flag
    DiscCompleted,       // path: one of several discs dropped together
    DiscNotCompleted,    // path
    // Pictures dropped with their disc.
    EditedPicturesGoInto,  // path (the pictures' folder), detail (the new image)
    EditedPatchGoesInto,   // path (the patch)
    PicturesNeedTheirDisc, // path (the pictures' folder dropped alone)
    // The driver's side of putting pictures back.
    OutputKindDiffers,     // path (the output), kind (it names), input, other_kind (the copy's)
    OutputIsImage,         // path
    OutputInDiscFolder,    // path
    OutputInPictureFolder, // path
    FolderOpenError,       // path
    PictureOfAnotherDisc,  // name, count (this disc's number)
    TooManyPictures,       // path (the folder)
    TwoFilesForOnePicture, // name, detail (the other name)
    ImageKindNotWritten,   // path, and the `kind` of wrapper, if that is why
    GrowNeedsFolder,       // nothing: --grow with a disc image
    PatchNeedsPlainImage,  // path (the image)
    FilesSkipped,          // count, path (the folder)
    ReplaceCompleted,      // replace: its totals
    // Checking a dump against a datafile.
    NothingToVerify,    // path (the argument): no image, so no files a dat could list
    DatNotWellFormed,   // path (the dat), count (its line), detail (the parser's reason)
    DatNotADat,         // path, count (line)
    DatUnfinished,      // path, count (line)
    DatBadNumber,       // path, count (line), detail (the field: size, crc, md5 or sha1)
    DatTooLarge,        // path, count (line), other_count (the most MiB a dat has)
    DatPieceTooLarge,   // path, count (line), other_count (the most MiB one element takes)
    DatTooDeep,         // path, count (line), other_count (the deepest nesting)
    DatNameTooLong,     // path, count (line), other_count (bytes a name has fewer than)
    DatTooManyGames,    // path, count (line), other_count (the most games)
    DatTooManyRoms,     // path, count (line), other_count (the most files of a game)
    DatEntities,        // path, count (line)
    SheetRenamedOnly,   // name (the sheet)
    SheetNotHeldByChd,  // name (the dat's sheet)
    DiscVerified,       // game, detail (its description, where it says more than the name)
    DiscNotInDat,       // path (the dat), count (the image's files), other_count (its games)
    FileDiffersFromOne, // name (the image's file), detail (the dat's file it stands for), game
    FileDiffersFromAll, // name, game
    FileNotInImage,     // name (the dat's file), game
    DiscNotVerified,    // game, count (files that differ), other_count (missing)
    // The command line, each about the option or value named in path.
    UnknownOption,         // path (the option as typed, up to any '=')
    OptionNeedsValue,      // path (the option)
    OptionTakesNoValue,    // path (the option)
    UnknownFormat,         // path (the value of -f)
    ReplaceNeedsOutput,    // path (the option missing)
    OptionNotWithReplace,  // path (the option)
    OptionOnlyWithReplace, // path (the option)
    OptionNotWithVerify,   // path (the option)
    OptionOnlyWithVerify,  // path (the option)
};

struct Report {
    Said said;
    const char* path = "";   // a file or folder as the user gave or will find it
    const char* name = "";   // a picture file's name, or the one it would have
    const char* detail = ""; // more words: a reader's reason, the replaced picture shown
    const char* input = "";  // the disc or image read
    const char* kind = "";   // the words for a kind of file
    const char* other_kind = "";
    const char* game = ""; // a game of a datafile, by its name
    std::uint32_t entry = 0;
    std::uint64_t offset = 0; // in the archive
    std::uint64_t last = 0;   // the last byte of a run, with `offset` its first
    std::uint64_t count = 0;
    std::uint64_t other_count = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    const ReplaceRun* replace = nullptr; // a run of putting back, summed up
};

} // namespace zidura
