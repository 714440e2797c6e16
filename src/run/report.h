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
};

struct Report {
    Said said;
    const char* path = "";   // a file or folder as the user gave or will find it
    const char* name = "";   // a picture file's name, or the one it would have
    const char* detail = ""; // more words: a reader's reason, the replaced picture shown
    const char* input = "";  // the disc or image read
    const char* kind = "";   // the words for a kind of file
    const char* other_kind = "";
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
