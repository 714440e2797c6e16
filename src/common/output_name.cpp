/*
 * Builds picture file names from a disc and entry number, and reads them back. Reading takes an
 * upper-cased copy apart, then builds the name again with the same functions and accepts only an
 * exact match, so both directions keep one spelling.
 */
#include "common/output_name.h"

#include <cstdio>
#include <cstring>

#include "common/ascii.h"

namespace zidura {

void output_name(char (&name)[kOutputNameSize], const char* prefix, std::uint32_t entry,
                 const char* extension) {
    // The precisions cap prefix and extension, so even entry FFFFFFFF fits: 5 + 8 + 4 characters
    // and the NUL.
    std::snprintf(name, sizeof name, "%.5s%03X%.4s", prefix, static_cast<unsigned>(entry),
                  extension);
}

void output_prefix(char (&prefix)[6], int disc_number) {
    // 0x40 is one below 'A', so disc 1 gives 0x41, 'A'.
    std::snprintf(prefix, sizeof prefix, "TAWN%c", static_cast<char>(0x40 + disc_number));
}

void entry_file_name(char (&name)[kOutputNameSize], int disc_number, std::uint32_t entry,
                     const char* extension) {
    char prefix[6];
    output_prefix(prefix, disc_number);
    output_name(name, prefix, entry, extension);
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool parse_output_name(const char* name, NamedPicture& picture) {
    std::size_t length = std::strlen(name);
    // "TAWN", the disc letter, 3 to 8 digits, the extension.
    if (length < 12 || length >= kOutputNameSize) return false;
    // The length check above leaves room for the NUL, which the loop copies too.
    char text[kOutputNameSize];
    for (std::size_t i = 0; i <= length; ++i)
        text[i] = ascii_upper(name[i]);
    if (std::strncmp(text, "TAWN", 4) != 0 || text[4] < 'A' || text[4] > 'D') return false;
    const char* extension = text + length - 4;
    if (std::strcmp(extension, ".PNG") != 0 && std::strcmp(extension, ".BMP") != 0) return false;
    std::uint32_t entry = 0;
    for (const char* c = text + 5; c < extension; ++c) {
        int digit = hex_digit(*c);
        if (digit < 0) return false;
        // At most eight digits get here, so no bits are lost; "01F" goes 0, 1, 31.
        entry = entry << 4 | static_cast<std::uint32_t>(digit);
    }
    // Only the spelling output_name gives: no leading zeros beyond three digits.
    char canonical[kOutputNameSize];
    char prefix[6];
    output_prefix(prefix, text[4] - 0x40);
    output_name(canonical, prefix, entry, extension);
    if (std::strcmp(canonical, text) != 0) return false;
    // `picture` is filled only once every check has passed; a refused name leaves it untouched.
    picture.disc_number = text[4] - 0x40;
    picture.entry = entry;
    picture.png = extension[1] == 'P';
    return true;
}

} // namespace zidura
