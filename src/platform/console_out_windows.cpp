#include <cstdio>
#include <windows.h>

#include "platform/console_out.h"

namespace zidura {
namespace {

constexpr std::size_t kWideRoom = 4096; // UTF-16 units per console write
constexpr UINT kShiftJis = 932;

// Null when standard output is not a console: a file, a pipe, or nothing at all.
HANDLE g_console = nullptr;

// A UTF-8 byte that continues a character rather than starting one.
bool continues(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The console takes UTF-16 whatever its code page is. The text goes in pieces of whole
// characters: a piece of n bytes never gives more than n UTF-16 units.
void write_console(const char* text, std::size_t length) {
    wchar_t wide[kWideRoom];
    while (length > 0) {
        std::size_t take = length < kWideRoom ? length : kWideRoom;
        if (take < length) {
            std::size_t cut = take;
            while (cut > 0 && take - cut < 4 && continues(text[cut]))
                --cut;
            if (cut > 0) take = cut;
        }
        int units = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(take), wide,
                                        static_cast<int>(kWideRoom));
        const wchar_t* at = wide;
        while (units > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(g_console, at, static_cast<DWORD>(units), &written, nullptr) ||
                written == 0)
                return;
            at += written;
            units -= static_cast<int>(written);
        }
        text += take;
        length -= take;
    }
}

// Through the C runtime in text mode, which turns each "\n" into "\r\n" as it always has.
void write_stream(const char* text, std::size_t length, ConsoleText kind) {
    if (kind == ConsoleText::Japanese) {
        wchar_t wide[256];
        char legacy[512];
        int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text,
                                        static_cast<int>(length), wide, 256);
        int bytes = units > 0 ? WideCharToMultiByte(kShiftJis, 0, wide, units, legacy,
                                                    sizeof legacy, nullptr, nullptr)
                              : 0;
        if (bytes > 0) {
            std::fwrite(legacy, 1, static_cast<std::size_t>(bytes), stdout);
            return;
        }
        // Too long, or a system without the Japanese code page: the UTF-8 is still readable.
    }
    std::fwrite(text, 1, length, stdout);
}

} // namespace

void console_out_init() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    g_console =
        out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode) ? out : nullptr;
}

void console_out_write(const char* text, std::size_t length, ConsoleText kind) {
    if (g_console != nullptr)
        write_console(text, length);
    else
        write_stream(text, length, kind);
}

void console_out_flush() {
    if (g_console == nullptr) std::fflush(stdout);
}

} // namespace zidura
