#include <cstring>
#include <strings.h>

#include "disc/image_kinds.h"

namespace zidura {

// Alcohol's .mds describes the .mdf beside it, of the same name: the image itself is read.
void mds_data_file(const char* mds, char (&path)[kPathSize]) {
    std::snprintf(path, sizeof path, "%s", mds);
    char* extension = path + std::strlen(path) - 3;
    bool upper = extension[0] >= 'A' && extension[0] <= 'Z';
    std::memcpy(extension, upper ? "MDF" : "mdf", 3);
}

} // namespace zidura
