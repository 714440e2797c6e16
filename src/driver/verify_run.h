// Checking the disc image against a datafile, and the lines that tell how it went.
#pragma once

#include "run/state.h"

namespace zidura {

// Checks every file of the image open in `state.disc` (named `argument` on the command line)
// against the datafile `dat`. Returns the exit status, 0 when the image is a dump the datafile
// lists; its lines are printed.
int verify_disc(ConverterState& state, const char* dat, const char* argument);

} // namespace zidura
