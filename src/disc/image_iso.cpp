#include "disc/image_kinds.h"

namespace zidura {

// libiso9660 tells an .iso by its volume descriptor.
bool iso_open(DiscImage& image, const char* path) {
    image.iso = iso9660_open_ext(path, ISO_EXTENSION_ALL);
    return image.iso != nullptr;
}

} // namespace zidura
