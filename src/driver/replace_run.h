// The run that puts edited pictures back: the folder of pictures read, the new archive or
// image made beside the disc, which itself is only read.
#pragma once

#include "driver/command_line.h"
#include "run/state.h"

namespace zidura {

// Runs once the disc, its number, the buffers and the archive are open in `state`. Returns the
// exit status, its last line printed.
int replace_pictures(ConverterState& state, const Options& options);

} // namespace zidura
