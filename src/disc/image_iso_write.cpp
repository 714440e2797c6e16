// The copy of an .iso: one file of 2048-byte blocks.
#include "disc/image_write_kinds.h"

namespace zidura {

PatchResult patch_plan_iso(ImagePatch& patch, const Disc& disc, const char* out) {
    patch.kind = PatchKind::Iso;
    if (!patch_add_file(patch, disc.root, out, 0)) return PatchResult::NotSupported;
    patch.data_file = 0;
    patch.block0 = 0;
    patch.stride = kSectorSize;
    patch.raw = false;
    return PatchResult::Ok;
}

} // namespace zidura
