// The copy of a Nero image: one file, written as OUT in place, so that the chunks at its end
// still give every track's offset, and the footer the chunks' own.
#include "disc/image_write_kinds.h"

namespace zidura {

CopyResult copy_plan_nrg(ImageCopy& patch, const ImageLayout& layout, const char* out,
                         int& offset) {
    return copy_one_file(patch, layout, out, offset);
}

} // namespace zidura
