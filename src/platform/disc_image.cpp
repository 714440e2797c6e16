#include "platform/disc_image.h"

#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace zidura {

struct DiscImage {
    iso9660_t* iso; // an .iso file: blocks read straight from it
    CdIo_t* cdio;   // a cue sheet or a drive: the driver strips each raw sector to its 2048 bytes
    std::uint8_t bounce[kSectorSize]; // the whole block behind a read that starts or ends inside it
};

namespace {

// Blocks asked of the driver at once. Drives refuse transfers beyond their limit, commonly
// 64 KiB; the cost of more calls is nothing beside the seek of a real drive.
constexpr std::size_t kBlocksPerRead = 32;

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

// Looks `name` up among the files of the root directory. An exact match wins over one that
// differs in case only, as in a folder.
bool find_root_file(DiscImage& image, const char* name, RootFile& file) {
    CdioList_t* list = image.iso != nullptr ? iso9660_ifs_readdir(image.iso, "/")
                                            : iso9660_fs_readdir(image.cdio, "/");
    if (list == nullptr) return false;
    std::size_t name_length = std::strlen(name);
    bool found = false;
    bool exact = false;
    CdioListNode_t* node;
    _CDIO_LIST_FOREACH(node, list) {
        const auto* entry = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(node));
        if (entry == nullptr || entry->type != iso9660_stat_t::_STAT_FILE || entry->lsn < 0)
            continue;
        if (listed_length(entry->filename) != name_length) continue;
        if (strncasecmp(entry->filename, name, name_length) != 0) continue;
        bool same_case = std::strncmp(entry->filename, name, name_length) == 0;
        if (found && (exact || !same_case)) continue;
        file.first_block = static_cast<std::uint32_t>(entry->lsn);
        file.size = entry->size;
        found = true;
        exact = same_case;
    }
    iso9660_filelist_free(list);
    return found;
}

bool read_blocks(DiscImage& image, std::uint64_t block, std::uint8_t* destination,
                 std::size_t count) {
    if (block > kLastBlock || count > kLastBlock - block + 1) return false;
    auto lsn = static_cast<lsn_t>(block);
    if (image.iso != nullptr) {
        long got = iso9660_iso_seek_read(image.iso, destination, lsn, static_cast<long>(count));
        return got == static_cast<long>(count * kSectorSize);
    }
    return cdio_read_data_sectors(image.cdio, destination, lsn, ISO_BLOCKSIZE,
                                  static_cast<std::uint32_t>(count)) == DRIVER_OP_SUCCESS;
}

void close_image(DiscImage* image) {
    if (image->iso != nullptr) iso9660_close(image->iso);
    if (image->cdio != nullptr) cdio_destroy(image->cdio);
    std::free(image);
}

} // namespace

DiscOpen disc_image_open(Disc& disc) {
    cdio_log_set_handler(ignore_log);
    struct stat info;
    if (stat(disc.root, &info) != 0) return DiscOpen::NoDisc;
    auto* image = static_cast<DiscImage*>(std::calloc(1, sizeof(DiscImage)));
    if (image == nullptr) return DiscOpen::BadImage;

    if (S_ISREG(info.st_mode)) {
        // An .iso is recognised by its volume descriptor; anything else had better be a cue
        // sheet (or the .bin beside one).
        image->iso = iso9660_open_ext(disc.root, ISO_EXTENSION_ALL);
        if (image->iso == nullptr) image->cdio = cdio_open(disc.root, DRIVER_BINCUE);
        bool readable =
            image->iso != nullptr ||
            (image->cdio != nullptr && iso9660_fs_read_superblock(image->cdio, ISO_EXTENSION_ALL));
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
            if (!read_blocks(image, block, destination + done, count)) break;
            done += count * kSectorSize;
        } else {
            if (!read_blocks(image, block, image.bounce, 1)) break;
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
