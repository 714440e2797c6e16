// The copy of an Alcohol image: the .mds as OUT, byte for byte, and its .mdf beside it under
// OUT's stem, where the descriptor's own "*.mdf" finds it.
#include "disc/image_write_kinds.h"

namespace zidura {

PatchResult patch_plan_mds(ImagePatch& patch, const ImageLayout& layout, const char* out,
                           int& offset) {
    offset = 1;
    if (layout.file_count != 1 || !patch_add_file(patch, layout.sheet, out, 0))
        return PatchResult::NotSupported;
    char path[kPathSize];
    const char* image = layout.files[0].path;
    if (!patch_name_after(path, out, patch_extension(patch_file_name(image))) ||
        !patch_add_file(patch, image, path, 0))
        return PatchResult::NotSupported;
    return PatchResult::Ok;
}

} // namespace zidura
