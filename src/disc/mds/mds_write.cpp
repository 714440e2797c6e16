// The copy of an Alcohol image: the .mds as OUT, byte for byte, and its .mdf beside it. The
// descriptor names its data file in a block its first track points to: "*.mdf" (or nothing)
// for the file of its own stem, which the copy then takes from OUT's; any other name is kept,
// since the descriptor, copied as it is, still gives it.
#include <cstdio>

#include "disc/image_kinds.h"
#include "disc/image_write_kinds.h"

namespace zidura {
namespace {

constexpr std::size_t kHeaderSize = 88;
constexpr std::size_t kSessionSize = 24;
constexpr std::size_t kTrackBlockSize = 80;

const std::uint8_t* block_at(const std::uint8_t* bytes, std::size_t length, std::uint64_t offset,
                             std::size_t size) {
    if (offset > length || length - offset < size) return nullptr;
    return bytes + offset;
}

// Whether the descriptor finds its data file by its own stem, read as the reader reads it.
bool names_own_stem(const std::uint8_t* bytes, std::size_t length) {
    const std::uint8_t* session =
        length >= kHeaderSize ? block_at(bytes, length, read_le(bytes + 80, 4), kSessionSize)
                              : nullptr;
    if (session == nullptr) return true;
    std::size_t count = session[10];
    std::uint64_t first = read_le(session + 20, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* track =
            block_at(bytes, length, first + i * kTrackBlockSize, kTrackBlockSize);
        if (track == nullptr) return true;
        if (track[4] == 0 || track[4] > 99) continue;
        const std::uint8_t* footer = block_at(bytes, length, read_le(track + 52, 4), 8);
        if (footer == nullptr) return true;
        bool wide = read_le(footer + 4, 4) != 0;
        std::uint64_t at = read_le(footer, 4);
        const std::uint8_t* c = block_at(bytes, length, at, wide ? 2 : 1);
        if (c == nullptr) return true;
        std::uint64_t code = wide ? read_le(c, 2) : c[0];
        if (code == 0 || code >= 0x80 || code == '*') return true;
        return false;
    }
    return true;
}

} // namespace

CopyResult copy_plan_mds(ImageCopy& patch, const ImageLayout& layout, const char* out,
                         int& offset) {
    offset = 1;
    CopyResult loaded = copy_load_sheet(patch, layout.sheet);
    if (loaded != CopyResult::Ok) return loaded;
    bool own_stem =
        names_own_stem(reinterpret_cast<const std::uint8_t*>(patch.sheet), patch.sheet_length);
    patch.sheet_length = 0; // copied as it is, not rewritten
    if (own_stem) return copy_stem_files(patch, layout, out);
    if (layout.file_count != 1 || !copy_add_file(patch, layout.sheet, out, 0))
        return CopyResult::NotSupported;
    // The named file under its own name, beside OUT.
    char path[kPathSize];
    const char* name = copy_own_name(layout, 0);
    const char* out_name = copy_file_name(out);
    auto folder = static_cast<int>(out_name - out);
    int written = std::snprintf(path, sizeof path, "%.*s%s", folder, out, name);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof path ||
        !copy_add_file(patch, layout.files[0].path, path, 0))
        return CopyResult::NotSupported;
    return CopyResult::Ok;
}

} // namespace zidura
