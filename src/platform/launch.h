// How the program was started. Started from Explorer (double-clicked, or with a disc dropped
// onto it), it has a console window of its own, which closes the moment it ends: it then tells
// what it does and waits for Enter before it ends. Started from a command prompt or a script,
// or anywhere but Windows, none of this applies.
#pragma once

#include "common/constants.h"

namespace zidura {

// First of all: on Windows, every library loaded from now on comes from the system's own
// folder, never from the program's folder or the current one.
void launch_start();

// The arguments as the user meant them. On Windows they are read again from the command line
// (see platform/arguments.h), so that a quoted folder ending in a backslash ends its argument;
// elsewhere, and where the line cannot be read, main's own stay.
void program_arguments(int& argc, char**& argv);

// Whether standard output is a console that no other process shares: the window is the
// program's own and goes when it ends.
bool launched_alone();

// Waits until Enter is pressed after this call, or the input ends: what was typed before,
// during the run, is thrown away.
void wait_for_enter();

// The folder the program itself lies in, ending in its separator. False where it is not known.
bool program_folder(char (&folder)[kPathSize]);

// The user's own folder for pictures, ending in its separator. False where there is none.
bool pictures_folder(char (&folder)[kPathSize]);

} // namespace zidura
