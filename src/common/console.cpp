/*
 * Gathers progress lines in the console's buffer and writes them to standard output in batches.
 * Messages and raw bytes first push out the pending progress, which keeps everything in order, and
 * are then flushed at once. console_init has to come first, since the other calls rely on the fill
 * count and clock fields it sets. Quiet mode silences progress only.
 */
#include "common/console.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace zidura {
namespace {

constexpr std::uint64_t kFlushIntervalMs = 200;
// Fewer than 64 lines can wait longer than 200 ms, until the count is reached or something else
// flushes.
constexpr unsigned kLinesPerClockRead = 64;

// A steady clock, so setting the system time cannot make an interval negative.
std::uint64_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

void console_init(Console& console, bool quiet) {
    console.used = 0;
    console.last_flush_ms = now_ms();
    console.lines_since_clock = 0;
    console.quiet = quiet;
}

void console_flush(Console& console) {
    if (console.used > 0) {
        std::fwrite(console.pending, 1, console.used, stdout);
        console.used = 0;
    }
    // Needed even with nothing pending: console_message and console_write put their bytes straight
    // into stdout.
    std::fflush(stdout);
    console.last_flush_ms = now_ms();
    console.lines_since_clock = 0;
}

void console_progress(Console& console, std::uint64_t percent, std::uint32_t entries) {
    if (console.quiet) return;
    // A line is at most 3 + 2 + 8 + 2 digits and signs, far below this margin.
    constexpr std::size_t kLineRoom = 64;
    // Flushing before formatting leaves room for the whole line, so `n` is what was really stored.
    if (sizeof console.pending - console.used < kLineRoom) console_flush(console);
    int n = std::snprintf(console.pending + console.used, kLineRoom, "%3llu%%(%3X)\r",
                          static_cast<unsigned long long>(percent), static_cast<unsigned>(entries));
    if (n > 0) console.used += static_cast<std::size_t>(n);
    // Reading the clock for every line would cost more than the line itself.
    if (++console.lines_since_clock >= kLinesPerClockRead) {
        console.lines_since_clock = 0;
        if (now_ms() - console.last_flush_ms >= kFlushIntervalMs) console_flush(console);
    }
}

void console_message(Console& console, const char* format, ...) {
    if (console.used > 0) {
        std::fwrite(console.pending, 1, console.used, stdout);
        console.used = 0;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    console_flush(console);
}

void console_write(Console& console, const char* bytes, std::size_t length) {
    if (console.used > 0) {
        std::fwrite(console.pending, 1, console.used, stdout);
        console.used = 0;
    }
    std::fwrite(bytes, 1, length, stdout);
    console_flush(console);
}

} // namespace zidura
