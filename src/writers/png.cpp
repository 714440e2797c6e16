// libpng reports errors by calling a function that must not return. Here it jumps back to the
// one setjmp in encode_png; nothing between the two has a destructor to skip, and the file
// being written is then abandoned like any other failed file.
#include <csetjmp>
#include <png.h>

#include "writers/writers.h"

namespace zidura {
namespace {

// zlib level 3 and the "sub" filter on every row. libpng's default, level 6 with a filter chosen
// row by row, took nearly three times as long (15 to 170 ms for a 640 x 480 test picture, 2.2 s
// against 0.8 s for a disc of 276 mixed pictures) for files only 13 per cent smaller. Of the single
// filters, "none" is a little smaller and faster on flat synthetic pictures but 16 per cent
// larger on smoothly shaded ones, which "sub" turns into short repeating differences.
constexpr int kCompressionLevel = 3;

void on_png_write(png_structp png, png_bytep bytes, png_size_t length) {
    output_write(*static_cast<OutputFile*>(png_get_io_ptr(png)), bytes, length);
}

void on_png_flush(png_structp) {}

[[noreturn]] void on_png_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Warnings concern only settings this writer chose; the console carries none of libpng's text.
void on_png_warning(png_structp, png_const_charp) {}

std::uint8_t widen(unsigned five_bits) {
    return static_cast<std::uint8_t>(five_bits << 3 | five_bits >> 2);
}

// The whole PNG stream into the output file. False when libpng failed.
bool encode_png(PictureJob& job) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }

    const std::int32_t width = job.width;
    const std::int32_t height = job.height;
    png_set_write_fn(png, &job.out, on_png_write, on_png_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_8 significant{};
    significant.red = 5;
    significant.green = 5;
    significant.blue = 5;
    png_set_sBIT(png, info, &significant);
    png_set_compression_level(png, kCompressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);

    for (std::int32_t y = 0; y < height; ++y) {
        png_convert_row(job.image + 2 * static_cast<std::size_t>(y) * width, width, job.row);
        png_write_row(png, job.row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void png_convert_row(const std::uint8_t* pixels, std::int32_t width, std::uint8_t* rgb) {
    for (std::int32_t x = 0; x < width; ++x) {
        unsigned pixel = static_cast<unsigned>(pixels[0] << 8 | pixels[1]);
        rgb[0] = widen(pixel & 0x1F);       // red, bits 4 to 0
        rgb[1] = widen(pixel >> 5 & 0x1F);  // green, bits 9 to 5
        rgb[2] = widen(pixel >> 10 & 0x1F); // blue, bits 14 to 10
        pixels += 2;
        rgb += 3;
    }
}

WriteResult write_png(PictureJob& job) {
    if (job.row == nullptr || !writer_begin(job)) return WriteResult::CannotCreate;
    if (!encode_png(job)) {
        output_abandon(job.out);
        return WriteResult::WriteFailed;
    }
    return writer_end(job);
}

} // namespace zidura
