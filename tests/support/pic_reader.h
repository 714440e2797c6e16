// A reader of 15-bit PIC files for the tests, written from the file format alone and sharing
// no code with the writer: its own bit reader, its own colour ring, its own chain codes. It
// is strict: anything the format does not allow, or that a correct writer never produces, is
// reported instead of being read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pic_test {

// A chain as the file gives it: the change point it starts from and the column step taken into
// each following row (0, -1, +1, -2 or +2).
struct PicChain {
    std::size_t start = 0; // pixel index of the change point
    std::vector<int> steps;
};

struct PicDecoded {
    int width = 0;
    int height = 0;
    // In the layout the archive's pictures use: blue in bits 14-10, green 9-5, red 4-0.
    std::vector<std::uint16_t> pixels;
    std::size_t points = 0;       // change points with a code of their own
    std::vector<PicChain> chains; // the chains that are not empty, in file order
};

// Decodes a whole file. Returns an empty string on success, else what is wrong.
std::string read_pic(const std::vector<std::uint8_t>& file, PicDecoded& decoded);

} // namespace pic_test
