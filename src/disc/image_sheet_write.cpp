// What the sheet writers share (cue/, toc/): the copy of a text sheet whose statements name the
// new files, at the places its reader noted, every other byte as it was.
#include <cstring>
#include <libdeflate.h>

#include "disc/image_write_kinds.h"

#include "common/ascii.h"

namespace zidura {
namespace {

bool same_name(const ImageCopy& patch, const SheetSpan& a, const SheetSpan& b) {
    return a.length == b.length &&
           std::memcmp(patch.sheet + a.at, patch.sheet + b.at, a.length) == 0;
}

// Whether the noted names lie in the sheet, one after another, each quoted one after its quote:
// a layout not made by the sheet's reader is not followed out of the sheet.
bool names_fit(const ImageCopy& patch) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < patch.sheet_name_count; ++i) {
        const SheetSpan& name = patch.sheet_names[i];
        const std::size_t from = name.quoted ? std::size_t{name.at} - 1 : name.at;
        if (name.at < end + (name.quoted ? 1 : 0) || name.length > patch.sheet_length ||
            name.at > patch.sheet_length - name.length || (name.quoted && patch.sheet[from] != '"'))
            return false;
        // The closing quote is the name's too, as the rewriting takes it.
        end = name.at + name.length;
        if (name.quoted && end < patch.sheet_length && patch.sheet[end] == '"') ++end;
    }
    return true;
}

// The file of the image that the sheet lists under `name` (the same bytes), or -1.
int listed_file(const ImageCopy& patch, const SheetSpan& name) {
    for (int i = 0; i < patch.file_count; ++i) {
        const CopyFile& file = patch.files[i];
        if (file.listed_size == name.length &&
            std::memcmp(patch.sheet + file.listed_at, patch.sheet + name.at, name.length) == 0)
            return i;
    }
    return -1;
}

} // namespace

void copy_rewrite_sheet(ImageCopy& patch) {
    std::size_t copied = 0;
    for (std::size_t i = 0; i < patch.sheet_name_count; ++i) {
        const SheetSpan& name = patch.sheet_names[i];
        int file = listed_file(patch, name);
        if (file < 0) continue;
        const char* new_name = copy_file_name(patch.files[file].output);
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

CopyResult copy_sheet_files(ImageCopy& patch, const ImageLayout& layout, const char* out) {
    CopyResult loaded = copy_load_sheet(patch, layout.sheet);
    if (loaded != CopyResult::Ok) return loaded;
    if (layout.sheet_names_full || layout.sheet_name_count > kMaxSheetNames ||
        patch.sheet_length != layout.sheet_length ||
        libdeflate_crc32(0, patch.sheet, patch.sheet_length) != layout.sheet_crc)
        return CopyResult::NotSupported;
    std::memcpy(patch.sheet_names, layout.sheet_names,
                layout.sheet_name_count * sizeof layout.sheet_names[0]);
    patch.sheet_name_count = layout.sheet_name_count;
    if (!names_fit(patch) || !copy_add_file(patch, layout.sheet, out, 0))
        return CopyResult::NotSupported;
    // The names the sheet gives, each once, in the order it first gives them: the layout's
    // order of files.
    const SheetSpan* names[kPatchMaxFiles];
    std::size_t count = 0;
    for (std::size_t i = 0; i < patch.sheet_name_count; ++i) {
        const SheetSpan& name = patch.sheet_names[i];
        bool seen = false;
        for (std::size_t k = 0; k < count && !seen; ++k)
            seen = same_name(patch, *names[k], name);
        if (seen) continue;
        if (count == kPatchMaxFiles - 1) return CopyResult::NotSupported;
        names[count++] = &name;
    }
    if (count != layout.file_count) return CopyResult::NotSupported;

    const char* sheet_name = copy_own_name(layout, layout.file_count);
    const auto stem = static_cast<std::size_t>(copy_extension(sheet_name) - sheet_name);
    for (std::size_t k = 0; k < count; ++k) {
        // The file's own name, as the reader found it (in its own case, without a folder).
        const ImageFile& file = layout.files[k];
        const char* base = copy_own_name(layout, k);
        int track = file.track_count > 0 && file.first_track < layout.track_count
                        ? layout.tracks[file.first_track].number
                        : static_cast<int>(k + 1);
        char tail[kPathSize];
        if (count == 1) {
            std::snprintf(tail, sizeof tail, "%s", copy_extension(base));
        } else if (std::strlen(base) > stem && same_start_ignoring_case(base, sheet_name, stem)) {
            std::snprintf(tail, sizeof tail, "%s", base + stem);
        } else {
            std::snprintf(tail, sizeof tail, " (Track %02d)%s", track, copy_extension(base));
        }
        char path[kPathSize];
        if (!copy_name_after(path, out, tail) || !copy_add_file(patch, file.path, path, track))
            return CopyResult::NotSupported;
        CopyFile& added = patch.files[patch.file_count - 1];
        added.listed_at = names[k]->at;
        added.listed_size = names[k]->length;
    }
    return CopyResult::Ok;
}

} // namespace zidura
