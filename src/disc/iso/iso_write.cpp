// The copy of an .iso: one file of 2048-byte blocks, written as OUT.
#include "disc/image_write_kinds.h"

namespace zidura {

PatchResult patch_plan_iso(ImagePatch& patch, const ImageLayout& layout, const char* out,
                           int& offset) {
    return patch_one_file(patch, layout, out, offset);
}

} // namespace zidura
