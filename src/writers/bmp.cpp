#include "common/output_name.h"
#include "writers/writers.h"

namespace zidura {

void bmp_convert_row(const std::uint8_t* pixels, std::int32_t width, std::uint8_t* bgr) {
    for (std::int32_t x = 0; x < width; ++x) {
        unsigned pixel = static_cast<unsigned>(pixels[0] << 8 | pixels[1]);
        bgr[0] = static_cast<std::uint8_t>((pixel & 0x7C00) >> 7); // blue, bits 14 to 10
        bgr[1] = static_cast<std::uint8_t>((pixel & 0x03E0) >> 2); // green, bits 9 to 5
        bgr[2] = static_cast<std::uint8_t>((pixel & 0x001F) << 3); // red, bits 4 to 0
        pixels += 2;
        bgr += 3;
    }
}

bool write_bmp(ConverterState& state, const char* prefix, std::uint32_t entry) {
    char name[kOutputNameSize];
    output_name(name, prefix, entry, ".BMP");
    if (!writer_begin(state, name)) return false;

    const std::int32_t width = state.width;
    const std::int32_t height = state.height;
    const std::size_t row_bytes = 3 * static_cast<std::size_t>(width);
    const std::size_t pad = (4 - row_bytes % 4) % 4;
    const std::size_t row_size = row_bytes + pad;

    std::uint8_t header[kBmpHeaderSize];
    std::uint8_t* at = header;
    *at++ = 'B';
    *at++ = 'M';
    put_le32(at, static_cast<std::uint32_t>(kBmpHeaderSize + row_size * height)); // file size
    put_le32(at, 0);                                                              // reserved
    put_le32(at, static_cast<std::uint32_t>(kBmpHeaderSize)); // offset of the pixel data
    put_le32(at, 40);                                         // size of the information header
    put_le32(at, static_cast<std::uint32_t>(width));          // width
    put_le32(at, static_cast<std::uint32_t>(height));         // height, positive: rows bottom-up
    put_le16(at, 1);                                          // planes
    put_le16(at, 24);                                         // bits per pixel
    put_le32(at, 0);                                          // no compression
    put_le32(at, 0);                                          // image size, left open
    put_le32(at, 0);                                          // horizontal resolution
    put_le32(at, 0);                                          // vertical resolution
    put_le32(at, 0);                                          // colours used
    put_le32(at, 0);                                          // important colours
    output_write(state.out, header, sizeof header);

    // A row is at most 3 x 32767 + 3 bytes, well inside the output buffer.
    for (std::int32_t y = height - 1; y >= 0; --y) {
        std::uint8_t* row = output_reserve(state.out, row_size);
        bmp_convert_row(state.image + 2 * static_cast<std::size_t>(y) * width, width, row);
        for (std::size_t i = row_bytes; i < row_size; ++i)
            row[i] = 0;
        output_advance(state.out, row_size);
    }
    return writer_end(state);
}

} // namespace zidura
