// The copy of an .iso: one file of 2048-byte blocks, written as OUT. Any other image named
// .iso is written as one too: its data track's blocks cut out of their sectors, which is all an
// .iso can hold and all the disc's file system needs.
#include <cstring>

#include "disc/image_kinds.h"
#include "disc/image_write_kinds.h"
#include "platform/host_file.h"

namespace zidura {

CopyResult copy_plan_iso(ImageCopy& patch, const ImageLayout& layout, const char* out,
                         int& offset) {
    return copy_one_file(patch, layout, out, offset);
}

CopyResult copy_plan_cooked(ImageCopy& patch, const ImageLayout& layout, const char* out) {
    if (layout.data_file >= layout.file_count ||
        !copy_add_file(patch, layout.files[layout.data_file].path, out, 0))
        return CopyResult::NotSupported;
    return CopyResult::Ok;
}

CopyResult copy_cook_start(ImageCopy& patch) {
    // The primary volume descriptor, block 16: type 1, "CD001", its size in blocks at byte 80
    // (little-endian, then the same big-endian). The blocks past it, a track's run-out, an
    // .iso does not keep.
    constexpr std::uint64_t kDescriptorBlock = 16;
    std::uint8_t* sector = patch.sector;
    if (!host_fseek(patch.input, patch.block0 + kDescriptorBlock * patch.stride) ||
        std::fread(sector, 1, patch.stride, patch.input) != patch.stride)
        return CopyResult::ReadFailed;
    const std::uint8_t* descriptor = sector + patch.data_offset;
    if (descriptor[0] != 1 || std::memcmp(descriptor + 1, "CD001", 5) != 0)
        return CopyResult::NotSupported;
    patch.cooked_blocks = read_le(descriptor + 80, 4);
    if (patch.cooked_blocks < patch.archive_first + patch.archive_blocks)
        patch.cooked_blocks = patch.archive_first + patch.archive_blocks;
    if (!host_fseek(patch.input, patch.block0)) return CopyResult::ReadFailed;
    patch.copied = patch.block0;
    patch.window_at = 0;
    patch.window_used = 0;
    patch.cooked_next = 0;
    return CopyResult::Ok;
}

} // namespace zidura
