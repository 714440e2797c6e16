// The BMP reader: the headers the writers of image editors put before their rows (the OS/2 ones
// of 12 and 64 bytes, the 40-byte BITMAPINFOHEADER and its longer successors), 1, 4 and 8 bits a
// pixel with a palette, plain or run-length coded, and 16, 24 and 32 bits a pixel.
#include "pictures/bmp_read.h"
#include "common/bytes.h"

namespace zidura {
namespace {

constexpr std::size_t kFileHeader = 14;   // "BM", file size, two reserved words, pixel offset
constexpr std::uint32_t kCoreHeader = 12; // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr std::uint32_t kOs2Header = 64;  // OS/2 2.x: BITMAPINFOHEADER's fields, then its own
constexpr std::uint32_t kRgb = 0;         // BI_RGB: no compression
constexpr std::uint32_t kRle8 = 1;        // BI_RLE8: runs of 8-bit indices
constexpr std::uint32_t kRle4 = 2;        // BI_RLE4: runs of 4-bit indices
constexpr std::uint32_t kBitFields = 3;   // BI_BITFIELDS: 16- and 32-bit pixels through masks
constexpr std::uint32_t kAlphaBitFields = 6;

// Where a mask's field starts and how wide it is; false unless its bits are contiguous.
bool mask_field(std::uint32_t mask, int& shift, int& bits) {
    if (mask == 0) return false;
    shift = 0;
    while ((mask >> shift & 1) == 0)
        ++shift;
    bits = 0;
    while (shift + bits < 32 && (mask >> (shift + bits) & 1) != 0)
        ++bits;
    return (static_cast<std::uint64_t>(mask) >> (shift + bits)) == 0;
}

// A field's top five bits, as an 8-bit component keeps them: a 6-bit green of an extracted
// picture is its five bits and one more, so it gives them back. A field narrower than five bits
// is scaled up to them.
unsigned top_five(std::uint32_t value, int bits) {
    if (bits >= 5) return value >> (bits - 5);
    return static_cast<unsigned>(value * 31 / ((1u << bits) - 1));
}

unsigned field(std::uint32_t pixel, const BmpLayout& layout, int i) {
    return top_five(pixel >> layout.shift[i] & ((1ull << layout.bits[i]) - 1), layout.bits[i]);
}

std::uint16_t masked_pixel(std::uint32_t pixel, const BmpLayout& layout) {
    return static_cast<std::uint16_t>(field(pixel, layout, 2) << 10 | field(pixel, layout, 1) << 5 |
                                      field(pixel, layout, 0));
}

// The name a compression has in the format's description, for a message.
const char* compression_name(std::uint32_t compression) {
    switch (compression) {
    case kRgb:
        return "no compression";
    case kRle8:
        return "RLE8";
    case kRle4:
        return "RLE4";
    case kBitFields:
        return "bit fields";
    case kAlphaBitFields:
        return "alpha bit fields";
    case 11:
        return "CMYK";
    case 12:
        return "CMYK RLE8";
    case 13:
        return "CMYK RLE4";
    }
    return nullptr;
}

PictureRead refuse_compression(PictureWhy* why, std::uint32_t bits, std::uint32_t compression) {
    if (compression == 4) return refuse(why, PictureRead::Unsupported, "BMP holding a JPEG");
    if (compression == 5) return refuse(why, PictureRead::Unsupported, "BMP holding a PNG");
    const char* name = compression_name(compression);
    if (name == nullptr)
        return refuse(why, PictureRead::Unsupported, "BMP of compression %lu",
                      static_cast<unsigned long>(compression));
    return refuse(why, PictureRead::Unsupported, "BMP of %lu bits in %s",
                  static_cast<unsigned long>(bits), name);
}

PictureRead refuse_index(PictureWhy* why, unsigned index, const BmpLayout& layout) {
    return refuse(why, PictureRead::NotAPicture, "palette index %u outside its %lu colours", index,
                  static_cast<unsigned long>(layout.palette_size));
}

// The masks of 16- and 32-bit pixels: from the header or after it, or the plain layouts.
PictureRead read_masks(const std::uint8_t* head, std::size_t length, std::uint32_t header,
                       std::uint32_t compression, std::size_t& after, BmpLayout& layout,
                       PictureWhy* why) {
    const std::uint8_t* info = head + kFileHeader;
    // Plain 16-bit pixels are 5-5-5 with the top bit unused, plain 32-bit ones blue, green, red
    // and a byte nobody reads.
    std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    if (layout.bits_per_pixel == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    if (compression == kBitFields || compression == kAlphaBitFields) {
        // The masks are in the header from its 52-byte form on, else right after it.
        const std::uint8_t* at = info + 40;
        const std::size_t count = compression == kAlphaBitFields || header >= 56 ? 4 : 3;
        if (header != 40 && 40 + 4 * count > header)
            return refuse(why, PictureRead::Unsupported, "BMP header of %lu bytes with %s",
                          static_cast<unsigned long>(header), compression_name(compression));
        if (header == 40) {
            if (length < after + 4 * count) return PictureRead::Truncated;
            after += 4 * count;
        }
        for (std::size_t i = 0; i < count; ++i)
            masks[i] = read_le32(at + 4 * i);
    } else if (compression != kRgb) {
        return refuse_compression(why, layout.bits_per_pixel, compression);
    }
    const std::uint64_t room = layout.bits_per_pixel == 16 ? 0xFFFF : 0xFFFFFFFF;
    for (int i = 0; i < 3; ++i)
        if (!mask_field(masks[i], layout.shift[i], layout.bits[i]) || masks[i] > room)
            return refuse(why, PictureRead::NotAPicture, "BMP bit field 0x%08lX",
                          static_cast<unsigned long>(masks[i]));
    layout.alpha_mask = masks[3] & room;
    layout.alpha = layout.alpha_mask != 0;
    return PictureRead::Ok;
}

// The palette of 1-, 4- and 8-bit pixels, each entry blue, green, red and (but in the OS/2 1.x
// form) a byte nobody reads.
PictureRead read_palette(const std::uint8_t* head, std::size_t length, std::uint32_t header,
                         std::size_t& after, BmpLayout& layout, PictureWhy* why) {
    const std::uint32_t most = 1u << layout.bits_per_pixel;
    const std::size_t entry_size = header == kCoreHeader ? 3 : 4;
    std::uint32_t colours = header == kCoreHeader ? 0 : read_le32(head + kFileHeader + 32);
    if (colours == 0) {
        colours = most;
        // Without a count the palette is as long as the depth allows, but writers of the short
        // OS/2 header leave out entries no pixel uses: the rows begin where it ends.
        if (header == kCoreHeader && layout.offset >= after &&
            (layout.offset - after) / entry_size < colours)
            colours = static_cast<std::uint32_t>((layout.offset - after) / entry_size);
    }
    if (colours > 256)
        return refuse(why, PictureRead::NotAPicture, "BMP palette of %lu colours",
                      static_cast<unsigned long>(colours));
    if (colours == 0) return refuse(why, PictureRead::NotAPicture, "BMP without its palette");
    if (length < after + entry_size * colours) return PictureRead::Truncated;
    for (std::uint32_t i = 0; i < colours; ++i) {
        const std::uint8_t* entry = head + after + entry_size * i;
        layout.palette[i] = narrow_rgb(entry[2], entry[1], entry[0]);
    }
    // A palette longer than the depth can reach is read, its later entries never used.
    layout.palette_size = colours < most ? colours : most;
    after += entry_size * colours;
    return PictureRead::Ok;
}

// Palette index `x` of a row of 1, 4 or 8 bits a pixel, the leftmost pixel in the high bits.
unsigned index_at(const std::uint8_t* row, std::size_t x, std::uint32_t bits) {
    if (bits == 8) return row[x];
    const std::size_t per_byte = 8 / bits;
    const unsigned shift = static_cast<unsigned>(8 - bits * (x % per_byte + 1));
    return row[x / per_byte] >> shift & ((1u << bits) - 1);
}

// Rows coded as runs: a count and an index (RLE4: two indices, taken in turn), or after a zero
// count an escape: 0 the end of a row, 1 the end of the picture, 2 a move right and down by the
// next two bytes, 3 to 255 that many indices as they are, padded to an even number of bytes.
// The format leaves the pixels that no run reaches to the reader: they take palette entry 0, as
// they do in the editors that write such files.
PictureRead rle_rows(const BmpLayout& layout, const std::uint8_t* data, std::size_t length,
                     std::uint16_t* pixels, PictureWhy* why) {
    const bool four = layout.bits_per_pixel == 4;
    const char* kind = four ? "RLE4" : "RLE8";
    const std::size_t width = static_cast<std::size_t>(layout.width);
    const std::size_t height = static_cast<std::size_t>(layout.height);
    for (std::size_t i = 0; i < width * height; ++i)
        pixels[i] = layout.palette[0];
    std::size_t x = 0, r = 0; // r counts rows in the file's order
    std::size_t at = 0;
    for (;;) {
        // A stream that stops right after its last row has told all its pixels.
        if (length - at < 2) return r >= height ? PictureRead::Ok : PictureRead::Truncated;
        const unsigned count = data[at];
        const unsigned value = data[at + 1];
        at += 2;
        if (count == 0 && value == 0) {
            x = 0;
            ++r;
            continue;
        }
        if (count == 0 && value == 1) return PictureRead::Ok;
        if (count == 0 && value == 2) {
            if (length - at < 2) return PictureRead::Truncated;
            x += data[at];
            r += data[at + 1];
            at += 2;
            if (x > width)
                return refuse(why, PictureRead::Damaged, "BMP %s move past the end of a row", kind);
            continue;
        }
        // A run of one index repeated, or of the indices that follow.
        const bool literal = count == 0;
        const unsigned n = literal ? value : count;
        const std::size_t bytes = literal ? (four ? (n + 1) / 2 : n) : 0;
        if (length - at < bytes) return PictureRead::Truncated;
        if (r >= height)
            return refuse(why, PictureRead::Damaged, "BMP %s run past the last row", kind);
        // ImageMagick codes a row with its padding, in a run past the row's end: what lies
        // beyond the picture's edge is let go, as the format's own readers do.
        const std::size_t y = layout.top_down ? r : height - 1 - r;
        std::uint16_t* row = pixels + y * width;
        const std::size_t inside = x >= width ? 0 : x + n > width ? width - x : n;
        for (unsigned i = 0; i < inside; ++i) {
            unsigned index;
            if (literal)
                index = four ? index_at(data + at, i, 4) : data[at + i];
            else
                index = four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
            if (index >= layout.palette_size) return refuse_index(why, index, layout);
            row[x + i] = layout.palette[index];
        }
        x += n;
        // Past the end of the data the next turn tells the file truncated.
        at += bytes + (bytes & 1);
        if (at > length) at = length;
    }
}

} // namespace

PictureRead bmp_layout(const std::uint8_t* head, std::size_t length, std::size_t max_pixels,
                       BmpLayout& layout, PictureWhy* why) {
    if (length < 2 || head[0] != 'B' || head[1] != 'M') return PictureRead::NotAPicture;
    if (length < kFileHeader + 4) return PictureRead::Truncated;
    const std::uint32_t header = read_le32(head + kFileHeader);
    if (header != kCoreHeader && header != 40 && header != 52 && header != 56 &&
        header != kOs2Header && header != 108 && header != 124)
        return refuse(why,
                      header < kCoreHeader ? PictureRead::NotAPicture : PictureRead::Unsupported,
                      "BMP header of %lu bytes", static_cast<unsigned long>(header));
    if (length < kFileHeader + header) return PictureRead::Truncated;
    const std::uint8_t* info = head + kFileHeader;
    std::int32_t width, height;
    std::uint32_t compression = kRgb;
    if (header == kCoreHeader) {
        width = static_cast<std::int32_t>(read_le16(info + 4));
        height = static_cast<std::int32_t>(read_le16(info + 6));
        layout.bits_per_pixel = read_le16(info + 10);
    } else {
        width = static_cast<std::int32_t>(read_le32(info + 4));
        height = static_cast<std::int32_t>(read_le32(info + 8));
        layout.bits_per_pixel = read_le16(info + 14);
        compression = read_le32(info + 16);
    }
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return refuse(why, PictureRead::NotAPicture, "BMP of %ldx%ld pixels",
                      static_cast<long>(width), static_cast<long>(height));
    layout.width = width;
    layout.top_down = height < 0;
    layout.height = height < 0 ? -height : height;
    if (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) >
        max_pixels)
        return PictureRead::TooLarge;
    layout.offset = read_le32(head + 10);
    layout.stride =
        (static_cast<std::uint64_t>(layout.width) * layout.bits_per_pixel + 31) / 32 * 4;
    layout.alpha = false;
    layout.alpha_mask = 0;
    layout.palette_size = 0;
    layout.compression = kRgb;
    // OS/2 2.x gave compressions 3 and 4 to its Huffman and 24-bit run codes: no editor's.
    if (header == kOs2Header && (compression == 3 || compression == 4))
        return refuse(why, PictureRead::Unsupported, "BMP of %lu bits in OS/2 %s",
                      static_cast<unsigned long>(layout.bits_per_pixel),
                      compression == 3 ? "Huffman" : "RLE24");

    std::size_t after = kFileHeader + header; // first byte past the headers and tables
    PictureRead result = PictureRead::Ok;
    switch (layout.bits_per_pixel) {
    case 24:
        if (compression != kRgb) return refuse_compression(why, 24, compression);
        break;
    case 16:
    case 32:
        if (header == kCoreHeader)
            return refuse(why, PictureRead::Unsupported, "OS/2 BMP of %lu bits",
                          static_cast<unsigned long>(layout.bits_per_pixel));
        result = read_masks(head, length, header, compression, after, layout, why);
        break;
    case 1:
    case 4:
    case 8:
        if (compression == (layout.bits_per_pixel == 8 ? kRle8 : kRle4) &&
            layout.bits_per_pixel != 1)
            layout.compression = compression;
        else if (compression != kRgb)
            return refuse_compression(why, layout.bits_per_pixel, compression);
        result = read_palette(head, length, header, after, layout, why);
        break;
    default:
        return refuse(why, PictureRead::Unsupported, "BMP of %lu bits",
                      static_cast<unsigned long>(layout.bits_per_pixel));
    }
    if (result != PictureRead::Ok) return result;
    // Rows that would begin inside the headers or the palette are no file's.
    if (layout.offset < after)
        return refuse(why, PictureRead::NotAPicture, "BMP rows inside its headers");
    return PictureRead::Ok;
}

std::uint64_t bmp_rows_size(const BmpLayout& layout) {
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height);
    // Runs of one pixel each, two bytes a pixel, are the longest an encoder writes; twice that,
    // with a move and an end for every row, leaves room for any other way of coding it.
    if (layout.compression != kRgb)
        return 4 * pixels + 8 * static_cast<std::uint64_t>(layout.height) + 2;
    // The last row's padding may be missing: only its pixels are needed.
    return layout.stride * (static_cast<std::uint64_t>(layout.height) - 1) +
           (static_cast<std::uint64_t>(layout.width) * layout.bits_per_pixel + 7) / 8;
}

PictureRead bmp_rows(const BmpLayout& layout, const std::uint8_t* rows, std::size_t length,
                     std::uint16_t* pixels, PictureWhy* why) {
    if (layout.compression != kRgb) return rle_rows(layout, rows, length, pixels, why);
    if (length < bmp_rows_size(layout)) return PictureRead::Truncated;
    const std::size_t width = static_cast<std::size_t>(layout.width);
    for (std::int32_t r = 0; r < layout.height; ++r) {
        const std::uint8_t* row = rows + static_cast<std::size_t>(r) * layout.stride;
        const std::int32_t y = layout.top_down ? r : layout.height - 1 - r;
        std::uint16_t* out = pixels + static_cast<std::size_t>(y) * width;
        switch (layout.bits_per_pixel) {
        case 24:
            for (std::size_t x = 0; x < width; ++x)
                out[x] = narrow_rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
            break;
        case 16:
        case 32:
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint32_t pixel =
                    layout.bits_per_pixel == 16 ? read_le16(row + 2 * x) : read_le32(row + 4 * x);
                if (layout.alpha && (pixel & layout.alpha_mask) != layout.alpha_mask)
                    return PictureRead::NotOpaque;
                out[x] = masked_pixel(pixel, layout);
            }
            break;
        default: // 1, 4 and 8
            for (std::size_t x = 0; x < width; ++x) {
                const unsigned index = index_at(row, x, layout.bits_per_pixel);
                if (index >= layout.palette_size) return refuse_index(why, index, layout);
                out[x] = layout.palette[index];
            }
            break;
        }
    }
    return PictureRead::Ok;
}

PictureRead read_bmp(const std::uint8_t* bytes, std::size_t length, std::uint16_t* pixels,
                     std::size_t max_pixels, std::int32_t& width, std::int32_t& height,
                     PictureWhy* why) {
    if (why != nullptr) why->text[0] = '\0';
    BmpLayout layout;
    PictureRead result = bmp_layout(bytes, length, max_pixels, layout, why);
    if (result != PictureRead::Ok) return result;
    if (layout.offset > length) return PictureRead::Truncated;
    std::size_t rows = length - layout.offset;
    if (rows > bmp_rows_size(layout)) rows = static_cast<std::size_t>(bmp_rows_size(layout));
    result = bmp_rows(layout, bytes + layout.offset, rows, pixels, why);
    if (result != PictureRead::Ok) return result;
    width = layout.width;
    height = layout.height;
    return PictureRead::Ok;
}

} // namespace zidura
