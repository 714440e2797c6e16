// The copy of a DiscJuggler image: one file, written as OUT in place, so that the descriptor at
// its end still places every track and its last eight bytes still find the descriptor.
#include "disc/image_write_kinds.h"

namespace zidura {

CopyResult copy_plan_cdi(ImageCopy& patch, const ImageLayout& layout, const char* out,
                         int& offset) {
    return copy_one_file(patch, layout, out, offset);
}

} // namespace zidura
