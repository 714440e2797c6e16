// Built without the CHD codecs' libraries: no file is taken for a CHD, so one is refused as no
// readable image.
#include "disc/image_kinds.h"
#include "disc/image_write_kinds.h"

namespace zidura {

Described chd_describe(DiscImage&, const char*, bool& is_chd) {
    is_chd = false;
    return Described::Bad;
}

PatchResult patch_plan_chd(ImagePatch&, const ImageLayout&, const char*, int&) {
    return PatchResult::NotSupported;
}

} // namespace zidura
