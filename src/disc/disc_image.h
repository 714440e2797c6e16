// A disc read from an image file or an optical drive, without mounting it.
//
// An .iso holds the data track's 2048-byte blocks one after another; libiso9660 tells it by its
// volume descriptor. Every other kind is read here from its files: a cue sheet, a cdrdao table
// of contents, CloneCD's control file or Alcohol's media descriptor says which files hold which
// tracks and where (each kind in its own image_*.cpp), a Nero image says it in the chunks at its
// end, and raw sectors without a sheet tell their stride by their sync pattern. An image in a
// wrapper (ECM, zip, 7z, gzip, xz, bzip2) is decoded into scratch files first and then read as
// the kind inside (wrapped.h). The kind fills an ImageLayout (image_layout.h); its data track,
// the first that is not audio in the last session, is read by 2048-byte block, whatever the
// sectors' size, by the block numbers its file system gives them. A drive is read through libcdio's
// driver. The root directory of every disc is read here, by its Joliet names or else its ISO 9660
// ones, and the markers and the archive are looked up in it by name, ignoring case and the version
// suffix
// (";1").
//
// Every raw sector of the data track is checked by its EDC and mended from its parity when it
// fails (cd_sector.h); a sector past mending ends the read before it. A drive checks and
// mends for itself and is read cooked.
//
// The archive is then served through the same reader as a plain file, by 2048-byte block, so
// the walk never learns where its bytes come from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disc/archive_reader.h"
#include "disc/disc.h"
#include "disc/image_layout.h"

namespace zidura {

// Opens the image or drive named by `disc.root` and sets `disc.image`. NoDisc for a drive that
// holds no readable data disc, BadImage for a file that is not a readable disc image,
// MissingFile (and `disc.missing`) for a sheet that names a file that is not there.
DiscOpen disc_image_open(Disc& disc);

// Whether the image's root directory lists a file of this name.
bool disc_image_has_file(Disc& disc, const char* name);

// Opens the file of this name in the root directory for the walk.
bool disc_image_open_file(Disc& disc, const char* name, ArchiveReader& reader);

// Serves a read of `reader`, an archive opened by disc_image_open_file. `length` does not reach
// past the archive's end. Sets `reader.failed` when a sector cannot be read.
std::size_t disc_image_read(ArchiveReader& reader, std::uint64_t offset, std::uint8_t* destination,
                            std::size_t length);

// How the open image is stored; null when none is open.
const ImageLayout* disc_image_layout(const Disc& disc);

void disc_image_close(Disc& disc);

} // namespace zidura
