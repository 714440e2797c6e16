// The copy of a readcd -clone set: the TOC as OUT, byte for byte, and the sectors as OUT
// without its extension, since readcd and cdrecord -clone find the TOC as the data file's name
// with ".toc" after it.
#include "disc/image_write_kinds.h"

namespace zidura {

CopyResult copy_plan_clone(ImageCopy& patch, const ImageLayout& layout, const char* out,
                           int& offset) {
    offset = 1;
    char data[kPathSize];
    if (layout.file_count != 1 || !copy_add_file(patch, layout.sheet, out, 0) ||
        !copy_name_after(data, out, "") || !copy_add_file(patch, layout.files[0].path, data, 0))
        return CopyResult::NotSupported;
    return CopyResult::Ok;
}

} // namespace zidura
