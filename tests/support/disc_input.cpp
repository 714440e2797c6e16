/*
 * Turns arbitrary bytes into test inputs for the sector checker and the disc image opener.
 * check_sector pads or cuts its input to one raw sector, works out the expected verdict with its
 * own slow EDC, and returns a text when zidura::cd_sector_check disagrees. image_input packs an
 * image and its sheet into one byte string; open_image unpacks such a string, or any other bytes,
 * into files and opens them as a disc. Those files live in one temporary folder shared by the
 * whole process and removed at exit, so calls to open_image must not overlap.
 */
#include "support/disc_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "disc/cd_sector.h"

#include "disc/archive_reader.h"
#include "disc/disc.h"
#include "disc/disc_image.h"

namespace disc_input {
namespace {

using zidura::kRawSectorSize;
using zidura::SectorMode;
using zidura::SectorState;

constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The EDC a bit at a time, apart from the sliced one under test.
std::uint32_t plain_edc(const std::uint8_t* bytes, std::size_t length) {
    // The register starts at zero and is not inverted at the end, so a run of zero bytes gives an
    // EDC of zero. Bits go in lowest first, which is why the shift is to the right.
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xD8018001u : 0);
    }
    return crc;
}

// Mode 1 covers bytes 0 to 2063, sync and header included, with the EDC at 2064 (16 + 2048). Mode
// 2 Form 1 starts after the header and covers 8 subheader bytes and 2048 data bytes, so its EDC is
// at 2072 and says nothing about the header.
bool edc_holds(const std::uint8_t* sector, SectorMode mode) {
    std::size_t first = mode == SectorMode::Mode1 ? 0 : 16;
    std::size_t field = mode == SectorMode::Mode1 ? 2064 : 2072;
    // Stored lowest byte first. Each byte is widened before its shift, as a byte of 0x80 or more
    // shifted by 24 would not fit a signed int.
    std::uint32_t stored = static_cast<std::uint32_t>(sector[field]) |
                           static_cast<std::uint32_t>(sector[field + 1]) << 8 |
                           static_cast<std::uint32_t>(sector[field + 2]) << 16 |
                           static_cast<std::uint32_t>(sector[field + 3]) << 24;
    return plain_edc(sector + first, field - first) == stored;
}

int wrong_sync_bytes(const std::uint8_t* sector) {
    int wrong = 0;
    for (std::size_t i = 0; i < sizeof kSync; ++i)
        wrong += sector[i] != kSync[i];
    return wrong;
}

} // namespace

// Returns an empty string when the checker behaves, else what it did wrong. The lowest bit of the
// first byte picks the mode and the rest is the sector; empty input becomes a zeroed Mode 1
// sector.
std::string check_sector(const std::uint8_t* bytes, std::size_t size) {
    SectorMode mode = size > 0 && (bytes[0] & 1) != 0 ? SectorMode::Mode2Form1 : SectorMode::Mode1;
    // A buffer of exactly one sector, so that a sanitizer sees any step outside it.
    std::unique_ptr<std::uint8_t[]> sector(new std::uint8_t[kRawSectorSize]());
    // Short input leaves the tail of the sector zero and long input is cut at 2352 bytes. The test
    // on size keeps 0 - 1 from wrapping round to a huge length.
    std::size_t given = size > 1 ? size - 1 : 0;
    if (given > kRawSectorSize) given = kRawSectorSize;
    if (given > 0) std::memcpy(sector.get(), bytes + 1, given);
    // The checker mends in place, so the bytes as they were must be kept for the comparisons
    // below.
    std::uint8_t before[kRawSectorSize];
    std::memcpy(before, sector.get(), kRawSectorSize);
    // What a good sector must come back as: the sync put right where a few bytes of it were off.
    int wrong_sync = wrong_sync_bytes(before);
    std::uint8_t synced[kRawSectorSize];
    std::memcpy(synced, before, kRawSectorSize);
    std::memcpy(synced, kSync, sizeof kSync);
    // Up to three wrong sync bytes are tolerated, four are not. The EDC is taken over the copy
    // with the sync restored, because in Mode 1 a wrong sync byte would itself make it fail.
    bool matched = wrong_sync <= 3 && edc_holds(synced, mode);

    SectorState state = zidura::cd_sector_check(sector.get(), mode);
    switch (state) {
    case SectorState::Good:
        if (!matched) return "a sector whose EDC fails taken for good";
        if (std::memcmp(sector.get(), synced, kRawSectorSize) != 0) return "a good sector changed";
        break;
    case SectorState::Corrected:
        if (matched) return "a good sector taken for a mended one";
        if (!edc_holds(sector.get(), mode)) return "a mended sector whose EDC fails";
        // The Mode 2 EDC leaves out the header at bytes 12 to 15, so the check above cannot notice
        // a change there. In Mode 1 the EDC covers the header, and mending may rightly alter it.
        if (std::memcmp(sector.get() + 12, before + 12, 4) != 0 && mode == SectorMode::Mode2Form1)
            return "the header of a Mode 2 sector changed by mending";
        // This comes last because the second call may write to the sector again.
        if (zidura::cd_sector_check(sector.get(), mode) != SectorState::Good)
            return "a mended sector not good when checked again";
        break;
    case SectorState::Unreadable:
        if (matched) return "a sector whose EDC matches taken for unreadable";
        if (std::memcmp(sector.get() + 12, before + 12, 4) != 0 && mode == SectorMode::Mode2Form1)
            return "the header of a Mode 2 sector changed by a failed mend";
        break;
    }
    return "";
}

// The layout is a kind byte, then for the kinds that need a second file a two-byte sheet length,
// high byte first, and the sheet, then the image. A sheet of 300 bytes gives 0x01 0x2C. The length
// holds at most 65535, so a sheet must not be longer.
std::string image_input(ImageKind kind, const std::string& image, const std::string& sheet) {
    std::string input(1, static_cast<char>(kind));
    // These kinds must stay the same as those open_image reads a sheet length for, or the two
    // disagree on where the image begins.
    if (kind == ImageKind::TocBin || kind == ImageKind::CueBin || kind == ImageKind::CloneCd ||
        kind == ImageKind::Alcohol || kind == ImageKind::CueEcm || kind == ImageKind::CloneToc ||
        kind == ImageKind::B6t) {
        input += static_cast<char>(sheet.size() >> 8);
        input += static_cast<char>(sheet.size() & 0xFF);
        input += sheet;
    }
    return input + image;
}

namespace {

// The files an input may become, one set for all inputs of the process.
struct Folder {
    bool made = false;
    char path[256] = {};
};

Folder& folder() {
    static Folder f;
    return f;
}

// Every name open_image writes must be listed here: the list clears leftovers between inputs, and
// rmdir fails on a folder that still holds a file.
constexpr const char* kNames[] = {
    "image.iso",    "image.nrg", "image.toc", "image.bin",     "image.img", "image.ccd",
    "image.mdf",    "image.mds", "image.cue", "image.bin.ecm", "image.zip", "image.iso.gz",
    "image.bin.xz", "image.isz", "image.cdi", "image",         "image.b6t", "image.b00"};

void remove_files() {
    char path[512];
    for (const char* name : kNames) {
        std::snprintf(path, sizeof path, "%s/%s", folder().path, name);
        unlink(path);
    }
    rmdir(folder().path);
}

// Makes the folder on the first call and reuses it afterwards. After a failure `made` stays false,
// so the next call builds the template afresh and tries again; the exit handler is registered only
// once a folder exists.
bool make_folder() {
    Folder& f = folder();
    if (f.made) return true;
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(f.path, sizeof f.path, "%s/zidura-image-XXXXXX",
                  tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    if (mkdtemp(f.path) == nullptr) return false;
    f.made = true;
    std::atexit(remove_files);
    return true;
}

// Leaves the full path in `path` for the caller to open. No bytes still make an empty file.
bool write_file(const char* name, const std::uint8_t* bytes, std::size_t size, char* path,
                std::size_t path_size) {
    std::snprintf(path, path_size, "%s/%s", folder().path, name);
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes, 1, size, f) == size;
    // The file is closed even after a short write, and a failed close counts as failure since
    // buffered bytes may be lost there.
    return std::fclose(f) == 0 && ok;
}

// Reads the archive as the walk begins to: headers at a few sector starts, one large read, and
// the last bytes the directory claims for it.
void read_some(zidura::ArchiveReader& reader) {
    // The buffer only receives the bytes; neither they nor the results of the reads are looked at.
    static std::uint8_t buffer[64 * 1024];
    for (std::uint64_t sector = 0; sector < 3; ++sector)
        zidura::archive_read(reader, sector * zidura::kSectorSize, buffer, 36);
    zidura::archive_read(reader, 100, buffer, sizeof buffer);
    // The test keeps the unsigned subtraction from wrapping: a size of 4001 reads from offset 1,
    // while 4000 or less skips the read.
    if (reader.size > 4000) zidura::archive_read(reader, reader.size - 4000, buffer, 4000);
}

} // namespace

// False means only that nothing was tried: empty input, no folder or a failed write. An image that
// is refused still gives true.
bool open_image(const std::uint8_t* bytes, std::size_t size) {
    using namespace zidura;
    if (size == 0 || !make_folder()) return false;
    // Files of an earlier input go first, so that what is opened depends on this input alone.
    for (const char* name : kNames) {
        char path[512];
        std::snprintf(path, sizeof path, "%s/%s", folder().path, name);
        unlink(path);
    }
    // The remainder makes any first byte a valid kind, below Count, and leaves the kind bytes of
    // image_input as they are.
    auto kind = static_cast<ImageKind>(bytes[0] % static_cast<int>(ImageKind::Count));
    const std::uint8_t* rest = bytes + 1;
    std::size_t rest_size = size - 1;
    char opened[512];
    char scratch[512];
    bool written = false;
    switch (kind) {
    case ImageKind::Iso:
        written = write_file("image.iso", rest, rest_size, opened, sizeof opened);
        break;
    case ImageKind::Nero:
        written = write_file("image.nrg", rest, rest_size, opened, sizeof opened);
        break;
    case ImageKind::LoneBin:
        written = write_file("image.bin", rest, rest_size, opened, sizeof opened);
        break;
    case ImageKind::Ecm:
        written = write_file("image.bin.ecm", rest, rest_size, opened, sizeof opened);
        break;
    case ImageKind::Zip:
        written = write_file("image.zip", rest, rest_size, opened, sizeof opened);
        break;
    case ImageKind::Gzip:
        written = write_file("image.iso.gz", rest, rest_size, opened, sizeof opened);
        break;
    case ImageKind::Xz:
        written = write_file("image.bin.xz", rest, rest_size, opened, sizeof opened);
        break;
    case ImageKind::Isz:
        written = write_file("image.isz", rest, rest_size, opened, sizeof opened);
        break;
    case ImageKind::Cdi:
        written = write_file("image.cdi", rest, rest_size, opened, sizeof opened);
        break;
    case ImageKind::CueEcm:
    case ImageKind::TocBin:
    case ImageKind::CueBin:
    case ImageKind::CloneCd:
    case ImageKind::Alcohol:
    case ImageKind::CloneToc:
    case ImageKind::B6t:
    case ImageKind::Count: {
        // With fewer than two bytes left the length is taken as zero, and what is left is dropped,
        // so both files come out empty.
        std::size_t sheet = rest_size >= 2 ? static_cast<std::size_t>(rest[0] << 8 | rest[1]) : 0;
        rest += rest_size >= 2 ? 2 : rest_size;
        rest_size -= rest_size >= 2 ? 2 : rest_size;
        // A length beyond the input is cut to what is there: 300 claimed with 10 bytes left gives
        // a 10-byte sheet and an empty data file.
        if (sheet > rest_size) sheet = rest_size;
        const char* data = kind == ImageKind::CloneCd    ? "image.img"
                           : kind == ImageKind::Alcohol  ? "image.mdf"
                           : kind == ImageKind::CueEcm   ? "image.bin.ecm"
                           : kind == ImageKind::CloneToc ? "image"
                           : kind == ImageKind::B6t      ? "image.b00"
                                                         : "image.bin";
        // The sheet is the file that gets opened, so its path goes to `opened`. The data file's
        // path goes to `scratch` and is not used again, as the opener has to find that file from
        // the sheet or by its name.
        const char* named = kind == ImageKind::CloneCd   ? "image.ccd"
                            : kind == ImageKind::B6t     ? "image.b6t"
                            : kind == ImageKind::Alcohol ? "image.mds"
                            : kind == ImageKind::TocBin || kind == ImageKind::CloneToc
                                ? "image.toc"
                                : "image.cue";
        written = write_file(data, rest + sheet, rest_size - sheet, scratch, sizeof scratch) &&
                  write_file(named, rest, sheet, opened, sizeof opened);
        break;
    }
    }
    if (!written) return false;

    // A disc and its reader are as large as the program keeps them: off the fuzzer's stack.
    auto disc = std::make_unique<Disc>();
    disc->kind = DiscKind::Image;
    std::snprintf(disc->root, sizeof disc->root, "%s", opened);
    if (disc_image_open(*disc) != DiscOpen::Ok) return true;
    // The answers do not matter here; the lookups are made to run the directory search over
    // whatever the image holds.
    for (const char* marker : {"DISK01", "DISK02", "DISK03", "DISK04"})
        disc_image_has_file(*disc, marker);
    auto reader = std::make_unique<ArchiveReader>();
    // The reader is closed only if it was opened, and before the disc it was opened from.
    if (disc_image_open_file(*disc, "ROZURE.DEZ", *reader)) {
        read_some(*reader);
        archive_close(*reader);
    }
    disc_image_close(*disc);
    return true;
}

} // namespace disc_input
