#pragma once

#include <cstddef>
#include <cstdint>

namespace zidura {

// Longest name: 5-character prefix, 8 hexadecimal digits, 4-character extension and NUL.
inline constexpr std::size_t kOutputNameSize = 5 + 8 + 4 + 1;

// "TAWNA" + entry number in upper-case hexadecimal + ".BMP". The number takes three digits,
// or as many more as it needs from entry 4096 on, so a later picture never replaces an earlier
// one. The name has no directory part.
void output_name(char (&name)[kOutputNameSize], const char* prefix, std::uint32_t entry,
                 const char* extension);

// The prefix of a disc's files: "TAWN" and the disc letter, 'A' for disc 1 to 'D' for disc 4.
void output_prefix(char (&prefix)[6], int disc_number);

// The name of entry `entry`'s file on disc `disc_number`: output_name with that disc's prefix.
void entry_file_name(char (&name)[kOutputNameSize], int disc_number, std::uint32_t entry,
                     const char* extension);

// A picture file's name read back, ignoring case: "TAWNA007.PNG" and "tawna007.bmp" give disc 1
// and entry 7. Only the names output_name gives (".PNG" or ".BMP") count, so "TAWNA0007.PNG"
// or "TAWNA007.PIC" is no picture's name.
struct NamedPicture {
    int disc_number; // 1 to 4
    std::uint32_t entry;
    bool png; // ".PNG", else ".BMP"
};

bool parse_output_name(const char* name, NamedPicture& picture);

} // namespace zidura
