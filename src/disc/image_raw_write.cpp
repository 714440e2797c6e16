// The copy of raw sectors without a sheet (a .bin, .img or .mdf alone): one file, written as
// OUT, whose sectors keep their subchannel bytes.
#include "disc/image_write_kinds.h"

namespace zidura {

PatchResult patch_plan_raw(ImagePatch& patch, const ImageLayout& layout, const char* out,
                           int& offset) {
    offset = 0;
    if (layout.file_count != 1 || !patch_add_file(patch, layout.files[0].path, out, 0))
        return PatchResult::NotSupported;
    return PatchResult::Ok;
}

} // namespace zidura
