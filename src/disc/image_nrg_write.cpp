// The copy of a Nero image: one file, written as OUT in place, so that the chunks at its end
// still give every track's offset, and the footer the chunks' own.
#include "disc/image_write_kinds.h"

namespace zidura {

PatchResult patch_plan_nrg(ImagePatch& patch, const ImageLayout& layout, const char* out,
                           int& offset) {
    offset = 0;
    if (layout.file_count != 1 || !patch_add_file(patch, layout.files[0].path, out, 0))
        return PatchResult::NotSupported;
    return PatchResult::Ok;
}

} // namespace zidura
