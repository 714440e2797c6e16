// The copy of an Alcohol image: the .mds as OUT, byte for byte, and its .mdf beside it under
// OUT's stem, where the descriptor's own "*.mdf" finds it.
#include "disc/image_write_kinds.h"

namespace zidura {

PatchResult patch_plan_mds(ImagePatch& patch, const ImageLayout& layout, const char* out,
                           int& offset) {
    offset = 1;
    return patch_stem_files(patch, layout, out);
}

} // namespace zidura
