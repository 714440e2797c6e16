#include <cstdio>

#include "platform/console_out.h"

namespace zidura {

void console_out_init() {}

// Terminals here show UTF-8, so Japanese text stays as it is too.
void console_out_write(const char* text, std::size_t length, ConsoleText) {
    std::fwrite(text, 1, length, stdout);
}

void console_out_flush() {
    std::fflush(stdout);
}

} // namespace zidura
