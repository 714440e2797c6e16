#include "disc/image_kinds.h"
#include "platform/host_file.h"

namespace zidura {

// libiso9660 tells an .iso by its volume descriptor.
bool iso_open(DiscImage& image, const char* path) {
    char library_path[kPathSize];
    if (!host_library_path(path, library_path)) return false;
    image.iso = iso9660_open_ext(library_path, ISO_EXTENSION_ALL);
    return image.iso != nullptr;
}

} // namespace zidura
