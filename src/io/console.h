// Everything the program prints goes to standard output through here, as UTF-8 text; the last
// step, which knows what standard output is, is platform/console_out.
//
// Progress lines are gathered in a small buffer and written a few times per second, so a walk
// that prints one for every candidate sector does not pay a system call for each. Every other
// message first writes out the pending progress lines, so the bytes on standard output are
// exactly what unbuffered printing would give, in the same order. The walk asks
// console_flush_due before each line and writes the pending lines out itself, once the files it
// has handed to output workers are in place: until then, a failure among them may still take
// back the lines printed after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constants.h"

namespace zidura {

// Room for a formatted message: a path and the words around it.
inline constexpr std::size_t kConsoleMessageSize = kPathSize + 512;

struct Console {
    char pending[8192]; // progress lines not yet written
    char message[kConsoleMessageSize];
    std::size_t used;
    std::uint64_t last_flush_ms;
    unsigned lines_since_clock; // progress lines since the clock was last read
    bool quiet;                 // no progress lines at all
};

void console_init(Console& console, bool quiet);

// "%3u%%(%3X)\r": percent of the archive walked, then the number of entries decoded so far.
// Written out only when the buffer has no room for it.
void console_progress(Console& console, std::uint64_t percent, std::uint32_t entries);

// Whether the pending progress lines should be written out before the next one: the buffer is
// nearly full, or they have waited long enough.
bool console_flush_due(Console& console);

// A formatted message, written at once after any pending progress lines. One longer than
// kConsoleMessageSize bytes loses its end.
void console_message(Console& console, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Raw bytes, written at once after any pending progress lines.
void console_write(Console& console, const char* bytes, std::size_t length);

// Japanese UTF-8 text, written at once after any pending progress lines: as Shift-JIS where
// Windows output is redirected, as the program's Windows scripts have always read it.
void console_write_japanese(Console& console, const char* utf8, std::size_t length);

void console_flush(Console& console);

// Where the pending progress lines end now, to take back what comes after it.
inline std::size_t console_mark(const Console& console) {
    return console.used;
}

// Drops the progress lines that came after `mark` and are not written out yet: those of
// pictures after a file that failed, whose line then comes last.
inline void console_take_back(Console& console, std::size_t mark) {
    if (mark < console.used) console.used = mark;
}

} // namespace zidura
