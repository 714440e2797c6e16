#include "support/picture_input.h"

#include <vector>

#include "pictures/picture_read.h"

namespace picture_input {
namespace {

// A small room, so that the too-large refusal is reached as often as a read.
constexpr std::size_t kRoom = 64 * 1024;

std::string check(zidura::PictureRead result, const std::vector<std::uint16_t>& pixels,
                  std::int32_t width, std::int32_t height) {
    if (result != zidura::PictureRead::Ok) return "";
    if (width <= 0 || height <= 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kRoom)
        return "read a picture of " + std::to_string(width) + "x" + std::to_string(height);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i)
        if (pixels[i] & 0x8000) return "pixel " + std::to_string(i) + " has bit 15";
    return "";
}

} // namespace

std::string check_picture(const std::uint8_t* data, std::size_t size) {
    static std::vector<std::uint16_t> pixels(kRoom);
    using Reader =
        zidura::PictureRead (*)(const std::uint8_t*, std::size_t, std::uint16_t*, std::size_t,
                                std::int32_t&, std::int32_t&, zidura::PictureWhy*);
    // Each reader on its own too, also on bytes the other one's signature would have claimed.
    for (Reader reader : {&zidura::read_picture, &zidura::read_bmp, &zidura::read_png}) {
        std::int32_t width = 0, height = 0;
        // Read first: the size is looked at only once the reader has given it.
        const zidura::PictureRead result =
            reader(data, size, pixels.data(), kRoom, width, height, nullptr);
        const std::string wrong = check(result, pixels, width, height);
        if (!wrong.empty()) return wrong;
    }
    return "";
}

} // namespace picture_input
