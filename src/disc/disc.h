// How the first command-line argument reaches the disc's root.
//
// The argument names the disc's root: a mount point or a folder holding a copy of the disc,
// whose file names are matched ignoring case (Linux shows the files of a mounted CD in lower
// case), or, where image reading is built in, a disc image or an optical drive read without
// mounting. On Windows "Q", "Q:" and "Q:\" name drive Q, whose paths are built as "Q:\DISK01",
// and so does any argument beginning with Q that names nothing: every command line the program
// has ever been given keeps its meaning. The archive or a marker file named itself (dropped onto
// the program, say) means the folder it lies in.
#pragma once

#include "common/constants.h"
#include "disc/archive_reader.h"
#include "platform/disc_os.h"

namespace zidura {

struct Disc {
    DiscKind kind;
    char root[kRootSize]; // "Q:", a folder without its trailing separator, or an image's path
    DiscImage* image;
    char missing[kPathSize]; // after MissingFile: the file the sheet names, as it names it
    bool missing_not_a_file; // after MissingFile: it is there, but no regular file
    bool named_nothing;      // the argument is no drive form and names nothing that is there
};

enum class DiscOpen : std::uint8_t {
    Ok,
    NoDisc,      // nothing that could hold a disc: the probe will find no marker
    BadImage,    // a file that is not a readable disc image
    MissingFile, // a sheet naming a file that is not there, or no regular file (`Disc::missing`)
    // A wrapped image (ECM, zip, ...) whose file, named in `Disc::missing`, claims or holds
    // more than a CD; fails its own checks; or cannot be decoded for want of scratch space.
    TooLarge,
    Damaged,
    ScratchFailed,
    NeedsParent, // a CHD that needs its parent file, which is not read
};

DiscOpen disc_open(Disc& disc, const char* argument);

// Whether the root holds a file of this name that opens for reading.
bool disc_has_file(Disc& disc, const char* name);

// The path of a file on the disc as messages show it: "Q:\\ROZURE.DEZ", "/media/cdrom/ROZURE.DEZ",
// "Z:\\discs\\disc4\\ROZURE.DEZ" or "disc1.cue:/ROZURE.DEZ".
void disc_path(const Disc& disc, const char* name, char (&path)[kPathSize]);

bool disc_open_archive(Disc& disc, const char* name, ArchiveReader& reader);

void disc_close(Disc& disc);

} // namespace zidura
