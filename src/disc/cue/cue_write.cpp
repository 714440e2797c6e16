// The copy of a cue sheet's image: the sheet as OUT with its FILE lines naming the new files,
// and each file it names beside it.
#include "disc/image_write_kinds.h"

namespace zidura {

CopyResult copy_plan_cue(ImageCopy& patch, const ImageLayout& layout, const char* out,
                         int& offset) {
    offset = 1;
    return copy_sheet_files(patch, layout, out);
}

} // namespace zidura
