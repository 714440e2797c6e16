// The marker file at the root of each of the game's discs, DISK01 to DISK04, which says which
// disc it is.
#pragma once

#include "common/ascii.h"

namespace zidura {

// The marker of disc `number` (1 to 4).
inline void disc_marker_name(int number, char (&name)[7]) {
    const char marker[] = "DISK0n";
    for (int i = 0; i < 7; ++i)
        name[i] = marker[i];
    name[5] = static_cast<char>('0' + number);
}

// The disc (1 to 4) whose marker `name` is, in any case, or 0.
inline int disc_marker_number(const char* name) {
    if (!same_start_ignoring_case(name, "DISK0", 5) || name[5] < '1' || name[5] > '4' ||
        name[6] != '\0')
        return 0;
    return name[5] - '0';
}

} // namespace zidura
