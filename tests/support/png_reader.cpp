/*
 * Decodes a PNG held in memory with libpng and hands back its header fields and pixels. libpng
 * pulls its input through read_bytes, which moves a cursor over the caller's vector, and an error
 * in libpng or in that callback ends in fail, which jumps back into decode_png. The header fields
 * are filled first; pixels are read just for 8-bit, non-interlaced RGB or palette images, so a
 * true result alone does not promise pixels.
 */
#include "support/png_reader.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace testing_support {
namespace {

struct Source {
    // Borrowed from the caller of decode_png, and must outlive the reads.
    const std::vector<std::uint8_t>* bytes;
    std::size_t at;
};

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // The cursor stays at or below the size, so the subtraction cannot wrap: with 10 bytes and the
    // cursor at 8, a request for 4 finds 2 left and fails. png_error does not return, so the copy
    // below is not reached.
    if (source->bytes->size() - source->at < length) png_error(png, "read past the end");
    std::memcpy(out, source->bytes->data() + source->at, length);
    source->at += length;
}

void quiet(png_structp, png_const_charp) {}

// libpng requires an error handler not to return, hence the jump to the setjmp in decode_png.
void fail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

} // namespace

bool decode_png(const std::vector<std::uint8_t>& bytes, DecodedPng& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Source source{&bytes, 0};
    // Rows are read into out.rgb, sized before the first row; nothing here needs unwinding.
    if (setjmp(png_jmpbuf(png))) {
        // Reached by the jump from fail; fields of out filled before the error keep their values.
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, read_bytes);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bit_depth = png_get_bit_depth(png, info);
    out.color_type = png_get_color_type(png, info);
    out.interlace = png_get_interlace_type(png, info);
    png_color_8p sbit = nullptr;
    // sbit points into storage owned by the libpng structs, so its values are copied out before
    // they are destroyed.
    out.has_sbit = png_get_sBIT(png, info, &sbit) != 0 && sbit != nullptr;
    if (out.has_sbit) {
        out.sbit_red = sbit->red;
        out.sbit_green = sbit->green;
        out.sbit_blue = sbit->blue;
    }
    const bool palette = out.color_type == PNG_COLOR_TYPE_PALETTE;
    if (out.bit_depth != 8 || (out.color_type != PNG_COLOR_TYPE_RGB && !palette) ||
        out.interlace != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return true; // the caller sees the header and no pixels
    }
    if (palette) {
        // libpng looks each index up in PLTE itself: the rows come out as RGB all the same.
        png_set_palette_to_rgb(png);
        png_read_update_info(png, info);
    }
    // Widened before multiplying, so the product is not cut to 32 bits. A 2 by 3 image takes 18
    // bytes, and its row 2 starts at byte 12.
    out.rgb.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0);
    for (std::uint32_t y = 0; y < out.height; ++y)
        png_read_row(png, out.rgb.data() + static_cast<std::size_t>(y) * out.width * 3, nullptr);
    // Reads on to the end of the file, so an error raised after the last row still gives false.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace testing_support
