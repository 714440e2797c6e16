// Writes the seed corpus of a fuzz target into a folder: for the walk, small archives that reach
// every part of it, among them damaged entries it must survive; for the PIC encoder and the
// token encoder, pictures of every kind and shape; for the picture readers, PNG and BMP files.
//
//   fuzz_seeds walk FOLDER
//   fuzz_seeds pic FOLDER
//   fuzz_seeds encoder FOLDER
//   fuzz_seeds picture FOLDER
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/archive_layout.h"

namespace {

using archive_layout::Bytes;
using archive_layout::flat_tokens;
using fixture::EntryKind;
using fixture::PictureKind;

// True only if every byte was written and the close succeeded too, since buffered data may reach
// the disk only at the close. The folder must already exist, because fopen creates none.
bool write_seed(const std::string& folder, const std::string& name, const Bytes& bytes) {
    std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands left of the && so that the file is closed even after a short write.
    return std::fclose(f) == 0 && ok;
}

// The first sector carries the run's settings: byte 0 bits 0 and 1 the format (1 PIC, 2 PNG),
// bit 2 a read failure from the offset in bytes 1 to 3, bits 3 and 4 the disc number less one.
Bytes with_settings(Bytes archive, std::uint8_t flags, std::uint32_t fail_at = 0) {
    // Too short to hold bytes 0 to 3, so the archive goes back unchanged.
    if (archive.size() < 4) return archive;
    archive[0] = flags;
    // The offset is stored in 24 bits, high byte first: 2048 * 5 + 40 is 0x2828 and becomes 00 28
    // 28. An offset above 0xFFFFFF would lose its top bits.
    archive[1] = static_cast<std::uint8_t>(fail_at >> 16);
    archive[2] = static_cast<std::uint8_t>(fail_at >> 8);
    archive[3] = static_cast<std::uint8_t>(fail_at);
    return archive;
}

// One range of the archive. with_faults packs it into eight bytes, with begin and length cut to 24
// bits each, so 0xFFFFFF is the longest length that can be stored.
struct Fault {
    std::uint32_t begin;
    std::uint32_t length;
    std::uint8_t failures; // 0xFF: every read
    std::uint8_t flags;    // bit 0: the medium is gone; bit 1: mended
};

// Unreadable (or mended) ranges from byte 4 of the first sector on, with byte 0 bit 5 set.
Bytes with_faults(Bytes archive, std::uint8_t flags, const std::vector<Fault>& faults) {
    // One whole sector is enough for any count that byte 4 can hold: 5 + 255 * 8 is 2045 bytes.
    if (archive.size() < 2048) return archive;
    // Bit 5 is added to the caller's flags here, so callers pass only the other bits. Bytes 1 to 3
    // keep what the archive had there.
    archive[0] = static_cast<std::uint8_t>(flags | 0x20);
    archive[4] = static_cast<std::uint8_t>(faults.size());
    std::size_t at = 5;
    for (const Fault& f : faults) {
        // Begin and length go high byte first. The range {2048 * 4 + 100, 10, 0xFF, 0} becomes 00
        // 20 64, 00 00 0A, FF, 00.
        const std::uint8_t bytes[8] = {static_cast<std::uint8_t>(f.begin >> 16),
                                       static_cast<std::uint8_t>(f.begin >> 8),
                                       static_cast<std::uint8_t>(f.begin),
                                       static_cast<std::uint8_t>(f.length >> 16),
                                       static_cast<std::uint8_t>(f.length >> 8),
                                       static_cast<std::uint8_t>(f.length),
                                       f.failures,
                                       f.flags};
        for (std::uint8_t b : bytes)
            archive[at++] = b;
    }
    return archive;
}

// Puts the entries one after another behind what start_archive lays down. The result still lacks
// the run's settings, so callers pass it through with_settings or with_faults, which overwrite its
// first bytes.
Bytes archive_of(const std::vector<Bytes>& entries) {
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    for (const Bytes& e : entries)
        fixture::add_entry(builder, e);
    return builder.bytes;
}

bool walk_seeds(const std::string& folder) {
    auto picture = [](PictureKind kind, int w, int h, std::uint64_t seed) {
        return fixture::make_picture(kind, w, h, seed);
    };
    Bytes shapes = fixture::make_picture_entry(picture(PictureKind::Shapes, 37, 23, 1),
                                               EntryKind::Direct, 0x3C);
    Bytes text =
        fixture::make_picture_entry(picture(PictureKind::Text, 40, 30, 2), EntryKind::Prefixed, 0);
    Bytes noise = fixture::make_picture_entry(picture(PictureKind::Noise, 24, 24, 3),
                                              EntryKind::Direct, 0xA7);
    Bytes small = fixture::make_picture_entry(picture(PictureKind::Gradient, 16, 16, 4),
                                              EntryKind::Direct, 0x11);
    // Never written as a seed: only its size is used, to derive the override given to odd_entry
    // below.
    Bytes odd = fixture::make_picture_entry(picture(PictureKind::Dithered, 30, 20, 5),
                                            EntryKind::Direct, 0x5A);
    // Built from the same picture arguments, kind and key as `odd`, but step by step so that an
    // override can be given: a value 33 below the size of `odd`. Change the arguments in both
    // places together, or the difference is no longer 33.
    Bytes odd_entry = fixture::make_entry(
        EntryKind::Direct, 0x5A,
        fixture::make_image_block(
            30, 20, fixture::encode_tokens(picture(PictureKind::Dithered, 30, 20, 5))),
        {-1, static_cast<std::int64_t>(odd.size()) - 33, "ODD"});
    Bytes zero_count = fixture::make_picture_entry(picture(PictureKind::Scene, 32, 32, 6),
                                                   EntryKind::Direct, 0x77, {0, -1, "ZERO"});
    // 640 * 480 is 307200 pixels, all from flat_tokens with a single value, so no picture has to
    // be made or encoded.
    Bytes full =
        fixture::make_entry(EntryKind::Direct, 0x42,
                            fixture::make_image_block(640, 480, flat_tokens(640 * 480, 0x1234)));

    // One side at 32767, the largest signed 16-bit value, and the other at only 9: 294903 pixels,
    // fewer than the full picture above. `tallest` swaps the two sides.
    Bytes widest =
        fixture::make_entry(EntryKind::Prefixed, 0x19,
                            fixture::make_image_block(32767, 9, flat_tokens(32767 * 9, 0x0C63)));
    Bytes tallest =
        fixture::make_entry(EntryKind::Direct, 0x91,
                            fixture::make_image_block(9, 32767, flat_tokens(9 * 32767, 0x3DEF)));

    // Built by hand because archive_of can only append entries, while this one has filler and zero
    // sectors between them. The fault ranges in the table below are fixed sector offsets such as
    // 2048 * 6, so adding, resizing or reordering anything here changes what they hit.
    fixture::ArchiveBuilder mixed;
    fixture::start_archive(mixed);
    fixture::add_entry(mixed, shapes);
    fixture::add_filler(mixed, 2, 9);
    fixture::add_entry(mixed, text);
    fixture::add_zero_sectors(mixed, 1);
    fixture::add_entry(mixed, small);
    fixture::add_entry(mixed, zero_count);
    fixture::add_entry(mixed, odd_entry);
    fixture::add_entry(mixed, noise);
    Bytes truncated = mixed.bytes;
    // Takes 1748 bytes off the end. Where the archive ends on a sector boundary, 300 bytes of its
    // last sector remain, so the cut falls in the last thing added, `noise`.
    truncated.resize(truncated.size() - 2048 + 300);

    // The mixed archive is used again and again with other settings, so that one layout meets each
    // of them. In 1 | 3 << 3, which is 0x19, bit 0 selects PIC and bits 3 and 4 hold 3, for disc
    // 4.
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"one_direct", with_settings(archive_of({shapes}), 0)},
        {"one_prefixed_pic", with_settings(archive_of({text}), 1)},
        {"mixed", with_settings(mixed.bytes, 0)},
        {"mixed_pic_disc4", with_settings(mixed.bytes, 1 | 3 << 3)},
        {"mixed_png", with_settings(mixed.bytes, 2)},
        {"mixed_read_failure", with_settings(mixed.bytes, 4, 2048 * 5 + 40)},
        {"truncated", with_settings(truncated, 0)},
        {"full_picture", with_settings(archive_of({full}), 0)},
        {"widest_png", with_settings(archive_of({widest}), 2)},
        {"tallest_pic", with_settings(archive_of({tallest}), 1)},
        {"one_sector", with_settings(Bytes(2048 + 36, 0), 0)},
        // Sectors that cannot be read: in a probe, in a payload, beyond an entry's payload, a
        // sector that reads on its third try, a mended one, and a disc that goes.
        {"mixed_bad_sectors", with_faults(mixed.bytes, 0,
                                          {{2048 * 2, 2048, 0xFF, 0},
                                           {2048 * 4 + 100, 10, 0xFF, 0},
                                           {2048 * 6, 3 * 2048, 2, 0},
                                           {2048 * 9 + 7, 1, 1, 2}})},
        {"mixed_bad_second_half_pic", with_faults(mixed.bytes, 1, {{2048 * 5, 0xFFFFFF, 0xFF, 0}})},
        {"mixed_disc_gone", with_faults(mixed.bytes, 0, {{2048 * 7, 2048, 0xFF, 1}})},
        {"mixed_slow_drive", with_faults(mixed.bytes, 0x40, {{2048 * 3, 0xFFFFFF, 0xFF, 0}})},
        {"full_picture_bad_payload",
         with_faults(archive_of({full}), 0, {{2048 + 70000, 2048, 0xFF, 0}})},
    };
    // Stops at the first seed that cannot be written; those before it stay in the folder.
    for (const auto& seed : seeds)
        if (!write_seed(folder, seed.name, seed.bytes)) return false;
    return true;
}

// Width and height, big-endian, then the pixels high byte first.
Bytes picture_input(const fixture::Picture& picture) {
    // A 37 by 23 picture starts 00 25 00 17 and takes 4 + 2 * 851 = 1706 bytes in all. Each side
    // must fit in 16 bits.
    Bytes bytes = {
        static_cast<std::uint8_t>(picture.width >> 8), static_cast<std::uint8_t>(picture.width),
        static_cast<std::uint8_t>(picture.height >> 8), static_cast<std::uint8_t>(picture.height)};
    // All 16 bits of a pixel are written, so a set bit 15 comes through.
    for (std::uint16_t p : picture.pixels) {
        bytes.push_back(static_cast<std::uint8_t>(p >> 8));
        bytes.push_back(static_cast<std::uint8_t>(p));
    }
    return bytes;
}

bool pic_seeds(const std::string& folder) {
    fixture::Picture flagged = fixture::make_picture(PictureKind::Noise, 12, 10, 8);
    // Every third pixel, so that flagged and unflagged ones lie side by side: 40 of the 120.
    for (std::size_t i = 0; i < flagged.pixels.size(); i += 3)
        flagged.pixels[i] |= 0x8000; // copied pixels may carry bit 15
    // The last seed is a bare header, 0x0280 by 0x01E0 or 640 by 480, with no pixels after it. The
    // others carry all their pixels, in shapes that include a single column and two long rows.
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"shapes", picture_input(fixture::make_picture(PictureKind::Shapes, 37, 23, 1))},
        {"text", picture_input(fixture::make_picture(PictureKind::Text, 64, 40, 2))},
        {"dithered", picture_input(fixture::make_picture(PictureKind::Dithered, 33, 17, 3))},
        {"gradient_row", picture_input(fixture::make_picture(PictureKind::Gradient, 640, 2, 4))},
        {"scene_column", picture_input(fixture::make_picture(PictureKind::Scene, 1, 300, 5))},
        {"noise", picture_input(fixture::make_picture(PictureKind::Noise, 16, 16, 6))},
        {"flag_bits", picture_input(flagged)},
        {"full_size_blank", {0x02, 0x80, 0x01, 0xE0}},
    };
    for (const auto& seed : seeds)
        if (!write_seed(folder, seed.name, seed.bytes)) return false;
    return true;
}

bool encoder_seeds(const std::string& folder) {
    // The 400 pixels must match 20 * 20, since picture_input writes the sides and the pixels
    // without comparing them.
    fixture::Picture flat = {20, 20, std::vector<std::uint16_t>(400, 0x1234)};
    fixture::Picture almost = fixture::make_picture(PictureKind::Noise, 20, 20, 9);
    // Pixels 395 to 399 take the value of 394, so the noise ends in a run of at least six equal
    // pixels that reaches the very last one.
    for (std::size_t i = 395; i < 400; ++i)
        almost.pixels[i] = almost.pixels[394]; // a small picture closing on a repeat
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"flat_small", picture_input(flat)},
        {"closing_repeat", picture_input(almost)},
        {"shapes", picture_input(fixture::make_picture(PictureKind::Shapes, 37, 23, 1))},
        {"dithered", picture_input(fixture::make_picture(PictureKind::Dithered, 24, 24, 3))},
        {"grain", picture_input(fixture::make_picture(PictureKind::Grain, 30, 20, 4))},
        {"column", picture_input(fixture::make_picture(PictureKind::Scene, 1, 500, 5))},
        {"narrow", picture_input(fixture::make_picture(PictureKind::Text, 3, 170, 6))},
        {"row", picture_input(fixture::make_picture(PictureKind::Gradient, 700, 1, 7))},
        {"full_size_blank", {0x02, 0x80, 0x01, 0xE0}},
    };
    for (const auto& seed : seeds)
        if (!write_seed(folder, seed.name, seed.bytes)) return false;
    return true;
}

// A PNG of the picture in one of libpng's simplified formats.
Bytes png_of(const fixture::Picture& picture, png_uint_32 format) {
    // libpng wants the structure zeroed, its opaque pointer null, and the version set before any
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = format;
    // Set before the colormap is sized below, as that macro multiplies by this count. For formats
    // without a colormap it is 0 and the colormap stays empty.
    image.colormap_entries = format & PNG_FORMAT_FLAG_COLORMAP ? 16 : 0;
    std::vector<std::uint8_t> buffer(PNG_IMAGE_SIZE(image));
    // The size in bytes of one whole pixel (or colormap entry), not a count of samples. Divided by
    // the channels it gives the bytes per channel: 3 / 3 is 1 for RGB, 8 / 4 is 2 for linear RGBA.
    const std::size_t samples = PNG_IMAGE_SAMPLE_SIZE(format);
    const std::size_t channels = PNG_IMAGE_SAMPLE_CHANNELS(format);
    std::vector<std::uint8_t> colormap(PNG_IMAGE_COLORMAP_SIZE(image));
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const std::uint16_t p = picture.pixels[i];
        // Red sits in the lowest five bits, then green, then blue; each is shifted up to eight
        // bits, and a constant 255 follows for alpha. 0x1234 gives 160, 136, 32, and a full
        // channel gives 248.
        const unsigned levels[4] = {(p & 0x1Fu) << 3, (p >> 5 & 0x1Fu) << 3, (p >> 10 & 0x1Fu) << 3,
                                    255};
        if (format & PNG_FORMAT_FLAG_COLORMAP) {
            // Palette formats ignore the pixel's colour. The remainder keeps each index below the
            // 16 entries declared above.
            buffer[i] = static_cast<std::uint8_t>(i % 16);
            continue;
        }
        for (std::size_t c = 0; c < channels; ++c) {
            // With fewer than three channels the first sample is the green level, standing in for
            // grey. With three or more, channel c takes levels[c].
            const unsigned level = channels < 3 && c == 0 ? levels[1] : levels[c < 3 ? c : 3];
            if (samples / channels == 2) {
                // Times 257 repeats the byte in both halves, so 248 becomes 0xF8F8 and 255 becomes
                // 65535. It is copied in the machine's own byte order, which libpng expects of
                // 16-bit samples in memory.
                std::uint16_t wide = static_cast<std::uint16_t>(level * 257);
                std::memcpy(&buffer[2 * (i * channels + c)], &wide, 2);
            } else {
                buffer[i * channels + c] = static_cast<std::uint8_t>(level);
            }
        }
    }
    for (std::size_t i = 0; i < colormap.size(); ++i)
        colormap[i] = static_cast<std::uint8_t>(i * 37);
    png_alloc_size_t size = 0;
    // A first pass that only finds the size. The row stride of 0 means rows without padding, which
    // is how the loop filled the buffer. A failure gives empty bytes, which picture_seeds takes as
    // an error.
    if (!png_image_write_get_memory_size(image, size, 0, buffer.data(), 0, colormap.data()))
        return {};
    Bytes out(size);
    // On entry `size` is the room in `out`, on return the bytes written, hence the resize after
    // it.
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, buffer.data(), 0, colormap.data()))
        return {};
    out.resize(size);
    return out;
}

// Appends the low byte first, so 640 becomes 80 02 00 00.
void le32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A BMP of the picture: 24 or 32 bits (with a V5 header and an alpha mask), or 8 with a palette
// of 16; a negative height for rows top-down.
Bytes bmp_of(const fixture::Picture& picture, int bits, bool top_down) {
    const std::uint32_t header = bits == 32 ? 124 : 40;
    // 16 entries of four bytes, matching the colour count written below.
    const std::uint32_t palette = bits == 8 ? 64 : 0;
    // Rows are rounded up to a multiple of four bytes: 13 pixels of 24 bits take 39 bytes, and
    // (312 + 31) / 32 * 4 gives 40.
    const std::uint32_t stride = (static_cast<std::uint32_t>(picture.width) * bits + 31) / 32 * 4;
    // Must equal the size of `b` when the first row is appended: 54 for 24 bits, 118 for 8 and 138
    // for 32.
    const std::uint32_t offset = 14 + header + palette;
    Bytes b = {'B', 'M'};
    le32(b, offset + stride * static_cast<std::uint32_t>(picture.height)); // file size
    le32(b, 0);                                                            // reserved
    le32(b, offset);                                                       // pixel offset
    le32(b, header);                                                       // header size
    le32(b, static_cast<std::uint32_t>(picture.width));                    // width
    // The cast keeps the two's complement pattern, so a height of 9 stored top-down is written as
    // 0xFFFFFFF7.
    le32(b, static_cast<std::uint32_t>(top_down ? -picture.height : picture.height));
    b.insert(b.end(), {1, 0, static_cast<std::uint8_t>(bits), 0}); // planes, bits per pixel
    // 3 says that channel masks describe the pixels; 0 is plain uncompressed data.
    le32(b, bits == 32 ? 3 : 0);                                   // compression
    for (int i = 0; i < 3; ++i)
        le32(b, 0);              // image size, resolutions
    le32(b, bits == 8 ? 16 : 0); // colours used
    le32(b, 0);                  // important colours
    if (bits == 32) {
        // Red, green, blue, alpha. Read as little-endian words, the bytes blue, green, red, 0xFF
        // appended below match these masks.
        for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
            le32(b, mask);
        // Zeros fill the rest of the V5 header, up to byte 138 where the pixels start.
        b.resize(14 + header, 0);
    }
    for (std::uint32_t i = 0; i < palette; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 13));
    for (int r = 0; r < picture.height; ++r) {
        // Without top_down the picture's last row is stored first.
        const int y = top_down ? r : picture.height - 1 - r;
        const std::size_t start = b.size();
        for (int x = 0; x < picture.width; ++x) {
            const std::uint16_t p = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
            const std::uint8_t blue = static_cast<std::uint8_t>((p >> 10 & 0x1F) << 3);
            const std::uint8_t green = static_cast<std::uint8_t>((p >> 5 & 0x1F) << 3);
            const std::uint8_t red = static_cast<std::uint8_t>((p & 0x1F) << 3);
            if (bits == 8)
                b.push_back(static_cast<std::uint8_t>(p % 16));
            else if (bits == 24)
                b.insert(b.end(), {blue, green, red});
            else
                b.insert(b.end(), {blue, green, red, 0xFF});
        }
        // Pads the row with zeros to the stride, on which the file size written above relies.
        b.resize(start + stride, 0);
    }
    return b;
}

bool picture_seeds(const std::string& folder) {
    // Odd widths, 13 here and 5 below, so that the 24-bit rows need padding.
    const fixture::Picture shapes = fixture::make_picture(PictureKind::Shapes, 13, 7, 1);
    const fixture::Picture text = fixture::make_picture(PictureKind::Text, 5, 9, 2);
    const struct {
        const char* name;
        Bytes bytes;
    } seeds[] = {
        {"rgb.png", png_of(shapes, PNG_FORMAT_RGB)},
        {"rgba.png", png_of(shapes, PNG_FORMAT_RGBA)},
        {"grey.png", png_of(text, PNG_FORMAT_GRAY)},
        {"grey_alpha.png", png_of(text, PNG_FORMAT_GA)},
        {"rgba16.png", png_of(text, PNG_FORMAT_LINEAR_RGB_ALPHA)},
        {"grey16.png", png_of(shapes, PNG_FORMAT_LINEAR_Y)},
        {"palette.png", png_of(shapes, PNG_FORMAT_RGB_COLORMAP)},
        {"palette_alpha.png", png_of(text, PNG_FORMAT_RGBA_COLORMAP)},
        {"bgr24.bmp", bmp_of(shapes, 24, false)},
        {"bgr24_top_down.bmp", bmp_of(text, 24, true)},
        {"v5_32.bmp", bmp_of(shapes, 32, true)},
        {"palette8.bmp", bmp_of(text, 8, false)},
    };
    for (const auto& seed : seeds)
        if (seed.bytes.empty() || !write_seed(folder, seed.name, seed.bytes)) return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The count is tested first, so argv[1] and argv[2] are read only when they exist. A failed
    // write falls through to the usage line and status 1, as an unknown mode does.
    if (argc == 3 && std::strcmp(argv[1], "walk") == 0 && walk_seeds(argv[2])) return 0;
    if (argc == 3 && std::strcmp(argv[1], "pic") == 0 && pic_seeds(argv[2])) return 0;
    if (argc == 3 && std::strcmp(argv[1], "encoder") == 0 && encoder_seeds(argv[2])) return 0;
    if (argc == 3 && std::strcmp(argv[1], "picture") == 0 && picture_seeds(argv[2])) return 0;
    std::fprintf(stderr, "usage: fuzz_seeds walk|pic|encoder|picture FOLDER\n");
    return 1;
}
