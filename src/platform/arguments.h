// A Windows command line split into its arguments, as the program reads it: the system hands a
// program one string, and the usual rules (the C runtime's, CommandLineToArgvW's) split it.
// Those rules take a backslash before a quote as making the quote a literal one, so a folder
// typed or completed by Tab with its trailing backslash inside quotes, -o "D:\out dir\" D:,
// would swallow the rest of the line into one argument. A Windows name never holds a quote, so
// here a quote that follows backslashes inside quotes and is itself followed by a space, a tab
// or the end of the line closes the argument, and the backslashes stay the path's own.
//
// Otherwise the usual rules hold: arguments are parted by spaces and tabs outside quotes; a
// quote opens or closes quoting and is dropped; inside quotes two quotes give one; 2n
// backslashes before a quote give n, 2n + 1 give n and a literal quote; other backslashes are
// taken as they are. The program's own name, first, ends at the next quote when it starts with
// one, otherwise at the first space or tab, with no backslash rule.
//
// Plain text, no system call: the Windows launch code feeds it GetCommandLineW in UTF-8, and the
// tests call it on any system.
#pragma once

#include <cstddef>

namespace zidura {

// Splits `line` (UTF-8, NUL-terminated) into `text`, each argument ending in its NUL, with a
// pointer to each in `arguments` and a null after the last. The number of arguments, or -1 when
// they need more than `text_size` bytes or more than `max_arguments` pointers (besides the null).
int split_command_line(const char* line, char* text, std::size_t text_size, char** arguments,
                       int max_arguments);

} // namespace zidura
