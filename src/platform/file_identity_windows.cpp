#include <windows.h>

#include "platform/file_identity.h"

namespace zidura {

bool file_identity(const char* path, FileIdentity& identity) {
    // No access asked beyond the attributes, and every sharing mode allowed, so that a file
    // another program holds open is still told; FILE_FLAG_BACKUP_SEMANTICS opens folders too.
    HANDLE handle = CreateFileA(path, FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.file = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

} // namespace zidura
