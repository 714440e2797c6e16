// How many processors the process may run on, one file per system behind it.
#pragma once

namespace zidura {

// The processors this process may run on: fewer than the machine has when the process is bound
// to some of them, or when its control group allows it only so much processor time.
unsigned usable_processors();

} // namespace zidura
