// The copy of an .iso: one file of 2048-byte blocks, written as OUT. Any other image named
// .iso is written as one too: its data track's blocks cut out of their sectors, which is all an
// .iso can hold and all the disc's file system needs.
#include <cstring>

#include "disc/image_kinds.h"
#include "disc/image_write_kinds.h"
#include "platform/host_file.h"

namespace zidura {

PatchResult patch_plan_iso(ImagePatch& patch, const ImageLayout& layout, const char* out,
                           int& offset) {
    return patch_one_file(patch, layout, out, offset);
}

PatchResult patch_plan_cooked(ImagePatch& patch, const ImageLayout& layout, const char* out) {
    if (layout.data_file >= layout.file_count ||
        !patch_add_file(patch, layout.files[layout.data_file].path, out, 0))
        return PatchResult::NotSupported;
    return PatchResult::Ok;
}

PatchResult patch_cook_start(ImagePatch& patch) {
    // The primary volume descriptor, block 16: type 1, "CD001", its size in blocks at byte 80
    // (little-endian, then the same big-endian). The blocks past it, a track's run-out, an
    // .iso does not keep.
    constexpr std::uint64_t kDescriptorBlock = 16;
    std::uint8_t* sector = patch.sector;
    if (!host_fseek(patch.input, patch.block0 + kDescriptorBlock * patch.stride) ||
        std::fread(sector, 1, patch.stride, patch.input) != patch.stride)
        return PatchResult::ReadFailed;
    const std::uint8_t* descriptor = sector + patch.data_offset;
    if (descriptor[0] != 1 || std::memcmp(descriptor + 1, "CD001", 5) != 0)
        return PatchResult::NotSupported;
    patch.cooked_blocks = read_le(descriptor + 80, 4);
    if (patch.cooked_blocks < patch.archive_first + patch.archive_blocks)
        patch.cooked_blocks = patch.archive_first + patch.archive_blocks;
    if (!host_fseek(patch.input, patch.block0)) return PatchResult::ReadFailed;
    patch.copied = patch.block0;
    patch.window_at = 0;
    patch.window_used = 0;
    patch.cooked_next = 0;
    return PatchResult::Ok;
}

} // namespace zidura
