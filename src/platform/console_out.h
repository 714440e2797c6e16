// The last step of everything the program prints: the bytes reach standard output.
//
// Inside the program every message is UTF-8. Where standard output is a Windows console, text
// goes to it as UTF-16, so that it shows as the right characters whatever the console's code
// page; redirected to a file or a pipe, the bytes are the program's own, for the scripts that
// read them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zidura {

enum class ConsoleText : std::uint8_t {
    Utf8,     // the bytes as they are
    Japanese, // Japanese UTF-8 text, which redirected Windows output has always had in Shift-JIS
};

// Finds out where standard output goes. Called once, before the first write.
void console_out_init();

void console_out_write(const char* text, std::size_t length, ConsoleText kind);

void console_out_flush();

} // namespace zidura
