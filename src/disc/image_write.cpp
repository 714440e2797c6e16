// The patched copy's stream, common to every image kind; the kind's writer (image_*_write.cpp)
// says which files there are, what they are called, and where the data track lies.
#include "disc/image_write.h"

#include <cstring>

#include "disc/archive_reader.h"
#include "disc/disc_image.h"
#include "disc/image_kinds.h"
#include "disc/image_output_kind.h"
#include "disc/image_write_kinds.h"
#include "platform/file_identity.h"
#include "platform/host_file.h"
#include "platform/output_file_os.h"

namespace zidura {
namespace {

// Cuts a text that is too long down to kPathSize - 1 bytes and still terminates it. patch_add_file
// refuses such paths beforehand, so a path that is opened or created is not shortened here.
void set_path(char (&path)[kPathSize], const char* text) {
    std::size_t length = std::strlen(text);
    if (length >= kPathSize) length = kPathSize - 1;
    std::memcpy(path, text, length);
    path[length] = '\0';
}

// Refills the read window when it is used up. False at the input's end or when the read
// failed (`std::ferror` tells which).
bool fill_window(ImageCopy& patch) {
    if (patch.window_at < patch.window_used) return true;
    patch.window_at = 0;
    if (patch.generate != nullptr) {
        patch.window_used = patch.generate(patch.image, patch.generated, patch.buffer,
                                           kPatchCopySize, patch.generate_failed);
        patch.generated += patch.window_used;
    } else {
        patch.window_used = std::fread(patch.buffer, 1, kPatchCopySize, patch.input);
    }
    return patch.window_used > 0;
}

bool input_failed(ImageCopy& patch) {
    return patch.generate != nullptr ? patch.generate_failed : std::ferror(patch.input) != 0;
}

void close_input(ImageCopy& patch) {
    if (patch.input != nullptr) std::fclose(patch.input);
    patch.input = nullptr;
}

// Starts reading `path` front to back, or the generated data file from its start.
bool open_input(ImageCopy& patch, const char* path) {
    patch.copied = 0;
    patch.window_at = 0;
    patch.window_used = 0;
    if (patch.generate != nullptr) {
        patch.generated = 0;
        patch.generate_failed = false;
        return true;
    }
    patch.input = host_fopen(path, "rb");
    if (patch.input == nullptr) return false;
    // Read in large pieces into the window; stdio's own buffer would only copy.
    std::setvbuf(patch.input, nullptr, _IONBF, 0);
    patch.copied = 0;
    patch.window_at = 0;
    patch.window_used = 0;
    return true;
}

// Writes the input out as it is from where the copy stands up to byte `end` of it; `to_end`: up
// to the file's end, wherever that is. ReadFailed when the file ends first or a read fails;
// WriteFailed as soon as a write has failed, rather than after reading the rest.
CopyResult copy_until(ImageCopy& patch, std::uint64_t end, bool to_end) {
    while (to_end || patch.copied < end) {
        if (!fill_window(patch))
            return to_end && !input_failed(patch) ? CopyResult::Ok : CopyResult::ReadFailed;
        std::size_t n = patch.window_used - patch.window_at;
        if (!to_end && end - patch.copied < n) n = static_cast<std::size_t>(end - patch.copied);
        if (patch.writer != nullptr)
            patch_same(*patch.writer, patch.buffer + patch.window_at, n);
        else
            output_write(patch.out, patch.buffer + patch.window_at, n);
        patch.window_at += n;
        patch.copied += n;
        if (patch.out.failed || (patch.writer != nullptr && patch.writer->out.failed))
            return CopyResult::WriteFailed;
    }
    return CopyResult::Ok;
}

// Takes the next `length` bytes of the input into `destination`, instead of copying them.
bool take_input(ImageCopy& patch, std::uint8_t* destination, std::size_t length) {
    while (length > 0) {
        if (!fill_window(patch)) return false;
        std::size_t n = patch.window_used - patch.window_at;
        if (length < n) n = length;
        std::memcpy(destination, patch.buffer + patch.window_at, n);
        patch.window_at += n;
        patch.copied += n;
        destination += n;
        length -= n;
    }
    return true;
}

// The data track's blocks as an .iso holds them, up to block `end`: each stored sector cut to
// its data.
CopyResult cook_until(ImageCopy& patch, std::uint64_t end) {
    while (patch.cooked_next < end) {
        if (!take_input(patch, patch.sector, patch.stride)) return CopyResult::ReadFailed;
        output_write(patch.out, patch.sector + patch.data_offset, kSectorSize);
        ++patch.cooked_next;
        if (patch.out.failed) return CopyResult::WriteFailed;
    }
    return CopyResult::Ok;
}

CopyResult create_output(ImageCopy& patch, int file) {
    if (output_create(patch.out, nullptr, patch.files[file].output) != OutputOpen::Ok)
        return CopyResult::CannotCreate;
    return CopyResult::Ok;
}

// The written file `file` closes and waits for its rename.
CopyResult close_output(ImageCopy& patch, int file) {
    if (!output_close(patch.out)) return CopyResult::WriteFailed;
    output_hand_over(patch.out, patch.closed[file]);
    return CopyResult::Ok;
}

CopyResult fail(ImageCopy& patch, CopyResult result, const char* path,
                char (&failed_path)[kPathSize]) {
    set_path(failed_path, path);
    image_copy_abort(patch);
    return result;
}

// Nothing open, nothing written: image_copy_abort has nothing to do.
void reset(ImageCopy& patch) {
    patch.failed_path[0] = '\0';
    patch.file_count = 0;
    patch.data_file = 0;
    patch.sheet_length = 0;
    patch.sheet_name_count = 0;
    patch.input = nullptr;
    patch.generate = nullptr;
    patch.writing = false;
    patch.writer = nullptr;
    patch.next_block = 0;
    patch.cook = false;
    patch.cooked_next = 0;
    patch.cooked_blocks = 0;
    patch.archive_first = 0;
    patch.archive_blocks = 0;
    for (ClosedFile& closed : patch.closed)
        closed.temp_slot = -1;
    patch.out.fd = -1;
    patch.out.temp_slot = -1;
    patch.out.buffer = nullptr;
    patch.out.sink = nullptr;
    patch.out.used = 0;
}

// A file that holds no archive sector, copied whole; a sheet, rewritten.
CopyResult write_companion(ImageCopy& patch, int file, char (&failed_path)[kPathSize]) {
    const CopyFile& names = patch.files[file];
    CopyResult result = create_output(patch, file);
    if (result != CopyResult::Ok) return fail(patch, result, names.output, failed_path);
    if (file == 0 && patch.sheet_length > 0) {
        copy_rewrite_sheet(patch);
    } else {
        if (!open_input(patch, names.input))
            return fail(patch, CopyResult::ReadFailed, names.input, failed_path);
        result = copy_until(patch, 0, true);
        close_input(patch);
        if (result != CopyResult::Ok)
            return fail(patch, result,
                        result == CopyResult::ReadFailed ? names.input : names.output, failed_path);
    }
    result = close_output(patch, file);
    if (result != CopyResult::Ok) return fail(patch, result, names.output, failed_path);
    return CopyResult::Ok;
}

// Whether any output file is one of the input's files (those the copy reads, and the one the
// disc was opened by), or two outputs share a name.
CopyResult check_names(const ImageCopy& patch, const char* opened, char (&failed_path)[kPathSize]) {
    for (int i = 0; i < patch.file_count; ++i) {
        const char* output = patch.files[i].output;
        for (int j = 0; j < i; ++j) {
            if (std::strcmp(output, patch.files[j].output) == 0) {
                set_path(failed_path, output);
                return CopyResult::CannotCreate;
            }
        }
        FileIdentity written;
        if (!file_identity(output, written)) continue;
        for (int j = -1; j < patch.file_count; ++j) {
            FileIdentity read;
            const char* input = j < 0 ? opened : patch.files[j].input;
            if (file_identity(input, read) && same_file(read, written)) {
                set_path(failed_path, output);
                return CopyResult::SameAsInput;
            }
        }
    }
    return CopyResult::Ok;
}

// Where a block's 2048 bytes lie in the sector as the data file stores it.
void set_data_offset(ImageCopy& patch) {
    patch.data_offset = !patch.raw         ? 0
                        : patch.headerless ? cd_sector_data_offset(SectorMode::Mode2Form1) - 16
                                           : cd_sector_data_offset(patch.mode);
}

// The files of the copy of an image of its own kind, each kind's writer naming them.
CopyResult plan_files(ImageCopy& patch, const ImageLayout& image, const char* out, int& offset) {
    const ImageLayout* layout = &image;
    CopyResult result = CopyResult::NotSupported;
    switch (layout->kind) {
    case ImageKind::Iso:
        result = copy_plan_iso(patch, *layout, out, offset);
        break;
    case ImageKind::Raw:
        result = copy_plan_raw(patch, *layout, out, offset);
        break;
    case ImageKind::Nero:
        result = copy_plan_nrg(patch, *layout, out, offset);
        break;
    case ImageKind::Cue:
        result = copy_plan_cue(patch, *layout, out, offset);
        break;
    case ImageKind::Toc:
        result = copy_plan_toc(patch, *layout, out, offset);
        break;
    case ImageKind::CloneCd:
        result = copy_plan_ccd(patch, *layout, out, offset);
        break;
    case ImageKind::Alcohol:
        result = copy_plan_mds(patch, *layout, out, offset);
        break;
    case ImageKind::Chd:
        result = copy_plan_chd(patch, *layout, out, offset);
        break;
    case ImageKind::Juggler:
        result = copy_plan_cdi(patch, *layout, out, offset);
        break;
    case ImageKind::Clone:
        result = copy_plan_clone(patch, *layout, out, offset);
        break;
    case ImageKind::BlindWrite:
        result = copy_plan_b6t(patch, *layout, out, offset);
        break;
    case ImageKind::None:
    case ImageKind::Drive: // the run writes an archive file for a drive
        break;
    }
    return result;
}

// The data file's bytes to `writer` instead of a new image: the patch at `out` may be none of
// the input's files, and the sheet and the other files stay as they are, unread.
CopyResult begin_delta(ImageCopy& patch, const char* opened, const char* out, PatchWriter& writer,
                       char (&failed_path)[kPathSize]) {
    FileIdentity written;
    if (file_identity(out, written)) {
        for (int j = -1; j < patch.file_count; ++j) {
            FileIdentity read;
            const char* input = j < 0 ? opened : patch.files[j].input;
            if (file_identity(input, read) && same_file(read, written)) {
                set_path(failed_path, out);
                image_copy_abort(patch);
                return CopyResult::SameAsInput;
            }
        }
    }
    const CopyFile& data = patch.files[patch.data_file];
    std::uint64_t size = 0;
    if (!open_input(patch, data.input) || !host_fsize(patch.input, size) ||
        !host_fseek(patch.input, 0))
        return fail(patch, CopyResult::ReadFailed, data.input, failed_path);
    if (patch_open(writer, out, size) != PatchStatus::Ok)
        return fail(patch, CopyResult::CannotCreate, out, failed_path);
    patch.writer = &writer;
    patch.writing = true;
    // Whatever fails in writing from here on is the patch's.
    set_path(patch.files[patch.data_file].output, out);
    return CopyResult::Ok;
}

} // namespace

CopyResult copy_one_file(ImageCopy& patch, const ImageLayout& layout, const char* out,
                         int& offset) {
    offset = 0;
    if (layout.file_count != 1 || !copy_add_file(patch, layout.files[0].path, out, 0))
        return CopyResult::NotSupported;
    return CopyResult::Ok;
}

CopyResult copy_stem_files(ImageCopy& patch, const ImageLayout& layout, const char* out) {
    if (!copy_add_file(patch, layout.sheet, out, 0)) return CopyResult::NotSupported;
    for (std::size_t k = 0; k < layout.file_count; ++k) {
        const char* input = layout.files[k].path;
        char path[kPathSize];
        if (!copy_name_after(path, out, copy_extension(copy_own_name(layout, k))) ||
            !copy_add_file(patch, input, path, 0))
            return CopyResult::NotSupported;
    }
    return CopyResult::Ok;
}

bool copy_add_file(ImageCopy& patch, const char* input, const char* output, int first_track) {
    if (patch.file_count >= kPatchMaxFiles) return false;
    CopyFile& file = patch.files[patch.file_count];
    if (std::strlen(input) >= kPathSize || std::strlen(output) >= kPathSize) return false;
    set_path(file.input, input);
    set_path(file.output, output);
    file.first_track = first_track;
    file.listed_at = 0;
    file.listed_size = 0;
    ++patch.file_count;
    return true;
}

const char* copy_file_name(const char* path) {
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at)
        if (output_os::is_separator(*at) || *at == '/') name = at + 1;
    return name;
}

const char* copy_own_name(const ImageLayout& layout, std::size_t k) {
    if (k == layout.file_count)
        return layout.sheet_name[0] != '\0' ? layout.sheet_name : copy_file_name(layout.sheet);
    const ImageFile& file = layout.files[k];
    return file.name[0] != '\0' ? file.name : copy_file_name(file.path);
}

const char* copy_extension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && dot != name ? dot : name + std::strlen(name);
}

bool copy_name_after(char (&path)[kPathSize], const char* out, const char* tail) {
    const char* name = copy_file_name(out);
    std::size_t stem = static_cast<std::size_t>(copy_extension(name) - out);
    std::size_t tail_length = std::strlen(tail);
    if (stem + tail_length >= kPathSize) return false;
    std::memcpy(path, out, stem);
    std::memcpy(path + stem, tail, tail_length + 1);
    return true;
}

CopyResult copy_load_sheet(ImageCopy& patch, const char* path) {
    patch.sheet_length = 0;
    std::FILE* file = host_fopen(path, "rb");
    if (file == nullptr) return CopyResult::ReadFailed;
    std::size_t length = std::fread(patch.sheet, 1, sizeof patch.sheet, file);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return CopyResult::ReadFailed;
    if (length == sizeof patch.sheet) return CopyResult::NotSupported;
    patch.sheet_length = length;
    return CopyResult::Ok;
}

namespace {

CopyResult begin_on_disc(ImageCopy& patch, Disc& disc, const char* archive_name, const char* out,
                         PatchWriter* writer, char (&failed_path)[kPathSize]) {
    failed_path[0] = '\0';
    reset(patch);
    const ImageLayout* layout = disc.kind == DiscKind::Image ? disc_image_layout(disc) : nullptr;
    if (layout == nullptr) return CopyResult::NotSupported;
    ArchiveReader reader{};
    if (!disc_open_archive(disc, archive_name, reader)) {
        disc_path(disc, archive_name, failed_path);
        return CopyResult::ReadFailed;
    }
    const std::uint64_t first = reader.first_block;
    const std::uint64_t blocks = (reader.size + kSectorSize - 1) / kSectorSize;
    archive_close(reader);
    patch.image = disc.image;
    return copy_begin_layout(patch, *layout, disc.root, first, blocks, out, failed_path, writer);
}

} // namespace

bool image_kind_patchable(ImageKind kind) {
    // Every kind read so far stores its sectors as they are; a kind stored compressed answers
    // false, as no patcher reads it. No default: a new kind must be placed here.
    switch (kind) {
    case ImageKind::Iso:
    case ImageKind::Raw:
    case ImageKind::Nero:
    case ImageKind::Cue:
    case ImageKind::Toc:
    case ImageKind::CloneCd:
    case ImageKind::Alcohol:
    case ImageKind::Juggler:
    case ImageKind::Clone:
    case ImageKind::BlindWrite:
    case ImageKind::Drive:
    case ImageKind::None:
        return true;
    case ImageKind::Chd: // its hunks compressed: a patcher reads none of it
        return false;
    }
    return false;
}

CopyResult image_copy_begin(ImageCopy& patch, Disc& disc, const char* archive_name, const char* out,
                            char (&failed_path)[kPathSize]) {
    return begin_on_disc(patch, disc, archive_name, out, nullptr, failed_path);
}

CopyResult image_copy_begin_delta(ImageCopy& patch, Disc& disc, const char* archive_name,
                                  const char* out, PatchWriter& writer,
                                  char (&failed_path)[kPathSize]) {
    return begin_on_disc(patch, disc, archive_name, out, &writer, failed_path);
}

CopyResult copy_begin_layout(ImageCopy& patch, const ImageLayout& image, const char* opened,
                             std::uint64_t archive_first, std::uint64_t archive_blocks,
                             const char* out, char (&failed_path)[kPathSize], PatchWriter* writer) {
    failed_path[0] = '\0';
    reset(patch);
    patch.archive_first = archive_first;
    patch.archive_blocks = archive_blocks;
    if (!output_init(patch.out, nullptr, nullptr)) return CopyResult::CannotCreate;
    const ImageLayout* layout = &image;
    patch.kind = layout->kind;
    int offset = 0;
    // OUT's name says which kind the copy is: an .iso holds the data track alone.
    // A CHD makes its .iso itself, from its own sectors.
    patch.cook = output_kind(out) == OutputKind::Iso && layout->kind != ImageKind::Iso &&
                 layout->kind != ImageKind::Chd;
    CopyResult result = CopyResult::NotSupported;
    if (patch.cook) {
        result = copy_plan_cooked(patch, *layout, out);
        offset = -static_cast<int>(layout->data_file); // OUT is the data file, file 0
    } else {
        result = plan_files(patch, *layout, out, offset);
    }
    if (result != CopyResult::Ok)
        return fail(patch, result, result == CopyResult::ReadFailed ? layout->sheet : "",
                    failed_path);
    if (layout->kind == ImageKind::Chd) return copy_start_data(patch, opened, failed_path);
    const std::size_t stride = layout->data_stride;
    const bool known_stride = stride == kCookedStride || stride == kMode2Stride ||
                              stride == kRawStride || stride == kSubchannelStride;
    patch.data_file = offset + static_cast<int>(layout->data_file);
    if (patch.data_file >= patch.file_count || !known_stride ||
        (stride == kCookedStride) != (layout->data_mode == TrackMode::Cooked) ||
        (stride == kMode2Stride && layout->data_mode != TrackMode::RawMode2Form1))
        return fail(patch, CopyResult::NotSupported, "", failed_path);
    if (patch.archive_first < layout->data_base)
        return fail(patch, CopyResult::NotSupported, "", failed_path);
    patch.block0 = layout->data_start;
    patch.archive_first -= layout->data_base;
    patch.stride = stride;
    patch.raw = layout->data_mode != TrackMode::Cooked;
    patch.mode =
        layout->data_mode == TrackMode::RawMode1 ? SectorMode::Mode1 : SectorMode::Mode2Form1;
    patch.headerless = stride == kMode2Stride;
    if (writer != nullptr) {
        set_data_offset(patch);
        return begin_delta(patch, opened, out, *writer, failed_path);
    }
    return copy_start_data(patch, opened, failed_path);
}

CopyResult copy_start_data(ImageCopy& patch, const char* opened, char (&failed_path)[kPathSize]) {
    set_data_offset(patch);
    CopyResult result = check_names(patch, opened, failed_path);
    if (result != CopyResult::Ok) {
        image_copy_abort(patch);
        return result;
    }

    for (int i = 0; i < patch.file_count; ++i) {
        if (i == patch.data_file) continue;
        result = write_companion(patch, i, failed_path);
        if (result != CopyResult::Ok) return result;
    }
    const CopyFile& data = patch.files[patch.data_file];
    result = create_output(patch, patch.data_file);
    if (result != CopyResult::Ok) return fail(patch, result, data.output, failed_path);
    if (!open_input(patch, data.input))
        return fail(patch, CopyResult::ReadFailed, data.input, failed_path);
    if (patch.cook) {
        result = copy_cook_start(patch);
        if (result != CopyResult::Ok)
            return fail(patch, result, result == CopyResult::ReadFailed ? data.input : "",
                        failed_path);
    }
    patch.writing = true;
    return CopyResult::Ok;
}

CopyResult image_copy_block(ImageCopy& patch, std::uint64_t archive_block,
                            const std::uint8_t* data) {
    patch.failed_path[0] = '\0';
    if (!patch.writing || archive_block < patch.next_block || archive_block >= patch.archive_blocks)
        return CopyResult::NotSupported;
    const CopyFile& file = patch.files[patch.data_file];
    std::uint64_t at = patch.block0 + (patch.archive_first + archive_block) * patch.stride;
    CopyResult copied = patch.cook ? cook_until(patch, patch.archive_first + archive_block)
                                   : copy_until(patch, at, false);
    if (copied == CopyResult::Ok && !take_input(patch, patch.sector, patch.stride))
        copied = CopyResult::ReadFailed;
    if (copied != CopyResult::Ok) {
        set_path(patch.failed_path, copied == CopyResult::ReadFailed ? file.input : file.output);
        return copied;
    }
    if (patch.writer != nullptr) std::memcpy(patch.before, patch.sector, patch.stride);
    if (patch.cook) {
        ++patch.cooked_next;
        std::memcpy(patch.sector + patch.data_offset, data, kSectorSize);
    } else if (patch.headerless) {
        // Made whole around a header of zeros, which is what Form 1's parity takes anyway.
        std::uint8_t* whole = patch.whole;
        std::memset(whole, 0, 16);
        std::memcpy(whole + 16, patch.sector, kMode2Stride);
        std::memcpy(whole + cd_sector_data_offset(SectorMode::Mode2Form1), data, kSectorSize);
        cd_sector_encode(whole, SectorMode::Mode2Form1);
        std::memcpy(patch.sector, whole + 16, kMode2Stride);
    } else if (patch.raw) {
        std::memcpy(patch.sector + cd_sector_data_offset(patch.mode), data, kSectorSize);
        cd_sector_encode(patch.sector, patch.mode);
    } else {
        std::memcpy(patch.sector, data, kSectorSize);
    }
    if (patch.cook)
        output_write(patch.out, patch.sector + patch.data_offset, kSectorSize);
    else if (patch.writer != nullptr)
        patch_replace(*patch.writer, patch.before, patch.stride, patch.sector, patch.stride);
    else
        output_write(patch.out, patch.sector, patch.stride);
    patch.next_block = archive_block + 1;
    if (!patch.out.failed && (patch.writer == nullptr || !patch.writer->out.failed))
        return CopyResult::Ok;
    set_path(patch.failed_path, file.output);
    return CopyResult::WriteFailed;
}

CopyResult image_copy_finish(ImageCopy& patch, char (&failed_path)[kPathSize]) {
    failed_path[0] = '\0';
    if (!patch.writing) return fail(patch, CopyResult::NotSupported, "", failed_path);
    const CopyFile& data = patch.files[patch.data_file];
    CopyResult result =
        patch.cook ? cook_until(patch, patch.cooked_blocks) : copy_until(patch, 0, true);
    if (result != CopyResult::Ok)
        return fail(patch, result, result == CopyResult::ReadFailed ? data.input : data.output,
                    failed_path);
    close_input(patch);
    patch.writing = false;
    // A patch's writer is finished by its owner; there are no files here to put in place.
    if (patch.writer != nullptr) {
        output_release(patch.out);
        return CopyResult::Ok;
    }
    result = close_output(patch, patch.data_file);
    if (result != CopyResult::Ok) return fail(patch, result, data.output, failed_path);

    // All together, the sheet (OUT itself, the first) last: at no moment does a sheet name a
    // file not yet in place, and a signal or a failure meanwhile leaves the earlier set whole.
    int at_fault = 0;
    if (output_commit_set(patch.closed, patch.file_count, at_fault) != OutputPlaced::Ok)
        return fail(patch, CopyResult::WriteFailed, patch.files[at_fault].output, failed_path);
    output_release(patch.out);
    return CopyResult::Ok;
}

void image_copy_abort(ImageCopy& patch) {
    close_input(patch);
    patch.writing = false;
    for (ClosedFile& closed : patch.closed)
        output_remove_closed(closed);
    output_release(patch.out);
}

} // namespace zidura
