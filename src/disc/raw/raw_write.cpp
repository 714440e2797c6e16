// The copy of raw sectors without a sheet (a .bin, .img or .mdf alone): one file, written as
// OUT, whose sectors keep their subchannel bytes.
#include "disc/image_write_kinds.h"

namespace zidura {

CopyResult copy_plan_raw(ImageCopy& patch, const ImageLayout& layout, const char* out,
                         int& offset) {
    return copy_one_file(patch, layout, out, offset);
}

} // namespace zidura
