#include "disc/disc_image.h"

#include <cdio/logging.h>
#include <cstdlib>
#include <cstring>

#include "disc/image_kinds.h"
#include "platform/disc_os.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

// libcdio writes its warnings to standard error and, for an error, ends the process. Every
// failure it reports also comes back as a result that the caller turns into its own message,
// so the log has nothing to add.
void ignore_log(cdio_log_level_t, const char*) {}

void close_image(DiscImage* image) {
    if (image->raw.file != nullptr) std::fclose(image->raw.file);
    if (image->raw.source.close != nullptr) image->raw.source.close(image->raw.source.state);
    if (image->iso != nullptr) iso9660_close(image->iso);
    if (image->cdio != nullptr) cdio_destroy(image->cdio);
    wrapped_close(*image);
    std::free(image);
}

DiscOpen refused(Disc& disc, const Unwrapped& unwrapped) {
    std::snprintf(disc.missing, sizeof disc.missing, "%s", unwrapped.failed);
    switch (unwrapped.failure) {
    case UnpackResult::TooLarge:
        return DiscOpen::TooLarge;
    case UnpackResult::WriteFailed:
        return DiscOpen::ScratchFailed;
    default:
        return DiscOpen::Damaged;
    }
}

// Whether a .toc is readcd's binary full TOC rather than cdrdao's text, by its content: both
// programs name it so.
bool toc_is_clone(DiscImage& image, const char* path) {
    std::size_t length;
    return read_sheet(image, path, length) &&
           clone_toc_is_binary(reinterpret_cast<const std::uint8_t*>(image.text), length);
}

// The .b6t beside a BlindWrite data file `path` (its first, .b00), in either case of its
// extension: a user may name either file, as the data file is the large one they see.
bool blindwrite_descriptor(const char* path, char (&descriptor)[kPathSize]) {
    std::size_t length = std::strlen(path);
    const char* const extensions[] = {"b6t", "B6T"};
    for (const char* extension : extensions) {
        int written = std::snprintf(descriptor, sizeof descriptor, "%.*s%s",
                                    static_cast<int>(length - 3), path, extension);
        if (written > 0 && static_cast<std::size_t>(written) < sizeof descriptor &&
            disc_os_opens_as_file(descriptor))
            return true;
    }
    return false;
}

} // namespace

Described describe_image_file(DiscImage& image, const char* path, const char* name) {
    ImageLayout& layout = image.layout;
    char descriptor[kPathSize];
    std::snprintf(descriptor, sizeof descriptor, "%s", path);
    if (name != path) {
        // Its own name, without the folder a container keeps it in.
        const char* base = name;
        for (const char* c = name; *c != '\0'; ++c)
            if (*c == '/' || *c == '\\') base = c + 1;
        std::snprintf(layout.sheet_name, sizeof layout.sheet_name, "%s", base);
    }
    Described described = Described::Bad;
    if (has_extension(name, "cue"))
        described = cue_describe(image, path);
    else if (has_extension(name, "toc"))
        described =
            toc_is_clone(image, path) ? clone_describe(image, path) : toc_describe(image, path);
    else if (has_extension(name, "ccd"))
        described = ccd_describe(image, path);
    else if (has_extension(name, "mds"))
        described = mds_describe(image, path);
    else if (has_extension(name, "b6t"))
        described = b6t_describe(image, path);
    else if (has_extension(name, "b00") && blindwrite_descriptor(path, descriptor))
        described = b6t_describe(image, descriptor);
    else if (has_extension(name, "cdi"))
        return cdi_describe(image, path); // one file, its descriptor inside it
    else {
        layout.sheet_name[0] = '\0';
        bool is_chd = false;
        described = chd_describe(image, path, is_chd);
        if (is_chd) return described;
        bool footer = false;
        described = nero_describe(image, path, footer);
        if (footer) return described;
        if (iso_open(image, path)) {
            layout.kind = ImageKind::Iso;
            int file = add_image_file(layout, path);
            if (file < 0 || !add_track(layout, {1, TrackMode::Cooked, 0, kCookedStride, 0, 0}))
                return Described::Bad;
            choose_data_track(layout);
            return Described::Ok;
        }
        int file = add_image_file(layout, path);
        return file < 0 ? Described::Bad : raw_describe(image, file);
    }
    if (described == Described::Ok)
        std::snprintf(layout.sheet, sizeof layout.sheet, "%s",
                      layout.kind == ImageKind::BlindWrite ? descriptor : path);
    return described;
}

namespace {

// A wrapper by its name; any other file as the image it is.
Described describe_file(DiscImage& image, const char* path) {
    WrapKind wrap = wrap_kind(path);
    if (wrap != WrapKind::None) return wrapped_describe(image, path, wrap);
    return describe_image_file(image, path, path);
}

} // namespace

DiscOpen disc_image_open(Disc& disc) {
    cdio_log_set_handler(ignore_log);
    const HostKind kind = host_kind(disc.root);
    if (kind == HostKind::None) return DiscOpen::NoDisc;
    auto* image = static_cast<DiscImage*>(std::calloc(1, sizeof(DiscImage)));
    if (image == nullptr) return DiscOpen::BadImage;

    if (kind == HostKind::File) {
        Described described = describe_file(*image, disc.root);
        bool readable =
            described == Described::Ok && (image->iso != nullptr || open_data_track(*image));
        if (!readable) {
            DiscOpen result = DiscOpen::BadImage;
            if (described == Described::Missing) {
                std::snprintf(disc.missing, sizeof disc.missing, "%s", image->missing);
                disc.missing_not_a_file = image->not_a_file;
                result = DiscOpen::MissingFile;
            }
            // A wrapper's file that failed to decode is what the sheet failed on; one that is
            // not of its kind at all is no disc image, as any other file.
            if (image->unwrapped != nullptr && image->unwrapped->failure != UnpackResult::Ok &&
                image->unwrapped->failure != UnpackResult::NotThisKind)
                result = refused(disc, *image->unwrapped);
            if (described == Described::NeedsParent) result = DiscOpen::NeedsParent;
            close_image(image);
            return result;
        }
    } else {
        // A drive: one without a disc, or with an audio CD, holds no marker.
        image->cdio = cdio_open(disc.root, DRIVER_DEVICE);
        if (image->cdio == nullptr || !iso9660_fs_read_superblock(image->cdio, ISO_EXTENSION_ALL)) {
            close_image(image);
            return DiscOpen::NoDisc;
        }
        image->layout.kind = ImageKind::Drive;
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
    // The mark is an offset within one archive, so a value left from an earlier archive would mean
    // nothing for this one.
    disc.image->told_end = 0;
    return archive_open_image(reader, disc.image, file.first_block, file.size);
}

// Whole blocks go straight to the destination, partial ones through the bounce buffer. For offset
// 3000 and length 5000, block 1 gives 1096 bytes from byte 952 on, block 2 is read whole, and
// block 3 gives the last 1856.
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
            // Blocks that arrived before a failure still count, so the result is the length of the
            // good bytes at the front.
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
    // With the pointer null, a second close does nothing and lookups answer false.
    disc.image = nullptr;
}

} // namespace zidura

namespace zidura {

// The layout is part of the open image, so the pointer is dead after disc_image_close.
const ImageLayout* disc_image_layout(const Disc& disc) {
    return disc.image != nullptr ? &disc.image->layout : nullptr;
}

} // namespace zidura
