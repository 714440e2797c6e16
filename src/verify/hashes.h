// The size, CRC-32, MD5 and SHA-1 of a file, as a preservation group's datafile lists them for
// every file of a dump, taken in one forward read through a buffer the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nettle/md5.h>
#include <nettle/sha1.h>

namespace zidura {

inline constexpr std::size_t kMd5Size = 16;              // bytes of an MD5 digest
inline constexpr std::size_t kSha1Size = 20;             // bytes of a SHA-1 digest
inline constexpr std::size_t kHashReadSize = 256 * 1024; // bytes read at a time

struct FileHashes {
    std::uint64_t size; // bytes
    std::uint32_t crc;
    std::uint8_t md5[kMd5Size];
    std::uint8_t sha1[kSha1Size];
};

// The four taken side by side, so that a file is read once however many a datafile gives.
struct Hasher {
    md5_ctx md5;
    sha1_ctx sha1;
    std::uint32_t crc;
    std::uint64_t size;
};

void hash_start(Hasher& hasher);
void hash_add(Hasher& hasher, const std::uint8_t* bytes, std::size_t length);
void hash_end(Hasher& hasher, FileHashes& hashes);

enum class HashRead : std::uint8_t { Ok, CannotOpen, ReadFailed };

// Hashes the file at `path`, reading it front to back through `buffer` (`capacity` bytes).
HashRead hash_file(const char* path, std::uint8_t* buffer, std::size_t capacity,
                   FileHashes& hashes);

} // namespace zidura
