#include "io/console.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "platform/console_out.h"

namespace zidura {
namespace {

constexpr std::uint64_t kFlushIntervalMs = 200;
constexpr unsigned kLinesPerClockRead = 64;
constexpr std::size_t kLineRoom = 32; // bytes: the longest progress line, with room to spare

std::uint64_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Writes `value` in `base` (10 or 16, upper-case digits), right-aligned in at least three places,
// as "%3u" and "%3X" would.
inline std::size_t put_field(char* out, std::uint64_t value, unsigned base) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0);
    std::size_t at = 0;
    for (int pad = n; pad < 3; ++pad)
        out[at++] = ' ';
    while (n > 0)
        out[at++] = digits[--n];
    return at;
}

// Writes "%3llu%%(%3X)\r" for the two numbers and returns its length, at most 32. A formatted
// print took most of the time a walk over a sector of zeros takes.
std::size_t format_progress(char* out, std::uint64_t percent, std::uint32_t entries) {
    std::size_t at = put_field(out, percent, 10);
    out[at++] = '%';
    out[at++] = '(';
    at += put_field(out + at, entries, 16);
    out[at++] = ')';
    out[at++] = '\r';
    return at;
}

// The pending progress lines, before anything else is written.
void write_pending(Console& console) {
    if (console.used > 0) {
        console_out_write(console.pending, console.used, ConsoleText::Utf8);
        console.used = 0;
    }
}

} // namespace

void console_init(Console& console, bool quiet) {
    console_out_init();
    console.used = 0;
    console.last_flush_ms = now_ms();
    console.lines_since_clock = 0;
    console.quiet = quiet;
}

void console_flush(Console& console) {
    write_pending(console);
    console_out_flush();
    console.last_flush_ms = now_ms();
    console.lines_since_clock = 0;
}

void console_progress(Console& console, std::uint64_t percent, std::uint32_t entries) {
    if (console.quiet) return;
    if (sizeof console.pending - console.used < kLineRoom) console_flush(console);
    console.used += format_progress(console.pending + console.used, percent, entries);
    ++console.lines_since_clock;
}

bool console_flush_due(Console& console) {
    if (sizeof console.pending - console.used < 2 * kLineRoom) return true;
    // Reading the clock for every line would cost more than the line itself.
    if (console.lines_since_clock < kLinesPerClockRead) return false;
    console.lines_since_clock = 0;
    return now_ms() - console.last_flush_ms >= kFlushIntervalMs;
}

void console_message(Console& console, const char* format, ...) {
    write_pending(console);
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(console.message, sizeof console.message, format, args);
    va_end(args);
    if (length > 0) {
        std::size_t written = static_cast<std::size_t>(length);
        if (written >= sizeof console.message) written = sizeof console.message - 1;
        console_out_write(console.message, written, ConsoleText::Utf8);
    }
    console_flush(console);
}

void console_write(Console& console, const char* bytes, std::size_t length) {
    write_pending(console);
    console_out_write(bytes, length, ConsoleText::Utf8);
    console_flush(console);
}

void console_write_japanese(Console& console, const char* utf8, std::size_t length) {
    write_pending(console);
    console_out_write(utf8, length, ConsoleText::Japanese);
    console_flush(console);
}

} // namespace zidura
