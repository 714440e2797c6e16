// The picture readers over any bytes, as a PNG or a BMP file, shared by their fuzz target and the
// replay of its findings: a picture is read only with a size within the room given, and every
// pixel read is a 15-bit colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace picture_input {

// Reads the bytes through the reader that takes them by their signature, then through each
// reader on its own, into a small room. Returns what is wrong, or an empty string.
std::string check_picture(const std::uint8_t* data, std::size_t size);

} // namespace picture_input
