#include "platform/launch.h"

namespace zidura {

// A terminal outlives the programs run in it.
bool launched_alone() {
    return false;
}

void wait_for_enter() {}

bool program_folder(char (&folder)[kPathSize]) {
    folder[0] = '\0';
    return false;
}

} // namespace zidura
