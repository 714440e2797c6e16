// The BMP reader: the headers the writers of image editors put before their rows (the 40-byte
// BITMAPINFOHEADER and its longer successors), 24 and 32 bits a pixel or 8 with a palette.
#include "pictures/bmp_read.h"

namespace zidura {
namespace {

constexpr std::size_t kFileHeader = 14; // "BM", file size, two reserved words, pixel offset
constexpr std::uint32_t kRgb = 0;       // BI_RGB: no compression
constexpr std::uint32_t kBitFields = 3; // BI_BITFIELDS: 32-bit pixels through masks
constexpr std::uint32_t kAlphaBitFields = 6;

std::uint32_t get_le16(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8;
}

std::uint32_t get_le32(const std::uint8_t* at) {
    return get_le16(at) | get_le16(at + 2) << 16;
}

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

// A field's top five bits; a field narrower than five bits is scaled up to them.
unsigned top_five(std::uint32_t value, int bits) {
    if (bits >= 5) return value >> (bits - 5);
    return static_cast<unsigned>(value * 31 / ((1u << bits) - 1));
}

unsigned field(std::uint32_t pixel, const BmpLayout& layout, int i) {
    return top_five(pixel >> layout.shift[i] & ((1ull << layout.bits[i]) - 1), layout.bits[i]);
}

} // namespace

PictureRead bmp_layout(const std::uint8_t* head, std::size_t length, std::size_t max_pixels,
                       BmpLayout& layout) {
    if (length < 2 || head[0] != 'B' || head[1] != 'M') return PictureRead::NotAPicture;
    if (length < kFileHeader + 4) return PictureRead::Truncated;
    const std::uint32_t header = get_le32(head + kFileHeader);
    // The OS/2 header of 12 bytes and the 64-byte OS/2 2.x one are no editor's today.
    if (header != 40 && header != 52 && header != 56 && header != 108 && header != 124)
        return header < 12 ? PictureRead::NotAPicture : PictureRead::Unsupported;
    if (length < kFileHeader + header) return PictureRead::Truncated;
    const std::uint8_t* info = head + kFileHeader;
    const std::int32_t width = static_cast<std::int32_t>(get_le32(info + 4));
    const std::int32_t height = static_cast<std::int32_t>(get_le32(info + 8));
    layout.bits_per_pixel = get_le16(info + 14);
    const std::uint32_t compression = get_le32(info + 16);
    if (width <= 0 || height == 0 || height == INT32_MIN) return PictureRead::NotAPicture;
    layout.width = width;
    layout.top_down = height < 0;
    layout.height = height < 0 ? -height : height;
    if (static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) >
        max_pixels)
        return PictureRead::TooLarge;
    layout.offset = get_le32(head + 10);
    layout.stride =
        (static_cast<std::uint64_t>(layout.width) * layout.bits_per_pixel + 31) / 32 * 4;
    layout.alpha = false;
    layout.palette_size = 0;

    std::size_t after = kFileHeader + header; // first byte past the headers and tables
    switch (layout.bits_per_pixel) {
    case 24:
        if (compression != kRgb) return PictureRead::Unsupported;
        break;
    case 32: {
        // Plain 32-bit pixels are blue, green, red and a byte nobody reads.
        std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
        if (compression == kBitFields || compression == kAlphaBitFields) {
            // The masks are in the header from its 52-byte form on, else right after it.
            const std::uint8_t* at = info + 40;
            const std::size_t count = compression == kAlphaBitFields || header >= 56 ? 4 : 3;
            if (header != 40 && 40 + 4 * count > header) return PictureRead::Unsupported;
            if (header == 40) {
                if (length < after + 4 * count) return PictureRead::Truncated;
                after += 4 * count;
            }
            for (std::size_t i = 0; i < count; ++i)
                masks[i] = get_le32(at + 4 * i);
        } else if (compression != kRgb) {
            return PictureRead::Unsupported;
        }
        for (int i = 0; i < 3; ++i)
            if (!mask_field(masks[i], layout.shift[i], layout.bits[i]))
                return PictureRead::NotAPicture;
        layout.alpha_mask = masks[3];
        layout.alpha = masks[3] != 0;
        break;
    }
    case 8: {
        if (compression != kRgb) return PictureRead::Unsupported;
        std::uint32_t colours = get_le32(info + 32);
        if (colours == 0) colours = 256;
        if (colours > 256) return PictureRead::NotAPicture;
        if (length < after + 4 * colours) return PictureRead::Truncated;
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::uint8_t* entry = head + after + 4 * i; // blue, green, red, unused
            layout.palette[i] = narrow_rgb(entry[2], entry[1], entry[0]);
        }
        layout.palette_size = colours;
        after += 4 * colours;
        break;
    }
    default:
        return PictureRead::Unsupported;
    }
    // Rows that would begin inside the headers or the palette are no file's.
    if (layout.offset < after) return PictureRead::NotAPicture;
    return PictureRead::Ok;
}

std::uint64_t bmp_rows_size(const BmpLayout& layout) {
    // The last row's padding may be missing: only its pixels are needed.
    return layout.stride * (static_cast<std::uint64_t>(layout.height) - 1) +
           (static_cast<std::uint64_t>(layout.width) * layout.bits_per_pixel + 7) / 8;
}

PictureRead bmp_rows(const BmpLayout& layout, const std::uint8_t* rows, std::size_t length,
                     std::uint16_t* pixels) {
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
        case 32:
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint32_t pixel = get_le32(row + 4 * x);
                if (layout.alpha && (pixel & layout.alpha_mask) != layout.alpha_mask)
                    return PictureRead::NotOpaque;
                out[x] = static_cast<std::uint16_t>(field(pixel, layout, 2) << 10 |
                                                    field(pixel, layout, 1) << 5 |
                                                    field(pixel, layout, 0));
            }
            break;
        default: // 8
            for (std::size_t x = 0; x < width; ++x) {
                if (row[x] >= layout.palette_size) return PictureRead::NotAPicture;
                out[x] = layout.palette[row[x]];
            }
            break;
        }
    }
    return PictureRead::Ok;
}

PictureRead read_bmp(const std::uint8_t* bytes, std::size_t length, std::uint16_t* pixels,
                     std::size_t max_pixels, std::int32_t& width, std::int32_t& height) {
    BmpLayout layout;
    PictureRead result = bmp_layout(bytes, length, max_pixels, layout);
    if (result != PictureRead::Ok) return result;
    if (layout.offset > length) return PictureRead::Truncated;
    result = bmp_rows(layout, bytes + layout.offset, length - layout.offset, pixels);
    if (result != PictureRead::Ok) return result;
    width = layout.width;
    height = layout.height;
    return PictureRead::Ok;
}

} // namespace zidura
