// The run that puts edited pictures back: the folder of pictures read, the new archive or
// image made beside the disc, which itself is only read.
#pragma once

#include "driver/command_line.h"
#include "run/state.h"

namespace zidura {

// Runs once the disc, its number, the buffers and the archive are open in `state`. Returns the
// exit status, its last line printed. Without `tell`, a run that succeeds prints nothing: the
// patch made beside a new image, whose run tells the same pictures.
int replace_pictures(ConverterState& state, const Options& options, bool tell);

// Whether a patch can be made of the disc open in `state`: a folder, a drive or an image as a
// player holds it, neither wrapped nor stored compressed.
bool patch_possible(const ConverterState& state);

} // namespace zidura
