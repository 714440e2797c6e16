// libcdio's Windows driver calls two functions of WINMM (MCI, to eject and close a drive's
// tray). WINMM is not among the libraries Windows always takes from System32, so importing it
// would load any winmm.dll lying in the program's folder (a Downloads folder, say) and run its
// code as soon as the program starts. These two stand in for the imports: WINMM is loaded from
// System32, and only when one of them is first called. They are built into the program itself
// rather than into zidura_core, so that the linker finds them before it looks at the import
// library.
#include <windows.h>

namespace zidura {

using SendCommand = DWORD(WINAPI*)(UINT, UINT, DWORD_PTR, DWORD_PTR);
using GetErrorString = BOOL(WINAPI*)(DWORD, char*, UINT);

namespace {

constexpr DWORD kMciNoDriver = 256 + 20; // MCIERR_DEVICE_NOT_INSTALLED (MCIERR_BASE + 20)

FARPROC winmm_function(const char* name) {
    static HMODULE winmm = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return winmm != nullptr ? GetProcAddress(winmm, name) : nullptr;
}

DWORD WINAPI send_command(UINT device, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
    auto real =
        reinterpret_cast<SendCommand>(reinterpret_cast<void*>(winmm_function("mciSendCommandA")));
    return real != nullptr ? real(device, message, flags, parameters) : kMciNoDriver;
}

BOOL WINAPI get_error_string(DWORD error, char* text, UINT room) {
    auto real = reinterpret_cast<GetErrorString>(
        reinterpret_cast<void*>(winmm_function("mciGetErrorStringA")));
    if (real != nullptr) return real(error, text, room);
    if (room > 0) text[0] = '\0';
    return FALSE;
}

} // namespace
} // namespace zidura

// The import slots the callers read the functions' addresses from.
extern "C" {
zidura::SendCommand __imp_mciSendCommandA = zidura::send_command;
zidura::GetErrorString __imp_mciGetErrorStringA = zidura::get_error_string;
}
