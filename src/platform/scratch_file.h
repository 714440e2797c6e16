// Scratch files: what a compressed disc image decodes into, so that the image readers read it as
// they read any image. A scratch file has no name a user could see or keep: whatever ends the
// run (an error, a signal, a crash), the system takes the file away with the process. Each
// system's way lies in scratch_file_linux.cpp or scratch_file_windows.cpp.
#pragma once

#include <cstdio>

#include "common/constants.h"

namespace zidura {

struct ScratchFile {
    std::FILE* file;      // open for reading and writing; null when none is made
    char path[kPathSize]; // opens the same file again for reading, for as long as `file` is open
};

// Makes a new, empty scratch file in the system's folder for temporary files. False when none
// can be made.
bool scratch_create(ScratchFile& scratch);

// Closes the scratch file, which goes with it. Safe on one never made, and twice.
void scratch_close(ScratchFile& scratch);

} // namespace zidura
