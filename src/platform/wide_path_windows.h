// Paths as the Windows file calls take them. Inside, every path is UTF-8; each call into
// Windows turns it into UTF-16 here, and a path too long for the plain calls (MAX_PATH, less
// the room CreateDirectory keeps for a file name) into the extended form "\\?\C:\..." or
// "\\?\UNC\server\share\...": made absolute and with its separators turned, since Windows
// takes that form as it stands. Long paths then work without the system-wide switch.
#pragma once

#include <cstddef>

#include "common/constants.h"

namespace zidura {

// UTF-16 units for any path the program builds, in either form, with its terminator.
inline constexpr std::size_t kWidePathSize = kPathSize + 8;

// False when the path is not UTF-8 or does not fit. A bare drive "T:" means its root, "T:\",
// as the drive letters the program is given always have.
bool wide_path(const char* path, wchar_t (&wide)[kWidePathSize]);

// UTF-16 from Windows back into UTF-8; false when it does not fit.
bool utf8_from_wide(const wchar_t* wide, char* out, std::size_t room);

} // namespace zidura
