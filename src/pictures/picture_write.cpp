/*
 * Picks a picture's file extension and its writer from the output format; the two switches must
 * agree for each format.
 */
#include "pictures/picture_write.h"

namespace zidura {

const char* format_extension(OutputFormat format) {
    switch (format) {
    case OutputFormat::Bmp:
        break;
    case OutputFormat::Pic:
        return ".PIC";
    case OutputFormat::Png:
        return ".PNG";
    }
    return ".BMP";
}

WriteResult encode_picture(PictureJob& job) {
    switch (job.format) {
    case OutputFormat::Bmp:
        return write_bmp(job);
    case OutputFormat::Pic:
        return write_pic(job);
    case OutputFormat::Png:
        return write_png(job);
    }
    // Reached only by a value outside the enumerators, written as BMP to match the ".BMP" fallback
    // above.
    return write_bmp(job);
}

} // namespace zidura
