// The run from the command line to the exit status.
#pragma once

#include "run/state.h"

namespace zidura {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;

// The whole run: returns the exit status, 0 after a complete walk and 1 on any failure, once
// its message has been printed.
int run_converter(int argc, char** argv);

// The number (1 to 4) of the first disc whose marker DISK01 to DISK04 opens, or 0 for none.
int find_disc(Disc& disc);

} // namespace zidura
