// The copy of a cdrdao table of contents and its files: the .toc as OUT with its FILE and
// DATAFILE statements naming the new files, and each file beside it.
#include "disc/image_write_kinds.h"

namespace zidura {

CopyResult copy_plan_toc(ImageCopy& patch, const ImageLayout& layout, const char* out,
                         int& offset) {
    offset = 1;
    return copy_sheet_files(patch, layout, out);
}

} // namespace zidura
