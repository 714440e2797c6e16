// A build without libpng reads no PNG: such files are told apart, and refused as unsupported.
#include <cstring>

#include "pictures/png_read.h"

namespace zidura {

bool png_reading_available() {
    return false;
}

bool is_png(const std::uint8_t* bytes, std::size_t length) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return length >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

PictureRead read_png(const std::uint8_t* bytes, std::size_t length, std::uint16_t*, std::size_t,
                     std::int32_t&, std::int32_t&) {
    return is_png(bytes, length) ? PictureRead::Unsupported : PictureRead::NotAPicture;
}

PictureRead read_png_file(std::FILE*, std::uint16_t*, std::size_t, std::int32_t&, std::int32_t&) {
    return PictureRead::Unsupported;
}

} // namespace zidura
