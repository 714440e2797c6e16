// The PNG reader's entry points beside read_png: the signature test and reading from an open
// file, so that a file is streamed through libpng instead of held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pictures/picture_read.h"

namespace zidura {

// Whether the bytes begin with the PNG signature.
bool is_png(const std::uint8_t* bytes, std::size_t length);

// Reads the PNG from `file`, positioned at its start.
PictureRead read_png_file(std::FILE* file, std::uint16_t* pixels, std::size_t max_pixels,
                          std::int32_t& width, std::int32_t& height, PictureWhy* why);

} // namespace zidura
