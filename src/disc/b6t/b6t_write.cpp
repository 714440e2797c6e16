// The copy of a BlindWrite image: the .b6t as OUT, byte for byte, and each data file it names
// beside OUT under its own name, since the descriptor, copied as it is, still names them so.
#include <cstdio>

#include "disc/image_write_kinds.h"

namespace zidura {

CopyResult copy_plan_b6t(ImageCopy& patch, const ImageLayout& layout, const char* out,
                         int& offset) {
    offset = 1;
    if (!copy_add_file(patch, layout.sheet, out, 0)) return CopyResult::NotSupported;
    const char* out_name = copy_file_name(out);
    auto folder = static_cast<int>(out_name - out);
    for (std::size_t k = 0; k < layout.file_count; ++k) {
        char path[kPathSize];
        const char* name = copy_file_name(layout.files[k].path);
        int written = std::snprintf(path, sizeof path, "%.*s%s", folder, out, name);
        if (written < 0 || static_cast<std::size_t>(written) >= sizeof path ||
            !copy_add_file(patch, layout.files[k].path, path, 0))
            return CopyResult::NotSupported;
    }
    return CopyResult::Ok;
}

} // namespace zidura
