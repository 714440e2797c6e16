// The copy of a CloneCD image: the .ccd as OUT, byte for byte, and its .img and .sub beside it
// under OUT's stem, since CloneCD finds them by the descriptor's name alone.
#include <cstdio>

#include "disc/image_write_kinds.h"

namespace zidura {

PatchResult patch_plan_ccd(ImagePatch& patch, const ImageLayout& layout, const char* out,
                           int& offset) {
    offset = 1;
    if (layout.file_count != 1 || !patch_add_file(patch, layout.sheet, out, 0))
        return PatchResult::NotSupported;
    char path[kPathSize];
    const char* image = layout.files[0].path;
    if (!patch_name_after(path, out, patch_extension(patch_file_name(image))) ||
        !patch_add_file(patch, image, path, 0))
        return PatchResult::NotSupported;
    // The subchannel file beside the image, of its name and case, when the reader did not
    // name one.
    char found[kPathSize];
    const char* sub = layout.subchannel;
    if (sub[0] == '\0') {
        const char* extension = patch_extension(patch_file_name(image));
        bool upper = extension[0] == '.' && extension[1] >= 'A' && extension[1] <= 'Z';
        if (!patch_name_after(found, image, upper ? ".SUB" : ".sub")) return PatchResult::Ok;
        std::FILE* file = std::fopen(found, "rb");
        if (file == nullptr) return PatchResult::Ok;
        std::fclose(file);
        sub = found;
    }
    if (!patch_name_after(path, out, patch_extension(patch_file_name(sub))) ||
        !patch_add_file(patch, sub, path, 0))
        return PatchResult::NotSupported;
    return PatchResult::Ok;
}

} // namespace zidura
