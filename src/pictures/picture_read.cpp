// Choosing the reader by a file's first bytes, and reading a file no further than its picture.
#include "pictures/picture_read.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "pictures/bmp_read.h"
#include "pictures/png_read.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

bool is_bmp(const std::uint8_t* bytes, std::size_t length) {
    return length >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

// The rows of a BMP file whose headers are in `layout`, read from their offset.
PictureRead read_bmp_rows(std::FILE* file, const BmpLayout& layout, std::uint16_t* pixels,
                          PictureWhy* why) {
    if (std::fseek(file, static_cast<long>(layout.offset), SEEK_SET) != 0)
        return PictureRead::Truncated;
    // At most 4 bytes a pixel and 3 of padding a row (or the longest runs of such a picture),
    // for no more pixels than the caller has room for.
    const std::size_t size = static_cast<std::size_t>(bmp_rows_size(layout));
    std::uint8_t* rows = static_cast<std::uint8_t*>(std::malloc(size));
    if (rows == nullptr) return PictureRead::NoMemory;
    const std::size_t got = std::fread(rows, 1, size, file);
    PictureRead result = std::ferror(file) ? refuse(why, PictureRead::Unreadable, "read error")
                                           : bmp_rows(layout, rows, got, pixels, why);
    std::free(rows);
    return result;
}

} // namespace

PictureRead refuse(PictureWhy* why, PictureRead result, const char* format, ...) {
    if (why == nullptr) return result;
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(why->text, sizeof why->text, format, arguments);
    va_end(arguments);
    return result;
}

PictureRead read_picture(const std::uint8_t* bytes, std::size_t length, std::uint16_t* pixels,
                         std::size_t max_pixels, std::int32_t& width, std::int32_t& height,
                         PictureWhy* why) {
    if (why != nullptr) why->text[0] = '\0';
    if (is_png(bytes, length))
        return read_png(bytes, length, pixels, max_pixels, width, height, why);
    if (is_bmp(bytes, length))
        return read_bmp(bytes, length, pixels, max_pixels, width, height, why);
    return refuse(why, PictureRead::NotAPicture, "neither PNG nor BMP");
}

PictureRead read_picture_file(const char* path, std::uint16_t* pixels, std::size_t max_pixels,
                              std::int32_t& width, std::int32_t& height, PictureWhy* why) {
    if (why != nullptr) why->text[0] = '\0';
    errno = 0; // a failure before the system is asked leaves no stale reason
    HostKind kind = HostKind::None;
    std::FILE* file = host_fopen_file(path, kind);
    if (file == nullptr) {
        if (kind == HostKind::Other || kind == HostKind::Folder) return PictureRead::NotAFile;
        return host_open_denied() ? refuse(why, PictureRead::CannotOpen, "permission denied")
                                  : PictureRead::CannotOpen;
    }
    std::uint8_t head[kBmpHeadSize];
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    PictureRead result;
    if (std::ferror(file)) {
        result = refuse(why, PictureRead::Unreadable, "read error");
    } else if (is_png(head, got)) {
        std::rewind(file);
        result = read_png_file(file, pixels, max_pixels, width, height, why);
    } else if (is_bmp(head, got)) {
        BmpLayout layout;
        result = bmp_layout(head, got, max_pixels, layout, why);
        if (result == PictureRead::Ok) result = read_bmp_rows(file, layout, pixels, why);
        if (result == PictureRead::Ok) {
            width = layout.width;
            height = layout.height;
        }
    } else {
        result = refuse(why, PictureRead::NotAPicture, "neither PNG nor BMP");
    }
    std::fclose(file);
    return result;
}

} // namespace zidura
