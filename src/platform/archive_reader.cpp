/*
 * Serves byte ranges of an archive from a host file, memory or a disc image through one call,
 * archive_read. An open call resets the reader, fills in its source and, for a file or an image,
 * allocates the window; archive_read then copies small requests out of that window and passes the
 * rest to source_read, which picks the code for the source. The `failed` flag stays set once a
 * read reports it, until the reader is opened again. archive_close releases the window and the
 * file descriptor, while memory and images stay with the caller.
 */
#include "platform/archive_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <cerrno>
#include <unistd.h>
#endif

#include "platform/page_buffer.h"

#if defined(ZIDURA_HAVE_CDIO)
#include "platform/disc_image.h"
#endif

namespace zidura {
namespace {

#if !defined(_WIN32)
// Archives beyond 4 GiB are walked to their end only with 64-bit file offsets.
static_assert(sizeof(off_t) >= 8, "build with _FILE_OFFSET_BITS=64");
#endif

// Reads straight from the source, without the window. Returns the bytes that arrived; sets
// `failed` when the source reported an error rather than its end.
std::size_t source_read(ArchiveReader& reader, std::uint64_t offset, std::uint8_t* destination,
                        std::size_t length) {
    if (offset >= reader.size) return 0;
    // Cut to what is left: 36 bytes asked at offset 90 of 100 become 10. From here `offset +
    // length` is at most the size, so the sums below cannot wrap.
    if (length > reader.size - offset) length = static_cast<std::size_t>(reader.size - offset);
    switch (reader.source) {
    case ArchiveSource::Memory: {
        std::size_t n = length;
        // With `fail_at` 50, a read of 20 bytes at 40 delivers 10 and sets `failed`; one at 60
        // delivers none. UINT64_MAX lies past every possible end, so it leaves reads alone.
        if (reader.fail_at < offset + length) {
            n = reader.fail_at > offset ? static_cast<std::size_t>(reader.fail_at - offset) : 0;
            reader.failed = true;
        }
        std::memcpy(destination, reader.memory + offset, n);
        return n;
    }
    case ArchiveSource::File: {
        std::size_t done = 0;
#if defined(_WIN32)
        if (_lseeki64(reader.fd, static_cast<__int64>(offset), SEEK_SET) < 0) {
            reader.failed = true;
            return 0;
        }
        while (done < length) {
            // _read reports its count as an int, so a piece is held to 1 GiB to keep that count
            // positive.
            unsigned chunk =
                static_cast<unsigned>(length - done > (1u << 30) ? (1u << 30) : length - done);
            int got = _read(reader.fd, destination + done, chunk);
            if (got < 0) {
                reader.failed = true;
                break;
            }
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
#else
        while (done < length) {
            ssize_t got = pread(reader.fd, destination + done, length - done,
                                static_cast<off_t>(offset + done));
            if (got < 0) {
                // A signal arrived before any byte did: ask again, as nothing is wrong with the
                // file.
                if (errno == EINTR) continue;
                reader.failed = true;
                break;
            }
            // The file ends before the size noted at opening: a short count, but not a failure.
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
#endif
        return done;
    }
    case ArchiveSource::Image:
#if defined(ZIDURA_HAVE_CDIO)
        return disc_image_read(reader, offset, destination, length);
#else
        break;
#endif
    case ArchiveSource::None:
        break;
    }
    return 0;
}

bool window_allocate(ArchiveReader& reader) {
    reader.window = page_buffer_alloc(kReadWindowSize, false);
    reader.window_offset = 0;
    reader.window_length = 0;
    return reader.window != nullptr;
}

// A reader of `size` bytes from `source`, with no file, no injected failure and no window yet.
void reader_start(ArchiveReader& reader, ArchiveSource source, std::uint64_t size) {
    // Overwrites every field without releasing anything, so a reader still open must be closed
    // first. Callers set the fields of their source afterwards.
    reader = ArchiveReader{};
    reader.source = source;
    reader.size = size;
    reader.fail_at = UINT64_MAX;
    // Zero would be a valid descriptor.
    reader.fd = -1;
}

// Gives the reader its read-ahead window; on failure it is closed again.
bool reader_finish(ArchiveReader& reader) {
    if (window_allocate(reader)) return true;
    archive_close(reader);
    return false;
}

} // namespace

bool archive_open_file(ArchiveReader& reader, const char* path) {
    reader = ArchiveReader{};
#if defined(_WIN32)
    int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) return false;
    struct _stat64 info;
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        return false;
    }
#else
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
#endif
    reader_start(reader, ArchiveSource::File, static_cast<std::uint64_t>(info.st_size));
    // Set before reader_finish, which relies on archive_close to close the descriptor when the
    // window cannot be had.
    reader.fd = fd;
    return reader_finish(reader);
}

// Allocates no window, so reads go straight to the memory unless archive_read_ahead is called.
void archive_open_memory(ArchiveReader& reader, const std::uint8_t* bytes, std::uint64_t length,
                         std::uint64_t fail_at) {
    reader_start(reader, ArchiveSource::Memory, length);
    reader.memory = bytes;
    reader.fail_at = fail_at;
}

bool archive_open_image(ArchiveReader& reader, DiscImage* image, std::uint32_t first_block,
                        std::uint64_t size) {
    reader_start(reader, ArchiveSource::Image, size);
    reader.image = image;
    reader.first_block = first_block;
    return reader_finish(reader);
}

bool archive_read_ahead(ArchiveReader& reader) {
    if (reader.window != nullptr) return true;
    return window_allocate(reader);
}

std::size_t archive_read(ArchiveReader& reader, std::uint64_t offset, std::uint8_t* destination,
                         std::size_t length) {
    // Below half the window, a request always fits in one refill; from there on, a refill would
    // serve too few requests to repay the extra copy.
    if (reader.window == nullptr || length >= kReadWindowSize / 2)
        return source_read(reader, offset, destination, length);

    // The first test keeps the subtraction from wrapping. With 4096 bytes held from offset 1000,
    // 36 bytes at 5060 are inside (4060 + 36 = 4096), at 5061 they are not.
    bool inside = offset >= reader.window_offset &&
                  offset - reader.window_offset + length <= reader.window_length;
    if (!inside) {
        // Refill from the requested offset. A failure inside the window need not concern this
        // request: it is retried for just the bytes asked for below.
        bool failed_before = reader.failed;
        reader.window_offset = offset;
        reader.window_length = source_read(reader, offset, reader.window, kReadWindowSize);
        reader.failed = failed_before;
        // Suppose reading breaks down 100 bytes past the refill's offset: 36 bytes there are
        // served with no flag set. A later request 80 bytes on gets only 20 from its refill, so it
        // is read again directly, and that read decides between failure and plain end.
        if (reader.window_length < length) {
            reader.window_length = 0;
            return source_read(reader, offset, destination, length);
        }
    }
    std::memcpy(destination, reader.window + (offset - reader.window_offset), length);
    return length;
}

void archive_note_corrected(ArchiveReader& reader, std::uint64_t offset) {
    if (reader.corrected_count < kCorrectedQueue)
        reader.corrected[reader.corrected_count++] = offset;
    else
        ++reader.corrected_dropped;
}

void archive_close(ArchiveReader& reader) {
    if (reader.source == ArchiveSource::File && reader.fd >= 0) {
#if defined(_WIN32)
        _close(reader.fd);
#else
        close(reader.fd);
#endif
    }
    page_buffer_free(reader.window);
    reader.window = nullptr;
    // With no source left, a second close skips the descriptor, whose number may by then belong to
    // another file.
    reader.source = ArchiveSource::None;
}

} // namespace zidura
