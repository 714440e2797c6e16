// Checking the disc image against a datafile, and the lines that tell how it went.
#pragma once

#include "run/state.h"

namespace zidura {

// Checks every file of the image open in `state.disc` (named `argument` on the command line)
// against the datafile `dat`. Returns the exit status, 0 when the image is a dump the datafile
// lists; its lines are printed.
int verify_disc(ConverterState& state, const char* dat, const char* argument);

// Whether the image `argument`, which did not open for a file its sheet names that is not
// there, is checked all the same: a cue sheet or a cdrdao table of contents, or a zip or 7z
// holding one, whose files are found again by its words.
bool verify_takes_incomplete(const char* argument);

// Checks the files the sheet `argument` names that are there, and tells each one that is not
// as a file the image lacks. Returns the exit status, as verify_disc.
int verify_incomplete_disc(ConverterState& state, const char* dat, const char* argument);

} // namespace zidura
