// Disc images as archivists keep them, in a wrapper: ECM ("disc.bin.ecm"), UltraISO's ISZ
// ("disc.isz", an .iso in chunks), a zip or 7z archive
// holding a sheet and its files or an .iso, or one compressed file ("disc.iso.gz",
// "disc.bin.xz", ".bz2"). The wrapper is decoded into scratch files (platform/scratch_file.h),
// one per member the image needs, and the image inside is then read by the reader of its own
// kind, as if its files lay in a folder: the sheet a zip holds names the other members. A cue
// sheet beside "disc.bin.ecm" or "disc.bin.xz" that names "disc.bin" reads the decoded file,
// as ECM sets are shared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constants.h"
#include "disc/packed/packed_read.h"
#include "disc/unpack.h"
#include "platform/scratch_file.h"

namespace zidura {

struct DiscImage;
enum class Described : std::uint8_t;

enum class WrapKind : std::uint8_t { None, Ecm, Zip, SevenZip, Gzip, Xz, Bzip2, Isz };

// The wrapper a path's name says, by its last extension in any case.
WrapKind wrap_kind(const char* path);

// The wrapper's name as messages give it: "ECM", "zip", "7z", "gzip", "xz", "bzip2", "ISZ".
const char* wrap_kind_name(WrapKind kind);

// Members of one container, and decoded files of one image: a file per track, a sheet.
inline constexpr std::size_t kMaxUnwrapped = 100;

struct UnwrappedFile {
    ScratchFile scratch;
    char name[kPathSize]; // the member's name in its container, or the decoded file's name
};

struct Unwrapped {
    WrapKind kind;                      // of the file the image was opened by
    char container[kPathSize];          // the zip or 7z whose members a sheet names
    char folder[kPathSize];             // the folder inside it of the member opened
    PackedEntry entries[kMaxUnwrapped]; // the container's regular files
    std::size_t entry_count;
    UnwrappedFile files[kMaxUnwrapped]; // decoded so far
    std::size_t file_count;
    std::uint64_t total;    // bytes decoded so far, of all files
    UnpackResult failure;   // the first decoding that failed, other than CutShort
    char failed[kPathSize]; // what it decoded, as messages name it
};

// Opens the image inside the wrapper `path` of `kind`. Described::Refused when a decoding
// failed past use (image.unwrapped->failure and ->failed say which).
Described wrapped_describe(DiscImage& image, const char* path, WrapKind kind);

// The file a sheet names from inside a container: the member `name` (`length` bytes), joined
// to the sheet's folder there. Returns its index in the layout; -1 when it is missing
// (image.missing then names it as "<container>:/<member>") or cannot be decoded.
int wrapped_member(DiscImage& image, const char* name, std::size_t length);

// Whether the sheets' files are looked up in a container rather than in a folder.
bool wrapped_in_container(const DiscImage& image);

// The file a sheet names, missing from `folder` (its path, "" for the current one), where the
// same name with a wrapper's extension lies there ("disc.bin.ecm" for "disc.bin"): decoded,
// added to the layout, its index returned. -1 when there is none, or it cannot be decoded.
int wrapped_sibling(DiscImage& image, const char* folder, const char* name, std::size_t length);

// Closes every scratch file, which goes with it.
void wrapped_close(DiscImage& image);

} // namespace zidura
