// Where the pictures go when a disc is dropped onto the program in Explorer and no -o is given.
// Explorer starts the program in whatever folder it likes (often the Windows folder), so the
// current folder is no place for them; they go into a new folder beside what was dropped:
//
//   C:\discs\disc1.cue   (an image)  ->  C:\discs\disc1
//   C:\discs\image       (an image without an extension)  ->  C:\discs\image pictures
//   C:\discs\Disc 1\     (a folder)  ->  C:\discs\Disc 1 pictures
//   Q:\ or Q: or Q       (a drive)   ->  disc1 ... disc4 in the folder of zidura.exe, by the
//                                        disc found, since nothing lies beside a drive
//
// A folder of pictures dropped together with their disc puts them back instead: a new image
// beside the disc, of the same kind and named "(edited)", and the patch players apply to the
// one file of theirs that changes:
//
//   C:\discs\disc1.cue  ->  C:\discs\disc1 (edited).cue (and .bin), disc1 (edited).xdelta
//   C:\discs\Disc 1\    ->  C:\discs\Disc 1 (edited)\ROZURE.DEZ, Disc 1 (edited).xdelta
//   Q:\                  ->  disc1 (edited)\ROZURE.DEZ and disc1 (edited).xdelta beside the
//                            program, as the pictures of a drive go there
#pragma once

#include "common/constants.h"
#include "disc/disc.h"

namespace zidura {

// `dropped` is the argument as given, `kind` what it turned out to be, `disc_number` 1 to 4,
// `program_folder` the program's folder ending in its separator (empty when not known). False
// when there is no such folder to give: a drive with no program folder, or a name too long.
bool dropped_output_folder(const char* dropped, DiscKind kind, int disc_number,
                           const char* program_folder, char (&folder)[kPathSize]);

// The new image (for a folder or drive, the folder the new archive goes into) and the patch of
// a disc `dropped` with its pictures. `extension` is that of the image written, where it is
// not the dropped one's (".cue" for a CHD, which is written as a sheet and its .bin; the inner
// image's for a zip or .gz, which is never written); null keeps the dropped one's. False when
// there are no such names to give, as for dropped_output_folder.
bool dropped_edited_names(const char* dropped, DiscKind kind, const char* extension,
                          int disc_number, const char* program_folder, char (&image)[kPathSize],
                          char (&patch)[kPathSize]);

// Whether `path` is a folder of pictures and no disc: it holds files named as zidura names
// pictures, and neither the archive nor a disc's marker. Explorer gives the items dropped
// together in no particular order, so this is how the pictures are told from their disc.
bool holds_pictures(const char* path);

// Whether the `count` items dropped are a folder of pictures and their disc: two items, one of
// them holds_pictures and the other not. `pictures` and `disc` are then their places.
bool dropped_with_pictures(char* const* items, int count, int& pictures, int& disc);

} // namespace zidura
