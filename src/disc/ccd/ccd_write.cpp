// The copy of a CloneCD image: the .ccd as OUT, byte for byte, and its .img and .sub beside it
// under OUT's stem, since CloneCD finds them by the control file's name alone.
#include "disc/image_write_kinds.h"

namespace zidura {

CopyResult copy_plan_ccd(ImageCopy& patch, const ImageLayout& layout, const char* out,
                         int& offset) {
    offset = 1;
    return copy_stem_files(patch, layout, out);
}

} // namespace zidura
