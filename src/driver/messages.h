// Every line the rooms below the driver tell, worded in one place: they hand up a Report, and
// the table here turns it into the exact bytes the user reads. The driver's own lines go through
// it too, and so do the refusals of the command line and the lines of checking a dump. Outside it
// stay the texts that are no message about a run: the usage, help and version (command_line),
// the listing and its JSON document (the product of a listing run), the blank lines between
// discs and the window's closing prompt.
#pragma once

#include <cstddef>

#include "run/report.h"
#include "run/state.h"

namespace zidura {

// The line of `report` without its newline, into `line` (`size` bytes, its NUL too); a longer
// line loses its end.
void message_line(const Report& report, char* line, std::size_t size);

// The line of `report` on the console, at once, after any pending progress lines.
void say_on_console(ConverterState& state, const Report& report);

// Gives the state these two as its reporter; again after the state is made afresh.
void messages_attach(ConverterState& state);

} // namespace zidura
