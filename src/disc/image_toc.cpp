#include <cstring>

#include "disc/image_kinds.h"

namespace zidura {

// The data file comes from the first FILE or DATAFILE statement (libcdio would look for it in
// the current folder, not beside the .toc).
bool toc_data_file(const char* toc, char (&path)[kPathSize], bool& cooked) {
    char text[kSheetSize];
    if (!read_sheet(toc, text)) return false;
    const char* track = std::strstr(text, "TRACK ");
    if (track == nullptr) return false;
    cooked = std::strncmp(track + 6, "MODE1_RAW", 9) != 0 &&
             std::strncmp(track + 6, "MODE2_FORM1_RAW", 15) != 0 &&
             std::strncmp(track + 6, "MODE2_RAW", 9) != 0;
    const char* statement = std::strstr(track, "FILE ");
    return statement != nullptr && quoted_path(toc, statement, path);
}

} // namespace zidura
