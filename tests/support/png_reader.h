// Reads a PNG file with libpng's own decoder, to check what the writer produced.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int color_type = 0;
    int interlace = 0;
    bool has_sbit = false;
    int sbit_red = 0, sbit_green = 0, sbit_blue = 0;
    std::vector<std::uint8_t> rgb; // 3 bytes a pixel, rows top-down, as stored or as the
                                   // palette gives them
};

// False when libpng refuses the bytes.
bool decode_png(const std::vector<std::uint8_t>& bytes, DecodedPng& png);

} // namespace testing_support
