// The copy of an Alcohol image: the .mds as OUT, byte for byte, and its .mdf beside it. Where
// the descriptor finds its data file by its own stem ("*.mdf", or no name it can give), the copy
// takes the .mdf's name from OUT's stem; any other name is kept, since the descriptor, copied as
// it is, still gives it. The reader has told which in the layout.
#include <cstdio>

#include "disc/image_write_kinds.h"

namespace zidura {

CopyResult copy_plan_mds(ImageCopy& patch, const ImageLayout& layout, const char* out,
                         int& offset) {
    offset = 1;
    if (layout.data_by_stem) return copy_stem_files(patch, layout, out);
    if (layout.file_count != 1 || !copy_add_file(patch, layout.sheet, out, 0))
        return CopyResult::NotSupported;
    // The named file under its own name, beside OUT.
    char path[kPathSize];
    const char* name = copy_own_name(layout, 0);
    const char* out_name = copy_file_name(out);
    auto folder = static_cast<int>(out_name - out);
    int written = std::snprintf(path, sizeof path, "%.*s%s", folder, out, name);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof path ||
        !copy_add_file(patch, layout.files[0].path, path, 0))
        return CopyResult::NotSupported;
    return CopyResult::Ok;
}

} // namespace zidura
