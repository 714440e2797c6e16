// The picture readers over any bytes, as a PNG or a BMP file: never a read or write outside the
// file or the pixels, and a picture read only with its size within the room given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/constants.h"
#include "pictures/picture_read.h"

namespace {

// A small room, so that the too-large refusal is reached as often as a read.
constexpr std::size_t kRoom = 64 * 1024;

void check(zidura::PictureRead result, const std::vector<std::uint16_t>& pixels, std::int32_t width,
           std::int32_t height) {
    if (result != zidura::PictureRead::Ok) return;
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kRoom) {
        std::fprintf(stderr, "fuzz_picture: read a picture of %dx%d\n", width, height);
        std::abort();
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i)
        if (pixels[i] & 0x8000) {
            std::fprintf(stderr, "fuzz_picture: pixel %zu has bit 15\n", i);
            std::abort();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint16_t> pixels(kRoom);
    std::int32_t width = 0, height = 0;
    check(zidura::read_picture(data, size, pixels.data(), kRoom, width, height), pixels, width,
          height);
    // Each reader on its own, also on bytes the other one's signature would have claimed.
    width = height = 0;
    check(zidura::read_bmp(data, size, pixels.data(), kRoom, width, height), pixels, width, height);
    width = height = 0;
    check(zidura::read_png(data, size, pixels.data(), kRoom, width, height), pixels, width, height);
    return 0;
}
