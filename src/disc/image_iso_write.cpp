// The copy of an .iso: one file of 2048-byte blocks, written as OUT.
#include "disc/image_write_kinds.h"

namespace zidura {

PatchResult patch_plan_iso(ImagePatch& patch, const ImageLayout& layout, const char* out,
                           int& offset) {
    offset = 0;
    if (layout.file_count != 1 || !patch_add_file(patch, layout.files[0].path, out, 0))
        return PatchResult::NotSupported;
    return PatchResult::Ok;
}

} // namespace zidura
