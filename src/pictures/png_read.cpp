// The PNG reader, through libpng: every colour type and bit depth an editor may save, brought
// by libpng's own transformations to 8 or 16 bits of red, green, blue and perhaps alpha, but for
// palette pictures, whose indices are looked up here so that one past the palette is told.
//
// libpng reports its errors by a long jump back to the setjmp below; nothing between the two
// owns anything that a jump would leak, for the one buffer lives in the Source and is freed after
// the jump has landed.
//
// Reading stops at the picture's last row: libpng's own end would inflate whatever image data
// follows it, which a small file can make gigabytes long. The rest of the chunk that held the
// last row is still read for its CRC, and the chunks after it are passed over by their lengths
// up to IEND, unread.
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/bytes.h"
#include "pictures/png_read.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

constexpr std::size_t kSignatureSize = 8;
constexpr std::size_t kChunkHeader = 8; // length, type
constexpr std::size_t kChunkCrc = 4;

// A palette picture's colours as 15-bit pixels, and which of its entries are fully opaque.
struct Palette {
    int size;
    std::uint16_t colour[256];
    bool opaque[256];
};

struct Source {
    const std::uint8_t* bytes; // from memory, or
    std::FILE* file;           // from a file
    std::size_t length;
    std::size_t at;
    bool ran_out;       // the data ended before libpng was done
    bool too_large;     // the header promised more pixels than there is room for
    bool not_opaque;    // a pixel with alpha below full
    bool no_memory;     // the rows could not be had
    bool bad_index;     // a palette index past the palette, told in `why`
    bool bad_crc;       // a chunk's CRC that is not its bytes'
    bool stopped;       // the picture's last row is in and libpng was stopped
    std::uint8_t* rows; // libpng's rows, freed by the caller of decode
    PictureWhy* why;
    // The picture as libpng hands its rows out.
    std::uint16_t* pixels;
    std::uint32_t width, height;
    bool indexed; // palette indices a byte each, or RGB and perhaps alpha
    int channels, depth;
    std::size_t row_bytes;
    bool interlaced;
    std::uint32_t y;            // the row being read
    std::uint64_t rows_to_come; // rows of data libpng has still to inflate, over every pass
    Palette palette;
    char message[64]; // libpng's words for a damaged file
    // The chunk the stream has reached, followed as bytes pass to libpng: where it begins (the
    // first is just past the signature), its header as far as it has passed, and the CRC of
    // its type and data so far.
    std::uint64_t passed;
    std::uint64_t chunk;
    std::uint8_t header[kChunkHeader];
    std::uint32_t crc;
};

std::uint64_t chunk_data_end(const Source& source) {
    return source.chunk + kChunkHeader + read_be32(source.header);
}

// Follows `count` bytes of the stream through the chunks: false at a chunk whose CRC is wrong.
bool follow(Source& source, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        std::size_t n = 1;
        const std::uint64_t p = source.passed;
        if (p < kSignatureSize) {
            n = static_cast<std::size_t>(kSignatureSize - p);
        } else if (p < source.chunk + kChunkHeader) {
            source.header[p - source.chunk] = bytes[0];
            if (p - source.chunk >= 4)
                source.crc = static_cast<std::uint32_t>(crc32(source.crc, bytes, 1));
        } else if (p < chunk_data_end(source)) {
            n = static_cast<std::size_t>(chunk_data_end(source) - p);
            if (n > count) n = count;
            // zlib's length is an unsigned int.
            if (n > 0x40000000) n = 0x40000000;
            source.crc =
                static_cast<std::uint32_t>(crc32(source.crc, bytes, static_cast<unsigned>(n)));
        } else {
            const std::size_t i = static_cast<std::size_t>(p - chunk_data_end(source));
            // The CRC's bytes are checked one by one against the sum's, high byte first; as
            // libpng does, only a critical chunk's (its type's first letter upper case) must
            // hold, an ancillary one being of no weight for the pixels.
            const bool critical = (source.header[4] & 0x20) == 0;
            if (critical && bytes[0] != static_cast<std::uint8_t>(source.crc >> (24 - 8 * i)))
                return false;
            if (i == kChunkCrc - 1) {
                source.chunk = p + 1;
                source.crc = 0;
            }
        }
        if (n > count) n = count;
        source.passed += n;
        bytes += n;
        count -= n;
    }
    return true;
}

// Takes `count` bytes of the stream; false where it has fewer.
bool take(Source& source, std::uint8_t* out, std::size_t count) {
    if (source.file != nullptr) return std::fread(out, 1, count, source.file) == count;
    if (count > source.length - source.at) return false;
    std::memcpy(out, source.bytes + source.at, count);
    source.at += count;
    return true;
}

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
    Source* source = static_cast<Source*>(png_get_io_ptr(png));
    // Past the last row libpng would inflate all the rest of the stream, from inside the call
    // that hands that row out: it is stopped there, the row already in place.
    if (source->rows_to_come == 0) {
        source->stopped = true;
        png_error(png, "stopped after the last row");
    }
    if (!take(*source, out, count)) {
        source->ran_out = true;
        png_error(png, "end of data");
    }
    if (!follow(*source, out, count)) {
        source->bad_crc = true;
        png_error(png, "CRC error");
    }
}

// Moves on `count` bytes without reading them; false where the stream has fewer.
bool pass_over(Source& source, std::uint64_t count) {
    if (source.file != nullptr) {
        std::uint64_t size = 0;
        const std::uint64_t to = source.passed + count;
        if (!host_fsize(source.file, size) || size < to || !host_fseek(source.file, to))
            return false;
    } else {
        if (count > source.length - source.at) return false;
        source.at += static_cast<std::size_t>(count);
    }
    source.passed += count;
    return true;
}

// After the last row: the rest of the chunk libpng was in, its CRC checked, then every chunk
// passed over up to IEND. Returns Ok, Truncated or Damaged.
PictureRead finish(Source& source) {
    std::uint8_t buffer[4096];
    // The rest of the current chunk, which ends once `chunk` has moved on past it.
    const std::uint64_t current = source.chunk;
    while (source.chunk == current && source.passed > current + kChunkHeader - 1) {
        std::uint64_t left = chunk_data_end(source) + kChunkCrc - source.passed;
        const std::size_t n = left < sizeof buffer ? static_cast<std::size_t>(left) : sizeof buffer;
        if (!take(source, buffer, n)) return PictureRead::Truncated;
        if (!follow(source, buffer, n)) return PictureRead::Damaged;
    }
    // A header libpng had begun: its rest is read by the loop below from where it stopped.
    for (;;) {
        const std::size_t have = static_cast<std::size_t>(source.passed - source.chunk);
        if (have < kChunkHeader) {
            if (!take(source, buffer, kChunkHeader - have)) return PictureRead::Truncated;
            if (!follow(source, buffer, kChunkHeader - have)) return PictureRead::Damaged;
        }
        if (std::memcmp(source.header + 4, "IEND", 4) == 0) return PictureRead::Ok;
        const std::uint64_t next = chunk_data_end(source) + kChunkCrc;
        if (!pass_over(source, next - source.passed)) return PictureRead::Truncated;
        source.chunk = next;
        source.crc = 0;
    }
}

// No message of libpng's reaches the console: a failed picture is told in the program's words,
// the words of libpng kept for a damaged one.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    Source* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source != nullptr) std::snprintf(source->message, sizeof source->message, "%s", message);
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

void read_palette(png_structp png, png_infop info, Palette& palette) {
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    palette.size = count;
    for (int i = 0; i < count; ++i) {
        palette.colour[i] = narrow_rgb(colours[i].red, colours[i].green, colours[i].blue);
        palette.opaque[i] = true;
    }
    png_bytep alphas = nullptr;
    int transparent = 0;
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_get_tRNS(png, info, &alphas, &transparent, nullptr);
    for (int i = 0; i < transparent && i < count; ++i)
        palette.opaque[i] = alphas[i] == 0xFF;
}

// One row of palette indices, a byte each; false at an index past the palette or a pixel not
// opaque, which `source` tells apart.
bool convert_indices(const std::uint8_t* row, std::uint32_t width, const Palette& palette,
                     Source& source, std::uint16_t* out) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const int index = row[x];
        if (index >= palette.size) {
            source.bad_index = true;
            refuse(source.why, PictureRead::NotAPicture, "palette index %d outside its %d colours",
                   index, palette.size);
            return false;
        }
        if (!palette.opaque[index]) {
            source.not_opaque = true;
            return false;
        }
        out[x] = palette.colour[index];
    }
    return true;
}

// Counts the rows libpng has inflated: it calls this for each, once the row is whole.
void row_inflated(png_structp png, png_row_infop, png_bytep) {
    Source* source = static_cast<Source*>(png_get_io_ptr(png));
    if (source->rows_to_come > 0) --source->rows_to_come;
}

// Row `y` of the picture to pixels, from libpng's rows; false at a pixel refused.
bool convert(Source& source, std::uint32_t y) {
    const std::uint8_t* row = source.rows + (source.interlaced ? source.row_bytes * y : 0);
    std::uint16_t* out = source.pixels + static_cast<std::size_t>(y) * source.width;
    if (source.indexed) return convert_indices(row, source.width, source.palette, source, out);
    if (convert_row(row, source.width, source.channels, source.depth, out)) return true;
    source.not_opaque = true;
    return false;
}

// Reads the picture's rows: returns normally once every row has been read and checked, or
// jumps back with `stopped` set once libpng has the last row (which is then still to convert).
void decode(png_structp png, png_infop info, Source& source, std::size_t max_pixels) {
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (static_cast<std::uint64_t>(w) * h > max_pixels) {
        source.too_large = true;
        png_error(png, "too large");
    }
    source.width = w;
    source.height = h;
    // A palette's indices come out a byte each, to be looked up below; every other kind has
    // grey below 8 bits widened to 8, a tRNS chunk made an alpha channel and grey made RGB.
    source.indexed = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    if (source.indexed) {
        read_palette(png, info, source.palette);
        png_set_packing(png);
    } else {
        png_set_expand(png);
        png_set_gray_to_rgb(png);
    }
    const int passes = png_set_interlace_handling(png);
    source.interlaced = passes > 1;
    // The rows libpng will inflate: those of each pass that has pixels at all.
    source.rows_to_come = passes > 1 ? 0 : h;
    for (int pass = 0; passes > 1 && pass < passes; ++pass)
        if (PNG_PASS_COLS(w, pass) > 0) source.rows_to_come += PNG_PASS_ROWS(h, pass);
    png_set_read_user_transform_fn(png, row_inflated);
    png_read_update_info(png, info);
    source.channels = png_get_channels(png, info);
    source.depth = png_get_bit_depth(png, info);
    source.row_bytes = png_get_rowbytes(png, info);
    // An interlaced picture's rows are filled in over seven passes, so all of them are kept.
    const std::size_t kept = source.interlaced ? h : 1;
    source.rows = static_cast<std::uint8_t*>(std::calloc(kept, source.row_bytes));
    if (source.rows == nullptr) {
        source.no_memory = true;
        png_error(png, "out of memory");
    }
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < h; ++y) {
            source.y = y;
            png_read_row(png, source.rows + (source.interlaced ? source.row_bytes * y : 0),
                         nullptr);
            if (pass == passes - 1 && !convert(source, y)) png_error(png, "refused pixel");
        }
    }
}

PictureRead read_from(Source& source, std::size_t max_pixels, std::int32_t& width,
                      std::int32_t& height) {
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
        decode(png, info, source, max_pixels);
    } else if (source.stopped) {
        // The rows the loop had still to convert: the last alone, or for an interlaced picture
        // every row, whose last pass may not have reached them.
        for (std::uint32_t y = source.interlaced ? 0 : source.y;
             y < source.height && result == PictureRead::Ok; ++y)
            if (!convert(source, y))
                result = source.not_opaque ? PictureRead::NotOpaque : PictureRead::NotAPicture;
    } else {
        result = source.too_large    ? PictureRead::TooLarge
                 : source.not_opaque ? PictureRead::NotOpaque
                 : source.bad_index  ? PictureRead::NotAPicture
                 : source.ran_out    ? PictureRead::Truncated
                 : source.no_memory  ? PictureRead::NoMemory
                                     : PictureRead::Damaged;
    }
    if (result == PictureRead::Ok) {
        result = finish(source);
        if (result == PictureRead::Damaged)
            std::snprintf(source.message, sizeof source.message, "CRC error");
    }
    if (result == PictureRead::Damaged)
        refuse(source.why, result, "damaged PNG (%s)", source.message);
    if (result == PictureRead::Ok) {
        width = static_cast<std::int32_t>(source.width);
        height = static_cast<std::int32_t>(source.height);
    }
    std::free(source.rows);
    source.rows = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
}

Source source_of(const std::uint8_t* bytes, std::FILE* file, std::size_t length,
                 std::uint16_t* pixels, PictureWhy* why) {
    Source source{};
    source.pixels = pixels;
    source.rows_to_come = 1; // until the header tells
    source.bytes = bytes;
    source.file = file;
    source.length = length;
    source.why = why;
    source.chunk = kSignatureSize;
    return source;
}

} // namespace

bool is_png(const std::uint8_t* bytes, std::size_t length) {
    return length >= kSignatureSize && png_sig_cmp(bytes, 0, kSignatureSize) == 0;
}

PictureRead read_png(const std::uint8_t* bytes, std::size_t length, std::uint16_t* pixels,
                     std::size_t max_pixels, std::int32_t& width, std::int32_t& height,
                     PictureWhy* why) {
    if (why != nullptr) why->text[0] = '\0';
    if (!is_png(bytes, length)) return refuse(why, PictureRead::NotAPicture, "not a PNG");
    Source source = source_of(bytes, nullptr, length, pixels, why);
    return read_from(source, max_pixels, width, height);
}

PictureRead read_png_file(std::FILE* file, std::uint16_t* pixels, std::size_t max_pixels,
                          std::int32_t& width, std::int32_t& height, PictureWhy* why) {
    Source source = source_of(nullptr, file, 0, pixels, why);
    return read_from(source, max_pixels, width, height);
}

} // namespace zidura
