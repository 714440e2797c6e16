#include "verify/hashes.h"

#include <cstdio>
#include <libdeflate.h>

#include "platform/host_file.h"

namespace zidura {

void hash_start(Hasher& hasher) {
    md5_init(&hasher.md5);
    sha1_init(&hasher.sha1);
    hasher.crc = 0;
    hasher.size = 0;
}

void hash_add(Hasher& hasher, const std::uint8_t* bytes, std::size_t length) {
    md5_update(&hasher.md5, length, bytes);
    sha1_update(&hasher.sha1, length, bytes);
    hasher.crc = libdeflate_crc32(hasher.crc, bytes, length);
    hasher.size += length;
}

void hash_end(Hasher& hasher, FileHashes& hashes) {
    hashes.size = hasher.size;
    hashes.crc = hasher.crc;
    md5_digest(&hasher.md5, kMd5Size, hashes.md5);
    sha1_digest(&hasher.sha1, kSha1Size, hashes.sha1);
}

HashRead hash_file(const char* path, std::uint8_t* buffer, std::size_t capacity,
                   FileHashes& hashes) {
    std::FILE* file = host_fopen(path, "rb");
    if (file == nullptr) return HashRead::CannotOpen;
    Hasher hasher;
    hash_start(hasher);
    std::size_t got;
    while ((got = std::fread(buffer, 1, capacity, file)) > 0)
        hash_add(hasher, buffer, got);
    // A short read is the end only when the file says so; an error would give the hashes of a
    // file cut short, which a datafile would simply not know.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return HashRead::ReadFailed;
    hash_end(hasher, hashes);
    return HashRead::Ok;
}

} // namespace zidura
