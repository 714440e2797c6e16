// Raw sectors and disc images from arbitrary bytes, for the fuzz targets of the sector check and
// the image readers; the unit tests replay what the fuzzers once failed on through the same code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace disc_input {

// Byte 0 bit 0 chooses the mode (set: Mode 2 Form 1); the bytes after it, cut or padded with
// zeros to 2352, are the sector. Checks it in a buffer of exactly its size and returns what
// went wrong: a good sector changed, a mended one whose EDC fails, a sector whose EDC matched
// taken for a bad one. Empty when all held.
std::string check_sector(const std::uint8_t* bytes, std::size_t size);

// The kinds of image an input may be, by its byte 0 modulo their count. The wrapped kinds come
// after the plain ones: "image.bin.ecm" alone and beside a cue sheet naming "image.bin", a zip
// archive, an "image.iso.gz", an "image.bin.xz" and an "image.isz"; then DiscJuggler, readcd
// and BlindWrite images.
enum class ImageKind : std::uint8_t {
    Iso,
    Nero,
    TocBin,
    LoneBin,
    CloneCd,
    Alcohol,
    CueBin,
    Ecm,
    CueEcm,
    Zip,
    Gzip,
    Xz,
    Isz,
    Cdi,      // a DiscJuggler image, one file
    CloneToc, // readcd's binary image.toc beside its data file image
    B6t,      // BlindWrite's image.b6t beside image.b00
    Count
};

// Makes an input of `kind` from an image file, and, for the kinds with a sheet, the sheet: a
// cue sheet or table of contents that names "image.bin", a CloneCD control file for
// "image.img", a media descriptor for "image.mdf", readcd's TOC for "image" or a BlindWrite
// descriptor for "image.b00".
std::string image_input(ImageKind kind, const std::string& image, const std::string& sheet = "");

// Writes the input as an image into a private folder (made once, its files reused), opens it as
// a disc, looks up the markers and the archive and reads a few blocks of it, then closes all.
// Returns false when the folder cannot be written, which is no finding. For kinds with a sheet,
// bytes 1 and 2 give the sheet's length (most significant byte first), the sheet follows and the
// rest is the file it describes; for the others the bytes after byte 0 are the image.
bool open_image(const std::uint8_t* bytes, std::size_t size);

} // namespace disc_input
