// The PNG reader, through libpng: every colour type and bit depth an editor may save, brought
// by libpng's own transformations to 8 or 16 bits of red, green, blue and perhaps alpha.
//
// libpng reports its errors by a long jump back to the setjmp below; nothing between the two
// owns anything that a jump would leak, for the one buffer lives in the Source and is freed after
// the jump has landed.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pictures/png_read.h"

namespace zidura {
namespace {

constexpr std::size_t kSignatureSize = 8;

struct Source {
    const std::uint8_t* bytes; // from memory, or
    std::FILE* file;           // from a file
    std::size_t length;
    std::size_t at;
    bool ran_out;       // the data ended before libpng was done
    bool too_large;     // the header promised more pixels than there is room for
    bool not_opaque;    // a pixel with alpha below full
    bool no_memory;     // the rows could not be had
    std::uint8_t* rows; // libpng's rows, freed by the caller of decode
};

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
    Source* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->file != nullptr) {
        if (std::fread(out, 1, count, source->file) != count) {
            source->ran_out = true;
            png_error(png, "end of file");
        }
        return;
    }
    if (count > source->length - source->at) {
        source->ran_out = true;
        png_error(png, "end of data");
    }
    std::memcpy(out, source->bytes + source->at, count);
    source->at += count;
}

// No message of libpng's reaches the console: a failed picture is told in the program's words.
[[noreturn]] void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// One row of `width` pixels of 3 or 4 channels of 8 or 16 bits; false at a pixel not opaque.
bool convert_row(const std::uint8_t* row, std::uint32_t width, int channels, int depth,
                 std::uint16_t* out) {
    const std::size_t step = static_cast<std::size_t>(channels) * (depth == 16 ? 2 : 1);
    for (std::uint32_t x = 0; x < width; ++x, row += step) {
        unsigned red, green, blue;
        if (depth == 16) {
            // The top five bits of a 16-bit level are those of its first byte.
            red = row[0];
            green = row[2];
            blue = row[4];
            if (channels == 4 && (row[6] != 0xFF || row[7] != 0xFF)) return false;
        } else {
            red = row[0];
            green = row[1];
            blue = row[2];
            if (channels == 4 && row[3] != 0xFF) return false;
        }
        out[x] = narrow_rgb(red, green, blue);
    }
    return true;
}

// Reads the picture; only returns normally once every row has been read and checked.
void decode(png_structp png, png_infop info, Source& source, std::uint16_t* pixels,
            std::size_t max_pixels, std::int32_t& width, std::int32_t& height) {
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (static_cast<std::uint64_t>(w) * h > max_pixels) {
        source.too_large = true;
        png_error(png, "too large");
    }
    // Palette to RGB, grey below 8 bits to 8, a tRNS chunk to an alpha channel; grey to RGB.
    png_set_expand(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);
    const int depth = png_get_bit_depth(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    // An interlaced picture's rows are filled in over seven passes, so all of them are kept.
    const std::size_t kept = passes > 1 ? h : 1;
    source.rows = static_cast<std::uint8_t*>(std::calloc(kept, row_bytes));
    if (source.rows == nullptr) {
        source.no_memory = true;
        png_error(png, "out of memory");
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < h; ++y) {
            std::uint8_t* row = source.rows + (passes > 1 ? row_bytes * y : 0);
            png_read_row(png, row, nullptr);
            if (pass == passes - 1 &&
                !convert_row(row, w, channels, depth, pixels + static_cast<std::size_t>(y) * w)) {
                source.not_opaque = true;
                png_error(png, "not opaque");
            }
        }
    }
    png_read_end(png, nullptr);
    width = static_cast<std::int32_t>(w);
    height = static_cast<std::int32_t>(h);
}

PictureRead read_from(Source& source, std::uint16_t* pixels, std::size_t max_pixels,
                      std::int32_t& width, std::int32_t& height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (png == nullptr) return PictureRead::NoMemory;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PictureRead::NoMemory;
    }
    png_set_read_fn(png, &source, read_bytes);
    // Pictures of any width up to the caller's room: libpng's own limit would refuse a picture
    // of one long row.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    // Every chunk's CRC is still checked, which covers the image data the zlib checksum does:
    // that sum took an eighth of the reading time.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    PictureRead result = PictureRead::Ok;
    if (setjmp(png_jmpbuf(png)) == 0) {
        decode(png, info, source, pixels, max_pixels, width, height);
    } else {
        result = source.too_large    ? PictureRead::TooLarge
                 : source.not_opaque ? PictureRead::NotOpaque
                 : source.ran_out    ? PictureRead::Truncated
                 : source.no_memory  ? PictureRead::NoMemory
                                     : PictureRead::Damaged;
    }
    std::free(source.rows);
    source.rows = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

} // namespace

bool is_png(const std::uint8_t* bytes, std::size_t length) {
    return length >= kSignatureSize && png_sig_cmp(bytes, 0, kSignatureSize) == 0;
}

PictureRead read_png(const std::uint8_t* bytes, std::size_t length, std::uint16_t* pixels,
                     std::size_t max_pixels, std::int32_t& width, std::int32_t& height) {
    if (!is_png(bytes, length)) return PictureRead::NotAPicture;
    Source source{bytes, nullptr, length, 0, false, false, false, false, nullptr};
    return read_from(source, pixels, max_pixels, width, height);
}

PictureRead read_png_file(std::FILE* file, std::uint16_t* pixels, std::size_t max_pixels,
                          std::int32_t& width, std::int32_t& height) {
    Source source{nullptr, file, 0, 0, false, false, false, false, nullptr};
    return read_from(source, pixels, max_pixels, width, height);
}

} // namespace zidura
