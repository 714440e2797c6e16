#include "platform/launch.h"

namespace zidura {

void launch_start() {}

// The shell has already split the line as the user typed it.
void program_arguments(int&, char**&) {}

// A terminal outlives the programs run in it.
bool launched_alone() {
    return false;
}

void wait_for_enter() {}

bool program_folder(char (&folder)[kPathSize]) {
    folder[0] = '\0';
    return false;
}

bool pictures_folder(char (&folder)[kPathSize]) {
    folder[0] = '\0';
    return false;
}

} // namespace zidura
