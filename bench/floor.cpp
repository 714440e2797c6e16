// bench_floor: the least time this machine needs for the input and output of one run, measured
// the same way as the run itself. It reads the archive once, front to back, in large reads, and
// then writes a given number of files of a given total size in large writes. A run of zidura
// cannot do less system work than this, so its time divided by this time says how much the
// program itself costs. With THREADS, the files are written by that many threads at once, one
// file each at a time, as zidura's output workers write them.
//
// usage: bench_floor ARCHIVE OUTDIR FILES BYTES [THREADS]
// Exit status: 0 on success, 1 when a read or write failed, 2 for a bad command line.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kChunk = 1 << 20; // bytes per read
// Bytes per write. Writes of 512 KiB and more were at times several times slower on the
// machine this was measured on (the kernel then spends the time copying into the page cache),
// while 256 KiB stayed fast; the floor takes the fastest.
constexpr std::size_t kWriteChunk = 256 << 10;
constexpr std::size_t kPage = 4096;

bool read_whole(const char* path, std::uint8_t* buffer, std::uint64_t& total) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    total = 0;
    for (;;) {
        ssize_t n = read(fd, buffer, kChunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
    }
    return close(fd) == 0;
}

bool write_file(const char* path, const std::uint8_t* bytes, std::uint64_t size) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    while (size > 0) {
        std::size_t piece = size < kWriteChunk ? static_cast<std::size_t>(size) : kWriteChunk;
        ssize_t n = write(fd, bytes, piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        size -= static_cast<std::uint64_t>(n);
    }
    return close(fd) == 0;
}

bool parse(const char* text, std::uint64_t& value) {
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return false;
    value = v;
    return true;
}

} // namespace

// Writes files first, first + step, first + 2 step ... of `files`; false when one failed.
bool write_files(const char* dir, const std::uint8_t* data, std::uint64_t files,
                 std::uint64_t bytes, std::uint64_t first, std::uint64_t step) {
    std::vector<char> path(std::strlen(dir) + 32);
    for (std::uint64_t i = first; i < files; i += step) {
        // The total is spread evenly; the first files take one byte more for the remainder.
        std::uint64_t size = bytes / files + (i < bytes % files ? 1 : 0);
        std::snprintf(path.data(), path.size(), "%s/FLOOR%05llu.BIN", dir,
                      static_cast<unsigned long long>(i));
        if (!write_file(path.data(), data, size)) {
            std::fprintf(stderr, "bench_floor: cannot write %s: %s\n", path.data(),
                         std::strerror(errno));
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv) {
    std::uint64_t files = 0, bytes = 0, threads = 1;
    if ((argc != 5 && argc != 6) || !parse(argv[3], files) || !parse(argv[4], bytes) ||
        files == 0 || (argc == 6 && (!parse(argv[5], threads) || threads == 0))) {
        std::fprintf(stderr, "usage: bench_floor ARCHIVE OUTDIR FILES BYTES [THREADS]\n");
        return 2;
    }
    // Page-aligned: on some machines the kernel copies into a misaligned buffer several times
    // more slowly, and the floor is the best the machine can do.
    auto* buffer = static_cast<std::uint8_t*>(std::aligned_alloc(kPage, kChunk));
    std::uint64_t archive_bytes = 0;
    if (buffer == nullptr || !read_whole(argv[1], buffer, archive_bytes)) {
        std::fprintf(stderr, "bench_floor: cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    // The last megabyte read is what is written: the page cache cannot tell the difference,
    // and it keeps the bytes from being a block of zeros that a file system might treat apart.
    const std::size_t largest = static_cast<std::size_t>(bytes / files + 1);
    auto* data =
        static_cast<std::uint8_t*>(std::aligned_alloc(kPage, (largest / kPage + 1) * kPage));
    if (data == nullptr) return 1;
    for (std::size_t i = 0; i < largest; ++i)
        data[i] = buffer[i % kChunk] ^ static_cast<std::uint8_t>(i);

    std::vector<std::thread> writers;
    std::vector<char> ok(threads, 1);
    for (std::uint64_t t = 1; t < threads; ++t)
        writers.emplace_back(
            [&, t] { ok[t] = write_files(argv[2], data, files, bytes, t, threads); });
    ok[0] = write_files(argv[2], data, files, bytes, 0, threads);
    for (std::thread& writer : writers)
        writer.join();
    for (char written : ok)
        if (!written) return 1;
    std::printf("read %llu bytes, wrote %llu files of %llu bytes\n",
                static_cast<unsigned long long>(archive_bytes),
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(bytes));
    return 0;
}
