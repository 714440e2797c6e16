#include <cstdio>
#include <cwchar>
#include <windows.h>

#include "platform/arguments.h"
#include "platform/launch.h"
#include "platform/wide_path_windows.h"

namespace zidura {
namespace {

constexpr int kMyPictures = 0x27; // CSIDL_MYPICTURES
using GetFolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, wchar_t*);

// The Pictures folder as the shell tells it. shell32 is loaded by hand, from System32, so that
// the program imports nothing beyond kernel32 and the C runtime.
bool shell_pictures(wchar_t (&wide)[MAX_PATH + 1]) {
    HMODULE shell = LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (shell == nullptr) return false;
    auto get = reinterpret_cast<GetFolderPath>(
        reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    const bool found = get != nullptr && get(nullptr, kMyPictures, nullptr, 0, wide) == S_OK;
    FreeLibrary(shell);
    return found;
}

// A command line holds at most 32,767 UTF-16 units, each at most three bytes of UTF-8, and
// every argument but the last takes at least one blank besides its own bytes.
constexpr std::size_t kLineBytes = 3 * 32768;
constexpr int kMaxArguments = 16384;
char g_line[kLineBytes];
char g_arguments[kLineBytes + kMaxArguments];
char* g_argv[kMaxArguments + 1];

} // namespace

void program_arguments(int& argc, char**& argv) {
    const int count =
        utf8_from_wide(GetCommandLineW(), g_line, sizeof g_line)
            ? split_command_line(g_line, g_arguments, sizeof g_arguments, g_argv, kMaxArguments)
            : -1;
    if (count < 1) return;
    argc = count;
    argv = g_argv;
}

void launch_start() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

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
        // An Enter pressed during a long run would end the wait at once and close the window
        // before the result could be read. Wine's console takes keys from its terminal only
        // once the input is waited on: the keys typed meanwhile are taken first, until none
        // comes for a moment, and only then is the rest thrown away.
        INPUT_RECORD typed_before{};
        DWORD taken = 0;
        while (WaitForSingleObject(in, 50) == WAIT_OBJECT_0 &&
               ReadConsoleInputW(in, &typed_before, 1, &taken) && taken > 0) {
        }
        FlushConsoleInputBuffer(in);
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

bool program_folder(char (&folder)[kPathSize]) {
    wchar_t wide[kWidePathSize];
    DWORD units = GetModuleFileNameW(nullptr, wide, static_cast<DWORD>(kWidePathSize));
    if (units == 0 || units >= kWidePathSize) {
        folder[0] = '\0';
        return false;
    }
    while (units > 0 && wide[units - 1] != L'\\' && wide[units - 1] != L'/')
        --units;
    wide[units] = L'\0';
    return units > 0 && utf8_from_wide(wide, folder, sizeof folder);
}

bool pictures_folder(char (&folder)[kPathSize]) {
    folder[0] = '\0';
    wchar_t wide[MAX_PATH + 1];
    if (!shell_pictures(wide)) {
        // Without the shell's answer: the usual place in the user's profile.
        wchar_t profile[MAX_PATH];
        DWORD units = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
        if (units == 0 || units >= MAX_PATH - 10) return false;
        std::swprintf(wide, MAX_PATH, L"%ls\\Pictures", profile);
    }
    std::size_t units = std::wcslen(wide);
    if (units == 0 || units >= MAX_PATH) return false;
    if (wide[units - 1] != L'\\') {
        wide[units] = L'\\';
        wide[units + 1] = L'\0';
    }
    return utf8_from_wide(wide, folder, sizeof folder);
}

} // namespace zidura
