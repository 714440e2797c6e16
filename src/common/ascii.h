// Letter case in names the program compares: ASCII letters only, whatever the locale, so that
// bytes of a multi-byte name (Shift-JIS, UTF-8) are never taken for letters.
#pragma once

#include <cstddef>

namespace zidura {

inline char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
    return *a == *b;
}

// Whether `a` begins with the `count` letters `b` begins with; false when `a` ends sooner.
inline bool same_start_ignoring_case(const char* a, const char* b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (a[i] == '\0' || ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

} // namespace zidura
