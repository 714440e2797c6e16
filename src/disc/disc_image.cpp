#include "disc/disc_image.h"

#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "disc/cd_sector.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

// Blocks asked of the driver at once. Drives refuse transfers beyond their limit, commonly
// 64 KiB; the cost of more calls is nothing beside the seek of a real drive.
constexpr std::size_t kBlocksPerRead = 32;

// A raw sector followed by its 96 bytes of subchannel, as some images store them.
constexpr std::size_t kRawSubchannelSize = 2448;

} // namespace

// The data track of an image. Where it stores whole raw sectors, each sector the walk reads is
// checked by its EDC and mended where it fails, as a drive does for itself.
struct RawTrack {
    bool checked;        // the sectors are raw; otherwise blocks are read cooked
    SectorMode mode;     // of raw sectors
    std::FILE* file;     // an image read here (no sheet, or Nero's); null when a library reads it
    std::uint64_t start; // byte offset of block 0 in `file`
    std::size_t stride;  // bytes from one sector to the next in `file`: 2048, 2352 or 2448
};

struct DiscImage {
    iso9660_t* iso; // an .iso file: blocks read straight from it
    CdIo_t* cdio;   // a cue sheet, another sheet the driver knows, or a drive
    RawTrack raw;
    std::uint64_t told_end; // the archive offset past the last mended sector told to the reader
    std::uint8_t sectors[kBlocksPerRead * kRawSubchannelSize]; // raw sectors as read
    std::uint8_t bounce[kSectorSize]; // the whole block behind a read that starts or ends inside it
};

namespace {

// The highest block an lsn_t can address.
constexpr std::uint64_t kLastBlock = INT32_MAX;

// libcdio writes its warnings to standard error and, for an error, ends the process. Every
// failure it reports also comes back as a result that the caller turns into its own message,
// so the log has nothing to add.
void ignore_log(cdio_log_level_t, const char*) {}

// The length of a directory name without its version suffix (";1") and without the dot an
// ISO 9660 name keeps when it has no extension ("DISK01.;1").
std::size_t listed_length(const char* listed) {
    std::size_t length = std::strlen(listed);
    std::size_t digits = length;
    while (digits > 0 && listed[digits - 1] >= '0' && listed[digits - 1] <= '9')
        --digits;
    if (digits < length && digits > 0 && listed[digits - 1] == ';') length = digits - 1;
    if (length > 0 && listed[length - 1] == '.') --length;
    return length;
}

struct RootFile {
    std::uint32_t first_block;
    std::uint64_t size; // bytes
};

// Picks `name` among the files of a root directory, one listed name at a time. An exact match
// wins over one that differs in case only, as in a folder.
struct RootMatch {
    const char* name;
    std::size_t name_length;
    bool found;
    bool exact;
    RootFile file;
};

void consider(RootMatch& match, const char* listed, std::uint32_t first_block, std::uint64_t size) {
    if (listed_length(listed) != match.name_length) return;
    if (strncasecmp(listed, match.name, match.name_length) != 0) return;
    bool same_case = std::strncmp(listed, match.name, match.name_length) == 0;
    if (match.found && (match.exact || !same_case)) return;
    match.file = {first_block, size};
    match.found = true;
    match.exact = same_case;
}

std::size_t read_blocks(DiscImage& image, ArchiveReader* reader, std::uint64_t block,
                        std::uint8_t* destination, std::size_t count);

std::uint32_t read_le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Root directories longer than this are not searched further: the game's root holds a handful
// of files, and a broken length must not send the search through the whole image.
constexpr std::uint32_t kMaxRootBlocks = 64;

// Volume descriptors looked at from block 16 on before giving up on finding their end.
constexpr std::uint32_t kMaxDescriptors = 32;

// The root directory of the disc. The volume descriptors from block 16 on give the
// root's extent: a Joliet one (a supplementary descriptor with the escape sequence %/@, %/C or
// %/E) where there is one, since its names keep their case and suffixes, as libiso9660 would
// read them; else the primary one. The directory's records give each name, place and size.
bool find_in_root(DiscImage& image, RootMatch& match) {
    std::uint8_t block[kSectorSize];
    std::uint8_t root[34];
    bool found_root = false;
    bool joliet = false;
    for (std::uint32_t n = 16; n < 16 + kMaxDescriptors && !joliet; ++n) {
        if (read_blocks(image, nullptr, n, block, 1) != 1) return false;
        if (std::memcmp(block + 1, "CD001", 5) != 0 || block[0] == 255) break;
        bool is_joliet = block[0] == 2 && block[88] == '%' && block[89] == '/' &&
                         (block[90] == '@' || block[90] == 'C' || block[90] == 'E');
        if ((block[0] == 1 && !found_root) || is_joliet) {
            std::memcpy(root, block + 156, sizeof root);
            found_root = true;
            joliet = is_joliet;
        }
    }
    if (!found_root) return false;
    std::uint32_t extent = read_le32(root + 2);
    std::uint32_t blocks = (read_le32(root + 10) + kSectorSize - 1) / kSectorSize;
    if (blocks > kMaxRootBlocks) blocks = kMaxRootBlocks;
    for (std::uint32_t n = 0; n < blocks; ++n) {
        if (read_blocks(image, nullptr, std::uint64_t{extent} + n, block, 1) != 1) return false;
        std::size_t at = 0;
        while (at + 33 <= kSectorSize && block[at] != 0) {
            std::size_t length = block[at];
            std::size_t name_length = block[at + 32];
            if (length < 33 || at + length > kSectorSize || 33 + name_length > length) break;
            const std::uint8_t* name = block + at + 33;
            bool directory = (block[at + 25] & 0x02) != 0;
            bool special = name_length == 1 && name[0] <= 1; // "." and ".."
            if (!directory && !special) {
                // Joliet names are UCS-2, most significant byte first; a character beyond
                // ASCII matches no name the program looks for.
                char listed[256];
                std::size_t chars = joliet ? name_length / 2 : name_length;
                for (std::size_t i = 0; i < chars; ++i) {
                    bool ascii = !joliet || (name[2 * i] == 0 && name[2 * i + 1] < 0x80);
                    listed[i] = static_cast<char>(!ascii   ? '?'
                                                  : joliet ? name[2 * i + 1]
                                                           : name[i]);
                }
                listed[chars] = '\0';
                consider(match, listed, read_le32(block + at + 2), read_le32(block + at + 10));
            }
            at += length;
        }
    }
    return match.found;
}

// Looks `name` up among the files of the root directory, read here for every image and drive:
// libiso9660's directory reader reads past its buffer on a broken Joliet name.
bool find_root_file(DiscImage& image, const char* name, RootFile& file) {
    RootMatch match{name, std::strlen(name), false, false, {}};
    if (!find_in_root(image, match)) return false;
    file = match.file;
    return true;
}

// Reads up to `length` bytes at `offset` of `file`; returns how many arrived. Whole CD images
// stay far below the 2 GiB a long reaches everywhere.
std::size_t read_some(std::FILE* file, std::uint64_t offset, std::uint8_t* destination,
                      std::size_t length) {
    if (offset > static_cast<std::uint64_t>(LONG_MAX) ||
        std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
        return 0;
    return std::fread(destination, 1, length, file);
}

// Reads `count` stored sectors of a track read here; returns how many arrived whole.
std::size_t read_file_sectors(const RawTrack& track, std::uint64_t block, std::uint8_t* destination,
                              std::size_t count) {
    if (block + count > (UINT64_MAX - track.start) / track.stride) return 0;
    return read_some(track.file, track.start + block * track.stride, destination,
                     count * track.stride) /
           track.stride;
}

// Reads `count` raw sectors from `block` on into `image.sectors`. Sectors that did not arrive
// are left zero, which no check passes.
void fetch_raw(DiscImage& image, std::uint64_t block, std::size_t count) {
    const RawTrack& raw = image.raw;
    std::size_t stride = raw.file != nullptr ? raw.stride : kRawSectorSize;
    std::memset(image.sectors, 0, count * stride);
    if (raw.file != nullptr) {
        read_file_sectors(raw, block, image.sectors, count);
        return;
    }
    auto lsn = static_cast<lsn_t>(block);
    if (cdio_read_audio_sectors(image.cdio, image.sectors, lsn,
                                static_cast<std::uint32_t>(count)) == DRIVER_OP_SUCCESS)
        return;
    // The run reaches past the image's end, or into a part the driver cannot read: sector by
    // sector, so that those before the failure still arrive.
    std::memset(image.sectors, 0, count * stride);
    for (std::size_t i = 0; i < count; ++i)
        if (cdio_read_audio_sectors(image.cdio, image.sectors + i * stride,
                                    lsn + static_cast<lsn_t>(i), 1) != DRIVER_OP_SUCCESS)
            return;
}

// Checks each raw sector, mends it where it can and delivers its 2048 bytes of data, up to the
// first that cannot be restored. A mended sector of the archive is told to the reader once,
// even when a retry reads it again.
std::size_t read_raw_blocks(DiscImage& image, ArchiveReader* reader, std::uint64_t block,
                            std::uint8_t* destination, std::size_t count) {
    fetch_raw(image, block, count);
    std::size_t stride = image.raw.file != nullptr ? image.raw.stride : kRawSectorSize;
    std::size_t data = cd_sector_data_offset(image.raw.mode);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* sector = image.sectors + i * stride;
        SectorState state = cd_sector_check(sector, image.raw.mode);
        if (state == SectorState::Unreadable) return i;
        if (state == SectorState::Corrected && reader != nullptr &&
            block + i >= reader->first_block) {
            std::uint64_t offset = (block + i - reader->first_block) * kSectorSize;
            if (offset >= image.told_end) {
                archive_note_corrected(*reader, offset);
                image.told_end = offset + kSectorSize;
            }
        }
        std::memcpy(destination + i * kSectorSize, sector + data, kSectorSize);
    }
    return count;
}

// Reads `count` blocks from `block` on; returns how many arrived, in order, before a failure.
std::size_t read_blocks(DiscImage& image, ArchiveReader* reader, std::uint64_t block,
                        std::uint8_t* destination, std::size_t count) {
    if (block > kLastBlock || count > kLastBlock - block + 1) return 0;
    if (image.raw.checked) return read_raw_blocks(image, reader, block, destination, count);
    if (image.raw.file != nullptr) return read_file_sectors(image.raw, block, destination, count);
    auto lsn = static_cast<lsn_t>(block);
    if (image.iso != nullptr) {
        long got = iso9660_iso_seek_read(image.iso, destination, lsn, static_cast<long>(count));
        return got == static_cast<long>(count * kSectorSize) ? count : 0;
    }
    return cdio_read_data_sectors(image.cdio, destination, lsn, ISO_BLOCKSIZE,
                                  static_cast<std::uint32_t>(count)) == DRIVER_OP_SUCCESS
               ? count
               : 0;
}

// Whether the image behind `image.cdio` stores its data track's sectors raw: then they are read
// whole and checked. The first track holds the file system; its block 16 the volume descriptor.
void probe_raw_track(DiscImage& image) {
    track_t track = cdio_get_first_track_num(image.cdio);
    track_format_t format = cdio_get_track_format(image.cdio, track);
    if (format != TRACK_FORMAT_DATA && format != TRACK_FORMAT_XA) return;
    if (cdio_read_audio_sectors(image.cdio, image.sectors, 16, 1) != DRIVER_OP_SUCCESS) return;
    if (!cd_has_sync(image.sectors)) return;
    image.raw.checked = true;
    image.raw.mode = format == TRACK_FORMAT_XA ? SectorMode::Mode2Form1 : SectorMode::Mode1;
}

std::uint64_t read_be(const std::uint8_t* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | at[i];
    return value;
}

// Reads `length` bytes at `offset` of `file`; false unless all arrive.
bool read_at(std::FILE* file, std::uint64_t offset, std::uint8_t* destination, std::size_t length) {
    return read_some(file, offset, destination, length) == length;
}

// Nero's track modes of 2048-byte blocks: 0 for Mode 1, 2 for Mode 2 Form 1. The others hold
// 2336 bytes of a Mode 2 sector or audio.
bool cooked_nero_mode(std::uint64_t mode) {
    return mode == 0 || mode == 2;
}

// The track of a Nero image, from the chunks at its end: "NER5" and a 64-bit offset (or, from
// older versions, "NERO" and a 32-bit one) in the last bytes point at them. A track written at
// once (ETN2, ETNF) holds 2048-byte blocks of Mode 1 or Mode 2 Form 1; a disc written at once
// (DAOX, DAOI) gives its first track's sector size and where its index 1 starts.
bool find_nero_track(std::FILE* file, RawTrack& track) {
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    long size = std::ftell(file);
    std::uint8_t tail[12];
    if (size < 12 || !read_at(file, static_cast<std::uint64_t>(size) - 12, tail, sizeof tail))
        return false;
    std::uint64_t footer;
    if (std::memcmp(tail, "NER5", 4) == 0)
        footer = read_be(tail + 4, 8);
    else if (std::memcmp(tail + 4, "NERO", 4) == 0)
        footer = read_be(tail + 8, 4);
    else
        return false;
    constexpr std::size_t kMaxFooter = 64 * 1024;
    std::uint64_t end = static_cast<std::uint64_t>(size) - 12;
    if (footer >= end || end - footer > kMaxFooter) return false;
    std::size_t length = static_cast<std::size_t>(end - footer);
    auto* chunks = static_cast<std::uint8_t*>(std::malloc(length));
    if (chunks == nullptr) return false;
    bool found = false;
    if (read_at(file, footer, chunks, length)) {
        for (std::size_t at = 0; !found && at + 8 <= length;) {
            const std::uint8_t* id = chunks + at;
            std::uint64_t size_of = read_be(chunks + at + 4, 4);
            const std::uint8_t* data = chunks + at + 8;
            if (size_of > length - at - 8 || std::memcmp(id, "END!", 4) == 0) break;
            if (std::memcmp(id, "ETN2", 4) == 0 && size_of >= 32) {
                track.start = read_be(data, 8);
                track.stride = cooked_nero_mode(read_be(data + 16, 4)) ? kSectorSize : 0;
                found = true;
            } else if (std::memcmp(id, "ETNF", 4) == 0 && size_of >= 20) {
                track.start = read_be(data, 4);
                track.stride = cooked_nero_mode(read_be(data + 8, 4)) ? kSectorSize : 0;
                found = true;
            } else if ((std::memcmp(id, "DAOX", 4) == 0 && size_of >= 22 + 42) ||
                       (std::memcmp(id, "DAOI", 4) == 0 && size_of >= 22 + 30)) {
                bool wide = id[3] == 'X';
                const std::uint8_t* first = data + 22;
                track.stride = static_cast<std::size_t>(read_be(first + 12, 2));
                track.start = wide ? read_be(first + 26, 8) : read_be(first + 22, 4);
                found = true;
            }
            at += 8 + static_cast<std::size_t>(size_of);
        }
    }
    std::free(chunks);
    return found && (track.stride == kSectorSize || track.stride == kRawSectorSize ||
                     track.stride == kRawSubchannelSize);
}

// An image read here: raw sectors without a sheet (a .bin alone, CloneCD's .img, Alcohol's
// .mdf), recognised by the sync pattern at sectors 0 and 16 and their stride by where the
// second sector's sync lies; or a Nero image. Raw sectors take their mode from the header of
// sector 16, where the volume descriptor must be.
bool open_file_track(DiscImage& image, const char* path, bool cooked) {
    std::FILE* file = host_fopen(path, "rb");
    if (file == nullptr) return false;
    // Sectors are read in runs straight into the image's buffers; stdio's own would only copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    RawTrack track{false, SectorMode::Mode1, file, 0, 0};
    std::uint8_t head[kRawSubchannelSize + 16];
    if (read_at(file, 0, head, sizeof head) && cd_has_sync(head)) {
        if (cd_has_sync(head + kRawSectorSize))
            track.stride = kRawSectorSize;
        else if (cd_has_sync(head + kRawSubchannelSize))
            track.stride = kRawSubchannelSize;
    }
    if (track.stride == 0 && cooked) track.stride = kSectorSize;
    if (track.stride == 0 && !find_nero_track(file, track)) {
        std::fclose(file);
        return false;
    }
    image.raw = track;
    std::uint8_t sector16[16];
    if (track.stride != kSectorSize) {
        if (!read_at(file, track.start + 16 * track.stride, sector16, sizeof sector16) ||
            !cd_has_sync(sector16) || (sector16[15] != 1 && sector16[15] != 2))
            return false;
        image.raw.checked = true;
        image.raw.mode = sector16[15] == 1 ? SectorMode::Mode1 : SectorMode::Mode2Form1;
    }
    std::uint8_t block[kSectorSize];
    return read_blocks(image, nullptr, 16, block, 1) == 1 && block[0] == 1 &&
           std::memcmp(block + 1, "CD001", 5) == 0;
}

bool has_extension(const char* path, const char* extension) {
    std::size_t length = std::strlen(path);
    return length > 4 && path[length - 4] == '.' && strcasecmp(path + length - 3, extension) == 0;
}

// Sheets longer than this are read only this far: the statements that matter come first.
constexpr std::size_t kSheetSize = 16 * 1024;

// Reads the start of the sheet at `path` into `text`, ended by a NUL.
bool read_sheet(const char* path, char (&text)[kSheetSize]) {
    std::FILE* file = host_fopen(path, "rb");
    if (file == nullptr) return false;
    std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    return true;
}

// The file named in double quotes after `statement` in the sheet at `sheet`, as a path from the
// sheet's folder unless it is absolute.
bool quoted_path(const char* sheet, const char* statement, char (&path)[kPathSize]) {
    const char* open = std::strchr(statement, '"');
    const char* close = open != nullptr ? std::strchr(open + 1, '"') : nullptr;
    if (close == nullptr) return false;
    int name_length = static_cast<int>(close - open - 1);
    const char* slash = std::strrchr(sheet, '/');
    const char* backslash = std::strrchr(sheet, '\\');
    if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
    bool absolute = open[1] == '/' || open[1] == '\\' || (name_length > 1 && open[2] == ':');
    int folder_length = slash != nullptr && !absolute ? static_cast<int>(slash - sheet + 1) : 0;
    int written =
        std::snprintf(path, sizeof path, "%.*s%.*s", folder_length, sheet, name_length, open + 1);
    return written > 0 && static_cast<std::size_t>(written) < sizeof path;
}

// The data file a cdrdao table of contents names first, in its FILE or DATAFILE statement
// (libcdio would look for it in the current folder, not beside the .toc). Sets `cooked` when
// the first track holds 2048-byte blocks rather than raw sectors.
bool toc_data_file(const char* toc, char (&path)[kPathSize], bool& cooked) {
    char text[kSheetSize];
    if (!read_sheet(toc, text)) return false;
    const char* track = std::strstr(text, "TRACK ");
    if (track == nullptr) return false;
    cooked = std::strncmp(track + 6, "MODE1_RAW", 9) != 0 &&
             std::strncmp(track + 6, "MODE2_FORM1_RAW", 15) != 0 &&
             std::strncmp(track + 6, "MODE2_RAW", 9) != 0;
    const char* statement = std::strstr(track, "FILE ");
    return statement != nullptr && quoted_path(toc, statement, path);
}

// The file of a cue sheet whose first track holds 2048-byte blocks, which libcdio's cue reader
// takes for raw sectors. False for any other cue sheet, which libcdio reads.
bool cue_cooked_file(const char* cue, char (&path)[kPathSize]) {
    char text[kSheetSize];
    if (!read_sheet(cue, text)) return false;
    const char* statement = std::strstr(text, "FILE ");
    const char* track = statement != nullptr ? std::strstr(statement, "TRACK ") : nullptr;
    const char* mode = track != nullptr ? std::strchr(track + 6, ' ') : nullptr;
    if (mode == nullptr) return false;
    bool cooked =
        std::strncmp(mode, " MODE1/2048", 11) == 0 || std::strncmp(mode, " MODE2/2048", 11) == 0;
    return cooked && quoted_path(cue, statement, path);
}

// The file that holds the sectors of the image `argument` names. CloneCD's .ccd and Alcohol's
// .mds describe the image beside them, of the same name: the image itself is read. Sets
// `cooked` when the sectors are known to be 2048-byte blocks.
bool image_file(const char* argument, char (&path)[kPathSize], bool& cooked) {
    cooked = false;
    if (has_extension(argument, "toc")) return toc_data_file(argument, path, cooked);
    if (has_extension(argument, "cue") && cue_cooked_file(argument, path)) {
        cooked = true;
        return true;
    }
    std::snprintf(path, sizeof path, "%s", argument);
    if (!has_extension(path, "ccd") && !has_extension(path, "mds")) return true;
    char* extension = path + std::strlen(path) - 3;
    bool upper = extension[0] >= 'A' && extension[0] <= 'Z';
    if (strcasecmp(extension, "ccd") == 0)
        std::memcpy(extension, upper ? "IMG" : "img", 3);
    else
        std::memcpy(extension, upper ? "MDF" : "mdf", 3);
    return true;
}

void close_image(DiscImage* image) {
    if (image->raw.file != nullptr) std::fclose(image->raw.file);
    if (image->iso != nullptr) iso9660_close(image->iso);
    if (image->cdio != nullptr) cdio_destroy(image->cdio);
    std::free(image);
}

} // namespace

DiscOpen disc_image_open(Disc& disc) {
    cdio_log_set_handler(ignore_log);
    const HostKind kind = host_kind(disc.root);
    if (kind == HostKind::None) return DiscOpen::NoDisc;
    auto* image = static_cast<DiscImage*>(std::calloc(1, sizeof(DiscImage)));
    if (image == nullptr) return DiscOpen::BadImage;

    if (kind == HostKind::File) {
        // An .iso is recognised by its volume descriptor, raw sectors without a sheet by their
        // sync pattern, a Nero image by its last bytes (libcdio's Nero driver misplaces
        // 2048-byte blocks); anything else had better be a cue sheet, or the .bin beside one.
        char path[kPathSize];
        bool cooked = false;
        bool readable = false;
        if (image_file(disc.root, path, cooked)) {
            char library_path[kPathSize];
            if (host_library_path(path, library_path))
                image->iso = iso9660_open_ext(library_path, ISO_EXTENSION_ALL);
            readable = image->iso != nullptr || open_file_track(*image, path, cooked);
        }
        if (!readable && image->raw.file == nullptr && image->iso == nullptr) {
            char library_path[kPathSize];
            if (host_library_path(disc.root, library_path))
                image->cdio = cdio_open(library_path, DRIVER_BINCUE);
            readable = image->cdio != nullptr &&
                       iso9660_fs_read_superblock(image->cdio, ISO_EXTENSION_ALL);
            if (readable) probe_raw_track(*image);
        }
        if (!readable) {
            close_image(image);
            return DiscOpen::BadImage;
        }
    } else {
        // A drive: one without a disc, or with an audio CD, holds no marker.
        image->cdio = cdio_open(disc.root, DRIVER_DEVICE);
        if (image->cdio == nullptr || !iso9660_fs_read_superblock(image->cdio, ISO_EXTENSION_ALL)) {
            close_image(image);
            return DiscOpen::NoDisc;
        }
    }
    disc.image = image;
    return DiscOpen::Ok;
}

bool disc_image_has_file(Disc& disc, const char* name) {
    RootFile file;
    return disc.image != nullptr && find_root_file(*disc.image, name, file);
}

bool disc_image_open_file(Disc& disc, const char* name, ArchiveReader& reader) {
    RootFile file;
    if (disc.image == nullptr || !find_root_file(*disc.image, name, file)) return false;
    disc.image->told_end = 0;
    return archive_open_image(reader, disc.image, file.first_block, file.size);
}

std::size_t disc_image_read(ArchiveReader& reader, std::uint64_t offset, std::uint8_t* destination,
                            std::size_t length) {
    DiscImage& image = *reader.image;
    std::size_t done = 0;
    while (done < length) {
        std::uint64_t at = offset + done;
        std::uint64_t block = reader.first_block + at / kSectorSize;
        std::size_t within = static_cast<std::size_t>(at % kSectorSize);
        std::size_t wanted = length - done;
        if (within == 0 && wanted >= kSectorSize) {
            std::size_t count = wanted / kSectorSize;
            if (count > kBlocksPerRead) count = kBlocksPerRead;
            std::size_t got = read_blocks(image, &reader, block, destination + done, count);
            done += got * kSectorSize;
            if (got < count) break;
        } else {
            if (read_blocks(image, &reader, block, image.bounce, 1) != 1) break;
            std::size_t n = kSectorSize - within < wanted ? kSectorSize - within : wanted;
            std::memcpy(destination + done, image.bounce + within, n);
            done += n;
        }
    }
    if (done < length) reader.failed = true;
    return done;
}

void disc_image_close(Disc& disc) {
    if (disc.image == nullptr) return;
    close_image(disc.image);
    disc.image = nullptr;
}

} // namespace zidura
