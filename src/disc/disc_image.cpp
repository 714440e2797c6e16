#include "disc/disc_image.h"

#include <cdio/logging.h>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "disc/image_kinds.h"

namespace zidura {
namespace {

// libcdio writes its warnings to standard error and, for an error, ends the process. Every
// failure it reports also comes back as a result that the caller turns into its own message,
// so the log has nothing to add.
void ignore_log(cdio_log_level_t, const char*) {}

ImageKind kind_of(const char* path) {
    if (has_extension(path, "cue")) return ImageKind::Cue;
    if (has_extension(path, "toc")) return ImageKind::Toc;
    if (has_extension(path, "ccd")) return ImageKind::CloneCd;
    if (has_extension(path, "mds")) return ImageKind::Alcohol;
    if (has_extension(path, "nrg")) return ImageKind::Nero;
    return ImageKind::Raw;
}

// The file that holds the sectors of the image `argument` names. Sets `cooked` when the
// sectors are known to be 2048-byte blocks.
bool image_file(const char* argument, char (&path)[kPathSize], bool& cooked) {
    cooked = false;
    if (has_extension(argument, "toc")) return toc_data_file(argument, path, cooked);
    if (has_extension(argument, "cue") && cue_cooked_file(argument, path)) {
        cooked = true;
        return true;
    }
    if (has_extension(argument, "ccd"))
        ccd_data_file(argument, path);
    else if (has_extension(argument, "mds"))
        mds_data_file(argument, path);
    else
        std::snprintf(path, sizeof path, "%s", argument);
    return true;
}

// The image's description for whatever writes it back: one file holding the data track.
void describe(DiscImage& image, ImageKind kind, const char* sheet, const char* file) {
    ImageLayout& layout = image.layout;
    layout.kind = kind;
    if (sheet != nullptr) std::snprintf(layout.sheet, sizeof layout.sheet, "%s", sheet);
    if (file == nullptr) return;
    std::snprintf(layout.files[0].path, sizeof layout.files[0].path, "%s", file);
    layout.files[0].first_track = 0;
    layout.files[0].track_count = 1;
    layout.file_count = 1;
    const RawTrack& raw = image.raw;
    bool cooked = image.iso != nullptr || !raw.checked;
    std::size_t stride = image.iso != nullptr    ? kCookedStride
                         : image.cdio != nullptr ? (raw.checked ? kRawStride : kCookedStride)
                                                 : raw.stride;
    TrackMode mode = cooked                          ? TrackMode::Cooked
                     : raw.mode == SectorMode::Mode1 ? TrackMode::RawMode1
                                                     : TrackMode::RawMode2Form1;
    std::uint64_t start = image.cdio == nullptr && image.iso == nullptr ? raw.start : 0;
    layout.tracks[0] = {1, mode, 0, stride, start, 0};
    layout.track_count = 1;
    layout.data_track = 0;
    layout.data_file = 0;
    layout.data_start = start;
    layout.data_stride = stride;
    layout.data_mode = mode;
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
    struct stat info;
    if (stat(disc.root, &info) != 0) return DiscOpen::NoDisc;
    auto* image = static_cast<DiscImage*>(std::calloc(1, sizeof(DiscImage)));
    if (image == nullptr) return DiscOpen::BadImage;

    if (S_ISREG(info.st_mode)) {
        // An .iso is recognised by its volume descriptor, raw sectors without a sheet by their
        // sync pattern, a Nero image by its last bytes (libcdio's Nero driver misplaces
        // 2048-byte blocks); anything else had better be a cue sheet, or the .bin beside one.
        char path[kPathSize];
        bool cooked = false;
        bool readable = false;
        ImageKind kind = kind_of(disc.root);
        if (image_file(disc.root, path, cooked)) {
            readable = iso_open(*image, path) || raw_open(*image, path, cooked);
            // 2048-byte blocks are an .iso unless a sheet named them.
            if (readable && image->iso != nullptr && kind == ImageKind::Raw) kind = ImageKind::Iso;
            if (readable)
                describe(*image, kind,
                         kind == ImageKind::Iso || kind == ImageKind::Raw || kind == ImageKind::Nero
                             ? nullptr
                             : disc.root,
                         path);
        }
        if (!readable && image->raw.file == nullptr && image->iso == nullptr) {
            readable = cue_open_driver(*image, disc.root);
            if (readable)
                describe(*image, ImageKind::Cue, disc.root, cdio_get_arg(image->cdio, "source"));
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
        describe(*image, ImageKind::Drive, nullptr, nullptr);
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

namespace zidura {

const ImageLayout* disc_image_layout(const Disc& disc) {
    return disc.image != nullptr ? &disc.image->layout : nullptr;
}

} // namespace zidura
