// What the rooms of a run tell, as outcomes rather than text: each line the user reads is named
// here, with the path, entry and numbers it is about, and the driver alone words it. So every
// line of the program can be read in one table (driver/messages.cpp), and the walk, the output
// workers and the putting back can be run and tested without knowing what is printed.
#pragma once

#include <cstdint>

namespace zidura {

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
};

struct Report {
    Said said;
    const char* path = "";   // a file or folder as the user gave or will find it
    const char* name = "";   // a picture file's name, or the one it would have
    const char* detail = ""; // more words: a reader's reason, the replaced picture shown
    std::uint32_t entry = 0;
    std::uint64_t offset = 0; // in the archive
    std::uint64_t last = 0;   // the last byte of a run, with `offset` its first
    std::uint64_t count = 0;
    std::uint64_t other_count = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

} // namespace zidura
