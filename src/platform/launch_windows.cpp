#include <cstdio>
#include <windows.h>

#include "platform/launch.h"

namespace zidura {

bool launched_alone() {
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return false;
    // Two entries at most are asked for: all that counts is whether there is a second one,
    // such as the cmd.exe the program was started from.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

void wait_for_enter() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) {
        // Key by key rather than a line at a time, so that a line feed ends the wait as well as
        // a carriage return does: a terminal under Wine may turn Enter into either.
        SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
        wchar_t typed = 0;
        DWORD count = 0;
        while (ReadConsoleW(in, &typed, 1, &count, nullptr) && count > 0)
            if (typed == L'\r' || typed == L'\n') break;
        SetConsoleMode(in, mode);
        return;
    }
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
}

// With the UTF-8 code page of the program's manifest, the narrow call gives UTF-8 too.
bool program_folder(char (&folder)[kPathSize]) {
    DWORD length = GetModuleFileNameA(nullptr, folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) {
        folder[0] = '\0';
        return false;
    }
    while (length > 0 && folder[length - 1] != '\\' && folder[length - 1] != '/')
        --length;
    folder[length] = '\0';
    return length > 0;
}

} // namespace zidura
