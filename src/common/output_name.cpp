#include "common/output_name.h"

#include <cstdio>

namespace zidura {

void output_name(char (&name)[kOutputNameSize], const char* prefix, std::uint32_t entry,
                 const char* extension) {
    std::snprintf(name, sizeof name, "%.5s%03X%.4s", prefix, static_cast<unsigned>(entry),
                  extension);
}

void output_prefix(char (&prefix)[6], int disc_number) {
    std::snprintf(prefix, sizeof prefix, "TAWN%c", static_cast<char>(0x40 + disc_number));
}

} // namespace zidura
