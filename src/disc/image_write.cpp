// The patched copy's stream, common to every image kind; the kind's writer (image_*_write.cpp)
// says which files there are, what they are called, and where the data track lies.
#include "disc/image_write.h"

#include <cstring>

#include "disc/archive_reader.h"
#include "disc/disc_image.h"
#include "disc/image_kinds.h"
#include "disc/image_write_kinds.h"
#include "disc/output_kind.h"
#include "platform/file_identity.h"
#include "platform/host_file.h"
#include "platform/output_file_os.h"

namespace zidura {
namespace {

bool strncasecmp_ascii(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

void set_path(char (&path)[kPathSize], const char* text) {
    std::size_t length = std::strlen(text);
    if (length >= kPathSize) length = kPathSize - 1;
    std::memcpy(path, text, length);
    path[length] = '\0';
}

// Refills the read window when it is used up. False at the input's end or when the read
// failed (`std::ferror` tells which).
bool fill_window(ImagePatch& patch) {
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

bool input_failed(ImagePatch& patch) {
    return patch.generate != nullptr ? patch.generate_failed : std::ferror(patch.input) != 0;
}

void close_input(ImagePatch& patch) {
    if (patch.input != nullptr) std::fclose(patch.input);
    patch.input = nullptr;
}

// Starts reading `path` front to back, or the generated data file from its start.
bool open_input(ImagePatch& patch, const char* path) {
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
PatchResult copy_until(ImagePatch& patch, std::uint64_t end, bool to_end) {
    while (to_end || patch.copied < end) {
        if (!fill_window(patch))
            return to_end && !input_failed(patch) ? PatchResult::Ok : PatchResult::ReadFailed;
        std::size_t n = patch.window_used - patch.window_at;
        if (!to_end && end - patch.copied < n) n = static_cast<std::size_t>(end - patch.copied);
        if (patch.writer != nullptr)
            patch_same(*patch.writer, patch.buffer + patch.window_at, n);
        else
            output_write(patch.out, patch.buffer + patch.window_at, n);
        patch.window_at += n;
        patch.copied += n;
        if (patch.out.failed || (patch.writer != nullptr && patch.writer->out.failed))
            return PatchResult::WriteFailed;
    }
    return PatchResult::Ok;
}

// Takes the next `length` bytes of the input into `destination`, instead of copying them.
bool take_input(ImagePatch& patch, std::uint8_t* destination, std::size_t length) {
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
PatchResult cook_until(ImagePatch& patch, std::uint64_t end) {
    while (patch.cooked_next < end) {
        if (!take_input(patch, patch.sector, patch.stride)) return PatchResult::ReadFailed;
        output_write(patch.out, patch.sector + patch.data_offset, kSectorSize);
        ++patch.cooked_next;
        if (patch.out.failed) return PatchResult::WriteFailed;
    }
    return PatchResult::Ok;
}

PatchResult create_output(ImagePatch& patch, int file) {
    if (output_create(patch.out, nullptr, patch.files[file].output) != OutputOpen::Ok)
        return PatchResult::CannotCreate;
    return PatchResult::Ok;
}

// The written file `file` closes and waits for its rename.
PatchResult close_output(ImagePatch& patch, int file) {
    if (!output_close(patch.out)) return PatchResult::WriteFailed;
    output_hand_over(patch.out, patch.closed[file]);
    return PatchResult::Ok;
}

PatchResult fail(ImagePatch& patch, PatchResult result, const char* path,
                 char (&failed_path)[kPathSize]) {
    set_path(failed_path, path);
    image_patch_abort(patch);
    return result;
}

// Nothing open, nothing written: image_patch_abort has nothing to do.
void reset(ImagePatch& patch) {
    patch.failed_path[0] = '\0';
    patch.file_count = 0;
    patch.data_file = 0;
    patch.sheet_length = 0;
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
PatchResult write_companion(ImagePatch& patch, int file, char (&failed_path)[kPathSize]) {
    const PatchFile& names = patch.files[file];
    PatchResult result = create_output(patch, file);
    if (result != PatchResult::Ok) return fail(patch, result, names.output, failed_path);
    if (file == 0 && patch.sheet_length > 0) {
        patch_rewrite_sheet(patch);
    } else {
        if (!open_input(patch, names.input))
            return fail(patch, PatchResult::ReadFailed, names.input, failed_path);
        result = copy_until(patch, 0, true);
        close_input(patch);
        if (result != PatchResult::Ok)
            return fail(patch, result,
                        result == PatchResult::ReadFailed ? names.input : names.output,
                        failed_path);
    }
    result = close_output(patch, file);
    if (result != PatchResult::Ok) return fail(patch, result, names.output, failed_path);
    return PatchResult::Ok;
}

// Whether any output file is one of the input's files (those the copy reads, and the one the
// disc was opened by), or two outputs share a name.
PatchResult check_names(const ImagePatch& patch, const char* opened,
                        char (&failed_path)[kPathSize]) {
    for (int i = 0; i < patch.file_count; ++i) {
        const char* output = patch.files[i].output;
        for (int j = 0; j < i; ++j) {
            if (std::strcmp(output, patch.files[j].output) == 0) {
                set_path(failed_path, output);
                return PatchResult::CannotCreate;
            }
        }
        FileIdentity written;
        if (!file_identity(output, written)) continue;
        for (int j = -1; j < patch.file_count; ++j) {
            FileIdentity read;
            const char* input = j < 0 ? opened : patch.files[j].input;
            if (file_identity(input, read) && same_file(read, written)) {
                set_path(failed_path, output);
                return PatchResult::SameAsInput;
            }
        }
    }
    return PatchResult::Ok;
}

// Where a block's 2048 bytes lie in the sector as the data file stores it.
void set_data_offset(ImagePatch& patch) {
    patch.data_offset = !patch.raw         ? 0
                        : patch.headerless ? cd_sector_data_offset(SectorMode::Mode2Form1) - 16
                                           : cd_sector_data_offset(patch.mode);
}

// The files of the copy of an image of its own kind, each kind's writer naming them.
PatchResult plan_files(ImagePatch& patch, const ImageLayout& image, const char* out, int& offset) {
    const ImageLayout* layout = &image;
    PatchResult result = PatchResult::NotSupported;
    switch (layout->kind) {
    case ImageKind::Iso:
        result = patch_plan_iso(patch, *layout, out, offset);
        break;
    case ImageKind::Raw:
        result = patch_plan_raw(patch, *layout, out, offset);
        break;
    case ImageKind::Nero:
        result = patch_plan_nrg(patch, *layout, out, offset);
        break;
    case ImageKind::Cue:
        result = patch_plan_cue(patch, *layout, out, offset);
        break;
    case ImageKind::Toc:
        result = patch_plan_toc(patch, *layout, out, offset);
        break;
    case ImageKind::CloneCd:
        result = patch_plan_ccd(patch, *layout, out, offset);
        break;
    case ImageKind::Alcohol:
        result = patch_plan_mds(patch, *layout, out, offset);
        break;
    case ImageKind::Chd:
        result = patch_plan_chd(patch, *layout, out, offset);
        break;
    case ImageKind::Juggler:
        result = patch_plan_cdi(patch, *layout, out, offset);
        break;
    case ImageKind::Clone:
        result = patch_plan_clone(patch, *layout, out, offset);
        break;
    case ImageKind::BlindWrite:
        result = patch_plan_b6t(patch, *layout, out, offset);
        break;
    case ImageKind::None:
    case ImageKind::Drive: // the run writes an archive file for a drive
        break;
    }
    return result;
}

// The data file's bytes to `writer` instead of a new image: the patch at `out` may be none of
// the input's files, and the sheet and the other files stay as they are, unread.
PatchResult begin_delta(ImagePatch& patch, const char* opened, const char* out, PatchWriter& writer,
                        char (&failed_path)[kPathSize]) {
    FileIdentity written;
    if (file_identity(out, written)) {
        for (int j = -1; j < patch.file_count; ++j) {
            FileIdentity read;
            const char* input = j < 0 ? opened : patch.files[j].input;
            if (file_identity(input, read) && same_file(read, written)) {
                set_path(failed_path, out);
                image_patch_abort(patch);
                return PatchResult::SameAsInput;
            }
        }
    }
    const PatchFile& data = patch.files[patch.data_file];
    std::uint64_t size = 0;
    if (!open_input(patch, data.input) || !host_fsize(patch.input, size) ||
        !host_fseek(patch.input, 0))
        return fail(patch, PatchResult::ReadFailed, data.input, failed_path);
    if (patch_open(writer, out, size) != PatchStatus::Ok)
        return fail(patch, PatchResult::CannotCreate, out, failed_path);
    patch.writer = &writer;
    patch.writing = true;
    // Whatever fails in writing from here on is the patch's.
    set_path(patch.files[patch.data_file].output, out);
    return PatchResult::Ok;
}

} // namespace

void sheet_scan_start(ImagePatch& patch, SheetScan& scan) {
    scan.toc = patch.kind == ImageKind::Toc;
    scan.text = patch.sheet;
    scan.at = 0;
    scan.in_line = false;
    scan.braces = 0;
    if (!scan.toc) return;
    // A .toc's comments run from "//" outside a string to the line's end: blanked in a copy, as
    // the reader blanks them, so that every name keeps its place.
    std::memcpy(patch.scan, patch.sheet, patch.sheet_length);
    bool quoted = false;
    for (std::size_t i = 0; i < patch.sheet_length; ++i) {
        if (patch.scan[i] == '\n' || patch.scan[i] == '\r') quoted = false;
        if (patch.scan[i] == '"') quoted = !quoted;
        if (!quoted && patch.scan[i] == '/' && i + 1 < patch.sheet_length &&
            patch.scan[i + 1] == '/')
            while (i < patch.sheet_length && patch.scan[i] != '\n' && patch.scan[i] != '\r')
                patch.scan[i++] = ' ';
    }
    scan.text = patch.scan;
}

bool sheet_next_name(const ImagePatch& patch, SheetScan& scan, SheetName& name) {
    for (;;) {
        if (!scan.in_line) {
            if (!next_line(scan.text, patch.sheet_length, scan.at, scan.line)) return false;
            scan.in_line = true;
            // A cue sheet gives one statement a line, its keyword first.
            if (!scan.toc) {
                SheetWord word;
                SheetWord listed;
                scan.in_line = false;
                if (next_word(scan.line, word) && word_is(word, "FILE") &&
                    next_word(scan.line, listed) && listed.length > 0) {
                    name = {static_cast<std::size_t>(listed.text - scan.text), listed.length,
                            listed.quoted};
                    return true;
                }
                continue;
            }
        }
        // A .toc's statements may share a line; what lies in braces (CD-TEXT) names no file.
        SheetWord word;
        if (!next_word(scan.line, word)) {
            scan.in_line = false;
            continue;
        }
        if (!word.quoted)
            for (std::size_t i = 0; i < word.length; ++i)
                scan.braces += word.text[i] == '{' ? 1 : word.text[i] == '}' ? -1 : 0;
        if (scan.braces > 0 || word.quoted) continue;
        if (!word_is(word, "FILE") && !word_is(word, "DATAFILE") && !word_is(word, "AUDIOFILE"))
            continue;
        SheetWord listed;
        if (next_word(scan.line, listed) && listed.quoted && listed.length > 0) {
            name = {static_cast<std::size_t>(listed.text - scan.text), listed.length, true};
            return true;
        }
    }
}

int patch_listed_file(const ImagePatch& patch, const SheetName& name) {
    for (int i = 0; i < patch.file_count; ++i) {
        const PatchFile& file = patch.files[i];
        if (file.listed_size == name.length &&
            std::memcmp(patch.sheet + file.listed_at, patch.sheet + name.at, name.length) == 0)
            return i;
    }
    return -1;
}

void patch_rewrite_sheet(ImagePatch& patch) {
    SheetScan scan;
    sheet_scan_start(patch, scan);
    std::size_t copied = 0;
    SheetName name;
    while (sheet_next_name(patch, scan, name)) {
        int file = patch_listed_file(patch, name);
        if (file < 0) continue;
        const char* new_name = patch_file_name(patch.files[file].output);
        bool quote = name.quoted || std::strpbrk(new_name, " \t") != nullptr;
        std::size_t before = name.quoted ? name.at - 1 : name.at;
        std::size_t after = name.at + name.length;
        if (name.quoted && after < patch.sheet_length && patch.sheet[after] == '"') ++after;
        output_write(patch.out, patch.sheet + copied, before - copied);
        if (quote) output_write(patch.out, "\"", 1);
        output_write(patch.out, new_name, std::strlen(new_name));
        if (quote) output_write(patch.out, "\"", 1);
        copied = after;
    }
    output_write(patch.out, patch.sheet + copied, patch.sheet_length - copied);
}

PatchResult patch_sheet_files(ImagePatch& patch, const ImageLayout& layout, const char* out) {
    PatchResult loaded = patch_load_sheet(patch, layout.sheet);
    if (loaded != PatchResult::Ok) return loaded;
    if (!patch_add_file(patch, layout.sheet, out, 0)) return PatchResult::NotSupported;
    // The names the sheet gives, each once, in the order it first gives them: the layout's
    // order of files.
    SheetName names[kPatchMaxFiles];
    std::size_t count = 0;
    SheetScan scan;
    sheet_scan_start(patch, scan);
    SheetName name;
    while (sheet_next_name(patch, scan, name)) {
        bool seen = false;
        for (std::size_t i = 0; i < count && !seen; ++i)
            seen = names[i].length == name.length &&
                   std::memcmp(patch.sheet + names[i].at, patch.sheet + name.at, name.length) == 0;
        if (seen) continue;
        if (count == kPatchMaxFiles - 1) return PatchResult::NotSupported;
        names[count++] = name;
    }
    if (count != layout.file_count) return PatchResult::NotSupported;

    const char* sheet_name = patch_own_name(layout, layout.file_count);
    const auto stem = static_cast<std::size_t>(patch_extension(sheet_name) - sheet_name);
    for (std::size_t k = 0; k < count; ++k) {
        // The file's own name, as the reader found it (in its own case, without a folder).
        const ImageFile& file = layout.files[k];
        const char* base = patch_own_name(layout, k);
        int track = file.track_count > 0 && file.first_track < layout.track_count
                        ? layout.tracks[file.first_track].number
                        : static_cast<int>(k + 1);
        char tail[kPathSize];
        if (count == 1) {
            std::snprintf(tail, sizeof tail, "%s", patch_extension(base));
        } else if (std::strlen(base) > stem && strncasecmp_ascii(base, sheet_name, stem)) {
            std::snprintf(tail, sizeof tail, "%s", base + stem);
        } else {
            std::snprintf(tail, sizeof tail, " (Track %02d)%s", track, patch_extension(base));
        }
        char path[kPathSize];
        if (!patch_name_after(path, out, tail) || !patch_add_file(patch, file.path, path, track))
            return PatchResult::NotSupported;
        PatchFile& added = patch.files[patch.file_count - 1];
        added.listed_at = names[k].at;
        added.listed_size = names[k].length;
    }
    return PatchResult::Ok;
}

PatchResult patch_one_file(ImagePatch& patch, const ImageLayout& layout, const char* out,
                           int& offset) {
    offset = 0;
    if (layout.file_count != 1 || !patch_add_file(patch, layout.files[0].path, out, 0))
        return PatchResult::NotSupported;
    return PatchResult::Ok;
}

PatchResult patch_stem_files(ImagePatch& patch, const ImageLayout& layout, const char* out) {
    if (!patch_add_file(patch, layout.sheet, out, 0)) return PatchResult::NotSupported;
    for (std::size_t k = 0; k < layout.file_count; ++k) {
        const char* input = layout.files[k].path;
        char path[kPathSize];
        if (!patch_name_after(path, out, patch_extension(patch_own_name(layout, k))) ||
            !patch_add_file(patch, input, path, 0))
            return PatchResult::NotSupported;
    }
    return PatchResult::Ok;
}

bool patch_add_file(ImagePatch& patch, const char* input, const char* output, int first_track) {
    if (patch.file_count >= kPatchMaxFiles) return false;
    PatchFile& file = patch.files[patch.file_count];
    if (std::strlen(input) >= kPathSize || std::strlen(output) >= kPathSize) return false;
    set_path(file.input, input);
    set_path(file.output, output);
    file.first_track = first_track;
    file.listed_at = 0;
    file.listed_size = 0;
    ++patch.file_count;
    return true;
}

const char* patch_file_name(const char* path) {
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at)
        if (output_os::is_separator(*at) || *at == '/') name = at + 1;
    return name;
}

const char* patch_own_name(const ImageLayout& layout, std::size_t k) {
    if (k == layout.file_count)
        return layout.sheet_name[0] != '\0' ? layout.sheet_name : patch_file_name(layout.sheet);
    const ImageFile& file = layout.files[k];
    return file.name[0] != '\0' ? file.name : patch_file_name(file.path);
}

const char* patch_extension(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && dot != name ? dot : name + std::strlen(name);
}

bool patch_name_after(char (&path)[kPathSize], const char* out, const char* tail) {
    const char* name = patch_file_name(out);
    std::size_t stem = static_cast<std::size_t>(patch_extension(name) - out);
    std::size_t tail_length = std::strlen(tail);
    if (stem + tail_length >= kPathSize) return false;
    std::memcpy(path, out, stem);
    std::memcpy(path + stem, tail, tail_length + 1);
    return true;
}

PatchResult patch_load_sheet(ImagePatch& patch, const char* path) {
    patch.sheet_length = 0;
    std::FILE* file = host_fopen(path, "rb");
    if (file == nullptr) return PatchResult::ReadFailed;
    std::size_t length = std::fread(patch.sheet, 1, sizeof patch.sheet, file);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return PatchResult::ReadFailed;
    if (length == sizeof patch.sheet) return PatchResult::NotSupported;
    patch.sheet_length = length;
    return PatchResult::Ok;
}

namespace {

PatchResult begin_on_disc(ImagePatch& patch, Disc& disc, const char* archive_name, const char* out,
                          PatchWriter* writer, char (&failed_path)[kPathSize]) {
    failed_path[0] = '\0';
    reset(patch);
    const ImageLayout* layout = disc.kind == DiscKind::Image ? disc_image_layout(disc) : nullptr;
    if (layout == nullptr) return PatchResult::NotSupported;
    ArchiveReader reader{};
    if (!disc_open_archive(disc, archive_name, reader)) {
        disc_path(disc, archive_name, failed_path);
        return PatchResult::ReadFailed;
    }
    const std::uint64_t first = reader.first_block;
    const std::uint64_t blocks = (reader.size + kSectorSize - 1) / kSectorSize;
    archive_close(reader);
    patch.image = disc.image;
    return patch_begin_layout(patch, *layout, disc.root, first, blocks, out, failed_path, writer);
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

PatchResult image_patch_begin(ImagePatch& patch, Disc& disc, const char* archive_name,
                              const char* out, char (&failed_path)[kPathSize]) {
    return begin_on_disc(patch, disc, archive_name, out, nullptr, failed_path);
}

PatchResult image_patch_begin_delta(ImagePatch& patch, Disc& disc, const char* archive_name,
                                    const char* out, PatchWriter& writer,
                                    char (&failed_path)[kPathSize]) {
    return begin_on_disc(patch, disc, archive_name, out, &writer, failed_path);
}

PatchResult patch_begin_layout(ImagePatch& patch, const ImageLayout& image, const char* opened,
                               std::uint64_t archive_first, std::uint64_t archive_blocks,
                               const char* out, char (&failed_path)[kPathSize],
                               PatchWriter* writer) {
    failed_path[0] = '\0';
    reset(patch);
    patch.archive_first = archive_first;
    patch.archive_blocks = archive_blocks;
    if (!output_init(patch.out, nullptr, nullptr)) return PatchResult::CannotCreate;
    const ImageLayout* layout = &image;
    patch.kind = layout->kind;
    int offset = 0;
    // OUT's name says which kind the copy is: an .iso holds the data track alone.
    // A CHD makes its .iso itself, from its own sectors.
    patch.cook = output_kind(out) == OutputKind::Iso && layout->kind != ImageKind::Iso &&
                 layout->kind != ImageKind::Chd;
    PatchResult result = PatchResult::NotSupported;
    if (patch.cook) {
        result = patch_plan_cooked(patch, *layout, out);
        offset = -static_cast<int>(layout->data_file); // OUT is the data file, file 0
    } else {
        result = plan_files(patch, *layout, out, offset);
    }
    if (result != PatchResult::Ok)
        return fail(patch, result, result == PatchResult::ReadFailed ? layout->sheet : "",
                    failed_path);
    if (layout->kind == ImageKind::Chd) return patch_start_data(patch, opened, failed_path);
    const std::size_t stride = layout->data_stride;
    const bool known_stride = stride == kCookedStride || stride == kMode2Stride ||
                              stride == kRawStride || stride == kSubchannelStride;
    patch.data_file = offset + static_cast<int>(layout->data_file);
    if (patch.data_file >= patch.file_count || !known_stride ||
        (stride == kCookedStride) != (layout->data_mode == TrackMode::Cooked) ||
        (stride == kMode2Stride && layout->data_mode != TrackMode::RawMode2Form1))
        return fail(patch, PatchResult::NotSupported, "", failed_path);
    if (patch.archive_first < layout->data_base)
        return fail(patch, PatchResult::NotSupported, "", failed_path);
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
    return patch_start_data(patch, opened, failed_path);
}

PatchResult patch_start_data(ImagePatch& patch, const char* opened,
                             char (&failed_path)[kPathSize]) {
    set_data_offset(patch);
    PatchResult result = check_names(patch, opened, failed_path);
    if (result != PatchResult::Ok) {
        image_patch_abort(patch);
        return result;
    }

    for (int i = 0; i < patch.file_count; ++i) {
        if (i == patch.data_file) continue;
        result = write_companion(patch, i, failed_path);
        if (result != PatchResult::Ok) return result;
    }
    const PatchFile& data = patch.files[patch.data_file];
    result = create_output(patch, patch.data_file);
    if (result != PatchResult::Ok) return fail(patch, result, data.output, failed_path);
    if (!open_input(patch, data.input))
        return fail(patch, PatchResult::ReadFailed, data.input, failed_path);
    if (patch.cook) {
        result = patch_cook_start(patch);
        if (result != PatchResult::Ok)
            return fail(patch, result, result == PatchResult::ReadFailed ? data.input : "",
                        failed_path);
    }
    patch.writing = true;
    return PatchResult::Ok;
}

PatchResult image_patch_block(ImagePatch& patch, std::uint64_t archive_block,
                              const std::uint8_t* data) {
    patch.failed_path[0] = '\0';
    if (!patch.writing || archive_block < patch.next_block || archive_block >= patch.archive_blocks)
        return PatchResult::NotSupported;
    const PatchFile& file = patch.files[patch.data_file];
    std::uint64_t at = patch.block0 + (patch.archive_first + archive_block) * patch.stride;
    PatchResult copied = patch.cook ? cook_until(patch, patch.archive_first + archive_block)
                                    : copy_until(patch, at, false);
    if (copied == PatchResult::Ok && !take_input(patch, patch.sector, patch.stride))
        copied = PatchResult::ReadFailed;
    if (copied != PatchResult::Ok) {
        set_path(patch.failed_path, copied == PatchResult::ReadFailed ? file.input : file.output);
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
        return PatchResult::Ok;
    set_path(patch.failed_path, file.output);
    return PatchResult::WriteFailed;
}

PatchResult image_patch_finish(ImagePatch& patch, char (&failed_path)[kPathSize]) {
    failed_path[0] = '\0';
    if (!patch.writing) return fail(patch, PatchResult::NotSupported, "", failed_path);
    const PatchFile& data = patch.files[patch.data_file];
    PatchResult result =
        patch.cook ? cook_until(patch, patch.cooked_blocks) : copy_until(patch, 0, true);
    if (result != PatchResult::Ok)
        return fail(patch, result, result == PatchResult::ReadFailed ? data.input : data.output,
                    failed_path);
    close_input(patch);
    patch.writing = false;
    // A patch's writer is finished by its owner; there are no files here to put in place.
    if (patch.writer != nullptr) return PatchResult::Ok;
    result = close_output(patch, patch.data_file);
    if (result != PatchResult::Ok) return fail(patch, result, data.output, failed_path);

    // All together, the sheet (OUT itself, the first) last: at no moment does a sheet name a
    // file not yet in place, and a signal or a failure meanwhile leaves the earlier set whole.
    int at_fault = 0;
    if (output_commit_set(patch.closed, patch.file_count, at_fault) != OutputPlaced::Ok)
        return fail(patch, PatchResult::WriteFailed, patch.files[at_fault].output, failed_path);
    output_release(patch.out);
    return PatchResult::Ok;
}

void image_patch_abort(ImagePatch& patch) {
    close_input(patch);
    patch.writing = false;
    for (ClosedFile& closed : patch.closed)
        output_remove_closed(closed);
    output_release(patch.out);
}

} // namespace zidura
