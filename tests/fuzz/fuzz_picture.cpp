// The picture readers over any bytes, as a PNG or a BMP file (see picture_input::check_picture):
// never a read or write outside the file or the pixels, and a picture read only with its size
// within the room given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/picture_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string wrong = picture_input::check_picture(data, size);
    if (!wrong.empty()) {
        std::fprintf(stderr, "fuzz_picture: %s\n", wrong.c_str());
        std::abort();
    }
    return 0;
}
