// How the program was started. Started from Explorer (double-clicked, or with a disc dropped
// onto it), it has a console window of its own, which closes the moment it ends: it then tells
// what it does and waits for Enter before it ends. Started from a command prompt or a script,
// or anywhere but Windows, none of this applies.
#pragma once

#include "common/constants.h"

namespace zidura {

// Whether standard output is a console that no other process shares: the window is the
// program's own and goes when it ends.
bool launched_alone();

// Waits until Enter is pressed, or the input ends.
void wait_for_enter();

// The folder the program itself lies in, ending in its separator. False where it is not known.
bool program_folder(char (&folder)[kPathSize]);

} // namespace zidura
