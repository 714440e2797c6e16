#include <cstring>
#include <strings.h>

#include "disc/image_kinds.h"

namespace zidura {

// CloneCD's .ccd describes the .img beside it, of the same name: the image itself is read.
void ccd_data_file(const char* ccd, char (&path)[kPathSize]) {
    std::snprintf(path, sizeof path, "%s", ccd);
    char* extension = path + std::strlen(path) - 3;
    bool upper = extension[0] >= 'A' && extension[0] <= 'Z';
    std::memcpy(extension, upper ? "IMG" : "img", 3);
}

} // namespace zidura
