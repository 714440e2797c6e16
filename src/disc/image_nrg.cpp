#include <cstdlib>
#include <cstring>

#include "disc/image_kinds.h"

namespace zidura {
namespace {

// Nero's track modes of 2048-byte blocks: 0 for Mode 1, 2 for Mode 2 Form 1. The others hold
// 2336 bytes of a Mode 2 sector or audio.
bool cooked_nero_mode(std::uint64_t mode) {
    return mode == 0 || mode == 2;
}

} // namespace

// "NER5" and a 64-bit offset (or, from older versions, "NERO" and a 32-bit one) in the last
// bytes point at the chunks. A track written at once (ETN2, ETNF) holds 2048-byte blocks of
// Mode 1 or Mode 2 Form 1; a disc written at once (DAOX, DAOI) gives its first track's sector
// size and where its index 1 starts.
bool nero_find_track(std::FILE* file, RawTrack& track) {
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    long size = std::ftell(file);
    std::uint8_t tail[12];
    if (size < 12 || !read_at(file, static_cast<std::uint64_t>(size) - 12, tail, sizeof tail))
        return false;
    std::uint64_t footer;
    if (std::memcmp(tail, "NER5", 4) == 0)
        footer = read_be(tail + 4, 8);
    else if (std::memcmp(tail + 4, "NERO", 4) == 0)
        footer = read_be(tail + 8, 4);
    else
        return false;
    constexpr std::size_t kMaxFooter = 64 * 1024;
    std::uint64_t end = static_cast<std::uint64_t>(size) - 12;
    if (footer >= end || end - footer > kMaxFooter) return false;
    std::size_t length = static_cast<std::size_t>(end - footer);
    auto* chunks = static_cast<std::uint8_t*>(std::malloc(length));
    if (chunks == nullptr) return false;
    bool found = false;
    if (read_at(file, footer, chunks, length)) {
        for (std::size_t at = 0; !found && at + 8 <= length;) {
            const std::uint8_t* id = chunks + at;
            std::uint64_t size_of = read_be(chunks + at + 4, 4);
            const std::uint8_t* data = chunks + at + 8;
            if (size_of > length - at - 8 || std::memcmp(id, "END!", 4) == 0) break;
            if (std::memcmp(id, "ETN2", 4) == 0 && size_of >= 32) {
                track.start = read_be(data, 8);
                track.stride = cooked_nero_mode(read_be(data + 16, 4)) ? kSectorSize : 0;
                found = true;
            } else if (std::memcmp(id, "ETNF", 4) == 0 && size_of >= 20) {
                track.start = read_be(data, 4);
                track.stride = cooked_nero_mode(read_be(data + 8, 4)) ? kSectorSize : 0;
                found = true;
            } else if ((std::memcmp(id, "DAOX", 4) == 0 && size_of >= 22 + 42) ||
                       (std::memcmp(id, "DAOI", 4) == 0 && size_of >= 22 + 30)) {
                bool wide = id[3] == 'X';
                const std::uint8_t* first = data + 22;
                track.stride = static_cast<std::size_t>(read_be(first + 12, 2));
                track.start = wide ? read_be(first + 26, 8) : read_be(first + 22, 4);
                found = true;
            }
            at += 8 + static_cast<std::size_t>(size_of);
        }
    }
    std::free(chunks);
    return found && (track.stride == kSectorSize || track.stride == kRawSectorSize ||
                     track.stride == kSubchannelStride);
}

} // namespace zidura
