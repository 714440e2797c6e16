#include <climits>
#include <cstring>

#include "disc/image_kinds.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

// The highest block an lsn_t can address.
constexpr std::uint64_t kLastBlock = INT32_MAX;

} // namespace

std::size_t read_stored_sectors(const RawTrack& track, std::uint64_t block,
                                std::uint8_t* destination, std::size_t count) {
    if (track.source.read != nullptr)
        return track.source.read(track.source.state, block, destination, count);
    if (block + count > (UINT64_MAX - track.start) / track.stride) return 0;
    return read_some(track.file, track.start + block * track.stride, destination,
                     count * track.stride) /
           track.stride;
}

namespace {

// Bytes of a raw sector as it lies in `image.sectors`: whole, with any subchannel after it.
std::size_t buffer_stride(const RawTrack& raw) {
    return raw.stride == kMode2Stride ? kRawSectorSize : raw.stride;
}

// Reads `count` raw sectors from `block` on into `image.sectors`. Sectors that did not arrive
// are left zero, which no check passes. Mode 2 sectors stored without their sync and header are
// given them back: the header takes no part in a Mode 2 sector's codes, so a zero one will do.
void fetch_raw(DiscImage& image, std::uint64_t block, std::size_t count) {
    const RawTrack& raw = image.raw;
    std::memset(image.sectors, 0, count * buffer_stride(raw));
    std::size_t got = read_stored_sectors(raw, block, image.sectors, count);
    if (raw.stride != kMode2Stride) return;
    static constexpr std::uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    for (std::size_t i = count; i-- > 0;) {
        std::uint8_t* sector = image.sectors + i * kRawSectorSize;
        if (i < got) {
            std::memmove(sector + 16, image.sectors + i * kMode2Stride, kMode2Stride);
            std::memcpy(sector, kSync, sizeof kSync);
            std::memset(sector + 12, 0, 3);
            sector[15] = 2;
        } else {
            std::memset(sector, 0, kRawSectorSize);
        }
    }
}

// Checks each raw sector, mends it where it can and delivers its 2048 bytes of data, up to the
// first that cannot be restored: `count` sectors from the track's `stored` on, which its file
// system numbers from `block`. A mended sector of the archive is told to the reader once,
// even when a retry reads it again.
std::size_t read_raw_blocks(DiscImage& image, ArchiveReader* reader, std::uint64_t stored,
                            std::uint64_t block, std::uint8_t* destination, std::size_t count) {
    fetch_raw(image, stored, count);
    std::size_t stride = buffer_stride(image.raw);
    std::size_t data = cd_sector_data_offset(image.raw.mode);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* sector = image.sectors + i * stride;
        SectorState state = cd_sector_check(sector, image.raw.mode);
        if (state == SectorState::Unreadable) return i;
        if (state == SectorState::Corrected && reader != nullptr &&
            block + i >= reader->first_block) {
            std::uint64_t offset = (block + i - reader->first_block) * kSectorSize;
            if (offset >= image.told_end) {
                archive_note_corrected(*reader, offset);
                image.told_end = offset + kSectorSize;
            }
        }
        std::memcpy(destination + i * kSectorSize, sector + data, kSectorSize);
    }
    return count;
}

} // namespace

std::size_t read_some(std::FILE* file, std::uint64_t offset, std::uint8_t* destination,
                      std::size_t length) {
    if (!host_fseek(file, offset)) return 0;
    return std::fread(destination, 1, length, file);
}

bool read_at(std::FILE* file, std::uint64_t offset, std::uint8_t* destination, std::size_t length) {
    return read_some(file, offset, destination, length) == length;
}

std::size_t read_blocks(DiscImage& image, ArchiveReader* reader, std::uint64_t block,
                        std::uint8_t* destination, std::size_t count) {
    if (block > kLastBlock || count > kLastBlock - block + 1) return 0;
    if (image.raw.file != nullptr || image.raw.source.read != nullptr) {
        if (block < image.raw.base) return 0;
        if (image.raw.checked)
            return read_raw_blocks(image, reader, block - image.raw.base, block, destination,
                                   count);
        return read_stored_sectors(image.raw, block - image.raw.base, destination, count);
    }
    auto lsn = static_cast<lsn_t>(block);
    if (image.iso != nullptr) {
        long got = iso9660_iso_seek_read(image.iso, destination, lsn, static_cast<long>(count));
        return got == static_cast<long>(count * kSectorSize) ? count : 0;
    }
    return cdio_read_data_sectors(image.cdio, destination, lsn, ISO_BLOCKSIZE,
                                  static_cast<std::uint32_t>(count)) == DRIVER_OP_SUCCESS
               ? count
               : 0;
}

} // namespace zidura
