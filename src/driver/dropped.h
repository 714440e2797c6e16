// Where the pictures go when a disc is dropped onto the program in Explorer and no -o is given.
// Explorer starts the program in whatever folder it likes (often the Windows folder), so the
// current folder is no place for them; they go into a new folder beside what was dropped:
//
//   C:\discs\disc1.cue   (an image)  ->  C:\discs\disc1
//   C:\discs\image       (an image without an extension)  ->  C:\discs\image pictures
//   C:\discs\Disc 1\     (a folder)  ->  C:\discs\Disc 1 pictures
//   Q:\ or Q: or Q       (a drive)   ->  disc1 ... disc4 in the folder of zidura.exe, by the
//                                        disc found, since nothing lies beside a drive
#pragma once

#include "common/constants.h"
#include "disc/disc.h"

namespace zidura {

// `dropped` is the argument as given, `kind` what it turned out to be, `disc_number` 1 to 4,
// `program_folder` the program's folder ending in its separator (empty when not known). False
// when there is no such folder to give: a drive with no program folder, or a name too long.
bool dropped_output_folder(const char* dropped, DiscKind kind, int disc_number,
                           const char* program_folder, char (&folder)[kPathSize]);

} // namespace zidura
