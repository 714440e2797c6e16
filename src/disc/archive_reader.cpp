#include "disc/archive_reader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/file_source.h"
#include "platform/page_buffer.h"

#include "disc/disc_image.h"

namespace zidura {

// The reading thread's reads, kept in a ring: chunk `head` is the next the walk takes, `count`
// of them are ready from there on, the one before `head` is the walk's window, and the thread
// reads into the one after the ready ones. Everything but the bytes of the chunks the thread
// does not hold is changed under `lock`.
struct ReadAhead {
    struct Chunk {
        std::uint8_t* bytes; // kReadAheadSize bytes
        std::uint64_t offset;
        std::size_t length;
        bool failed; // the read met an error after `length` bytes
    };
    Chunk chunks[kReadAheadChunks];
    unsigned head;
    unsigned count;
    std::uint64_t next;       // where the thread's next read starts
    std::uint64_t generation; // changed when the walk starts the reading elsewhere
    bool reading;             // the thread is in a read
    bool halted;              // the last read came short (the end, or a failure): no more until
                              // the walk starts the reading again
    bool stopping;
    std::atomic<std::uint64_t> published; // chunks made ready so far, read without the lock
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
};

namespace {

// Times the walk looks for the read it waits for, letting the reading thread run in between,
// before it sleeps until the read is there.
constexpr int kReadAheadChecks = 200;

std::uint64_t steady_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint64_t sector_start(std::uint64_t offset) {
    return offset - offset % kSectorSize;
}

// The bytes before the first unreadable one, as a disc delivers the sectors before a bad one.
std::size_t memory_read(ArchiveReader& reader, std::uint64_t offset, std::uint8_t* destination,
                        std::size_t length) {
    if (reader.read_log != nullptr && reader.read_log_count < reader.read_log_capacity)
        reader.read_log[reader.read_log_count] = {offset, length};
    ++reader.read_log_count;

    std::uint64_t stop = offset + length;
    bool failing = false;
    MemoryFault* hit = nullptr;
    if (reader.fail_at < stop) {
        stop = reader.fail_at > offset ? reader.fail_at : offset;
        failing = true;
    }
    for (std::size_t i = 0; i < reader.fault_count; ++i) {
        MemoryFault& fault = reader.faults[i];
        if (fault.mended) continue;
        if (fault.failures == 0 || fault.begin >= offset + length || fault.end <= offset) continue;
        std::uint64_t from = fault.begin > offset ? fault.begin : offset;
        if (from < stop) {
            stop = from;
            failing = true;
            hit = &fault;
        }
    }
    std::size_t n = static_cast<std::size_t>(stop - offset);
    std::memcpy(destination, reader.memory + offset, n);
    for (std::size_t i = 0; i < reader.fault_count; ++i) {
        MemoryFault& fault = reader.faults[i];
        if (!fault.mended || fault.failures == 0 || fault.begin < offset || fault.begin >= stop)
            continue;
        fault.failures = 0;
        archive_note_corrected(reader, sector_start(fault.begin));
    }
    if (failing) {
        reader.failed = true;
        if (hit != nullptr) {
            reader.gone = hit->gone;
            if (hit->failures != UINT32_MAX) --hit->failures;
        }
    }
    return n;
}

// One read straight from the source, without the window and without trying again. Returns the
// bytes that arrived; sets `failed` (and `gone`) when the source reported an error rather than
// its end.
std::size_t source_attempt(ArchiveReader& reader, std::uint64_t offset, std::uint8_t* destination,
                           std::size_t length) {
    reader.failed = false;
    reader.gone = false;
    if (offset >= reader.size) return 0;
    if (length > reader.size - offset) length = static_cast<std::size_t>(reader.size - offset);
    std::size_t got = 0;
    switch (reader.source) {
    case ArchiveSource::Memory:
        got = memory_read(reader, offset, destination, length);
        break;
    case ArchiveSource::File: {
        SourceFault fault = SourceFault::None;
        got = file_source_read(reader.fd, offset, destination, length, fault);
        if (fault != SourceFault::None) {
            reader.failed = true;
            reader.gone = fault == SourceFault::Gone;
        }
        break;
    }
    case ArchiveSource::Image:
        got = disc_image_read(reader, offset, destination, length);
        break;
    case ArchiveSource::None:
        break;
    }
    std::uint64_t now = reader.clock_ms();
    if (got > 0 || !reader.failed)
        reader.last_success_ms = now;
    else if (now - reader.last_success_ms >= kGoneAfterMs)
        reader.gone = true;
    return got;
}

// Reads `length` bytes from `offset`, trying each failing sector up to kReadAttempts times;
// `spent` tries of the sector holding `offset` have already failed. After a failure the rest is
// read a sector at a time, so that the failure is pinned to its sector and the bytes before it
// all arrive. Sets `failure` when the bytes came short.
std::size_t read_retrying(ArchiveReader& reader, std::uint64_t offset, std::uint8_t* destination,
                          std::size_t length, int spent) {
    std::size_t done = 0;
    bool by_sector = spent > 0;
    std::uint64_t failing_sector = sector_start(offset);
    while (done < length) {
        std::uint64_t at = offset + done;
        std::size_t want = length - done;
        if (by_sector) {
            std::uint64_t sector_end = sector_start(at) + kSectorSize;
            if (want > sector_end - at) want = static_cast<std::size_t>(sector_end - at);
        }
        std::size_t got = source_attempt(reader, at, destination + done, want);
        done += got;
        if (!reader.failed) {
            if (got < want) break; // the end of the archive
            continue;
        }
        if (reader.gone) {
            reader.failure = ReadFailure::Gone;
            return done;
        }
        std::uint64_t sector = sector_start(offset + done);
        if (sector != failing_sector || !by_sector) spent = 0;
        failing_sector = sector;
        by_sector = true;
        if (++spent >= kReadAttempts) {
            reader.failure = ReadFailure::Unreadable;
            reader.unreadable_at = sector;
            return done;
        }
    }
    return done;
}

// The reading thread: reads the chunks one after another while there is room for them. Only it
// reads the source while it runs, so the reader's failure fields are its own meanwhile.
void read_ahead_run(ArchiveReader* reader) {
    ReadAhead& ahead = *reader->ahead;
    std::unique_lock<std::mutex> hold(ahead.lock);
    for (;;) {
        ahead.changed.wait(hold, [&ahead, reader] {
            return ahead.stopping || (!ahead.halted && ahead.count + 1 < kReadAheadChunks &&
                                      ahead.next < reader->size);
        });
        if (ahead.stopping) return;
        ReadAhead::Chunk& chunk = ahead.chunks[(ahead.head + ahead.count) % kReadAheadChunks];
        const std::uint64_t generation = ahead.generation;
        const std::uint64_t offset = ahead.next;
        ahead.reading = true;
        hold.unlock();
        const std::size_t got = source_attempt(*reader, offset, chunk.bytes, kReadAheadSize);
        const bool failed = reader->failed;
        hold.lock();
        ahead.reading = false;
        if (generation == ahead.generation) {
            chunk.offset = offset;
            chunk.length = got;
            chunk.failed = failed;
            ++ahead.count;
            ahead.next = offset + got;
            ahead.halted = got < kReadAheadSize;
            ahead.published.fetch_add(1, std::memory_order_release);
        }
        ahead.changed.notify_all();
    }
}

void read_ahead_free(ReadAhead* ahead) {
    for (ReadAhead::Chunk& chunk : ahead->chunks)
        page_buffer_free(chunk.bytes);
    delete ahead;
}

// Starts the reading thread of a host file; without one (no memory, no thread) the window is
// filled by the walk's own reads.
void read_ahead_start(ArchiveReader& reader) {
    auto* ahead = new (std::nothrow) ReadAhead;
    if (ahead == nullptr) return;
    bool ready = true;
    for (ReadAhead::Chunk& chunk : ahead->chunks) {
        chunk = ReadAhead::Chunk{page_buffer_alloc(kReadAheadSize, false), 0, 0, false};
        ready = ready && chunk.bytes != nullptr;
    }
    if (!ready) {
        read_ahead_free(ahead);
        return;
    }
    // The walk's window is the last chunk, empty, and the thread begins at the archive's start.
    ahead->head = 0;
    ahead->count = 0;
    ahead->next = 0;
    ahead->generation = 0;
    ahead->reading = false;
    ahead->halted = false;
    ahead->stopping = false;
    ahead->published.store(0);
    reader.ahead = ahead;
    // The one place where the standard library reports a failure by throwing.
    try {
        ahead->thread = std::thread(read_ahead_run, &reader);
    } catch (const std::system_error&) {
        reader.ahead = nullptr;
        read_ahead_free(ahead);
        return;
    }
    page_buffer_free(reader.window);
    reader.window = ahead->chunks[kReadAheadChunks - 1].bytes;
}

void read_ahead_stop(ArchiveReader& reader) {
    ReadAhead* ahead = reader.ahead;
    if (ahead == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(ahead->lock);
        ahead->stopping = true;
    }
    ahead->changed.notify_all();
    ahead->thread.join();
    reader.window = nullptr; // one of the chunks
    reader.ahead = nullptr;
    read_ahead_free(ahead);
}

// Makes the thread's read from `offset` the window: the next chunk when the reading has got
// there, or one read anew from there.
void read_ahead_take(ArchiveReader& reader, std::uint64_t offset) {
    ReadAhead& ahead = *reader.ahead;
    std::unique_lock<std::mutex> hold(ahead.lock);
    if (ahead.count == 0 && !ahead.halted && ahead.next == offset && !ahead.reading) {
        // The thread has not even begun the read wanted next: on a machine whose processors
        // are all at work it may wait long for one (the walk of a BMP run on fifteen processors
        // spent twice its own time waiting so). The walk makes that read itself, into its own
        // window, which the thread never fills, and with the lock held, so that the thread does
        // not begin it too; the thread goes on from after it.
        reader.window_offset = offset;
        reader.window_length = source_attempt(reader, offset, reader.window, kReadAheadSize);
        reader.window_failed = reader.failed;
        ahead.next = offset + reader.window_length;
        ahead.halted = reader.window_length < kReadAheadSize;
        hold.unlock();
        ahead.changed.notify_all();
        return;
    }
    if (ahead.count == 0 && !ahead.halted && ahead.next == offset) {
        // The read under way is the one wanted. From the page cache it takes some ten
        // microseconds, less than going to sleep and being woken: a walk of filler sectors,
        // which waits for every read, took more than twice as long sleeping.
        const std::uint64_t seen = ahead.published.load(std::memory_order_acquire);
        hold.unlock();
        for (int round = 0;
             round < kReadAheadChecks && ahead.published.load(std::memory_order_acquire) == seen;
             ++round)
            std::this_thread::yield();
        hold.lock();
    }
    const bool there = ahead.count > 0
                           ? ahead.chunks[ahead.head].offset == offset
                           : ahead.next == offset && (!ahead.halted || offset >= reader.size);
    if (!there) {
        ++ahead.generation;
        ahead.count = 0;
        ahead.next = offset;
        ahead.halted = false;
        ahead.changed.notify_all();
    }
    ahead.changed.wait(hold,
                       [&ahead] { return ahead.count > 0 || (ahead.halted && !ahead.reading); });
    if (ahead.count == 0) { // the end of the archive
        reader.window_offset = offset;
        reader.window_length = 0;
        reader.window_failed = false;
        return;
    }
    const ReadAhead::Chunk& chunk = ahead.chunks[ahead.head];
    reader.window = chunk.bytes;
    reader.window_offset = chunk.offset;
    reader.window_length = chunk.length;
    reader.window_failed = chunk.failed;
    ahead.head = (ahead.head + 1) % kReadAheadChunks;
    --ahead.count;
    // The chunk that was the window is free for the thread again.
    ahead.changed.notify_all();
}

// Fills the window from `offset` with one read of the source. A failure is kept for when the
// walk needs the bytes it stopped at; until then it costs nothing.
void window_fill(ArchiveReader& reader, std::uint64_t offset) {
    if (reader.ahead != nullptr) {
        read_ahead_take(reader, offset);
        return;
    }
    reader.window_offset = offset;
    reader.window_length = source_attempt(reader, offset, reader.window, kReadWindowSize);
    reader.window_failed = reader.failed;
}

bool window_allocate(ArchiveReader& reader) {
    reader.window = page_buffer_alloc(kReadWindowSize, false);
    reader.window_offset = 0;
    reader.window_length = 0;
    reader.window_failed = false;
    return reader.window != nullptr;
}

// A reader of `size` bytes from `source`, with no file, no injected failure and no window yet.
void reader_start(ArchiveReader& reader, ArchiveSource source, std::uint64_t size) {
    reader = ArchiveReader{};
    reader.source = source;
    reader.size = size;
    reader.fail_at = UINT64_MAX;
    reader.fd = -1;
    reader.clock_ms = steady_ms;
    reader.last_success_ms = steady_ms();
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
    std::uint64_t size = 0;
    int fd = file_source_open(path, size);
    if (fd < 0) return false;
    reader_start(reader, ArchiveSource::File, size);
    reader.fd = fd;
    if (!reader_finish(reader)) return false;
    read_ahead_start(reader);
    return true;
}

void archive_open_memory(ArchiveReader& reader, const std::uint8_t* bytes, std::uint64_t length,
                         std::uint64_t fail_at) {
    reader_start(reader, ArchiveSource::Memory, length);
    reader.memory = bytes;
    reader.fail_at = fail_at;
}

void archive_memory_faults(ArchiveReader& reader, MemoryFault* faults, std::size_t count) {
    reader.faults = faults;
    reader.fault_count = count;
}

void archive_memory_log(ArchiveReader& reader, MemoryRead* log, std::size_t capacity) {
    reader.read_log = log;
    reader.read_log_capacity = capacity;
    reader.read_log_count = 0;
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
    reader.failure = ReadFailure::None;
    if (offset >= reader.size) return 0;
    if (length > reader.size - offset) length = static_cast<std::size_t>(reader.size - offset);
    if (reader.window == nullptr) return read_retrying(reader, offset, destination, length, 0);

    std::size_t done = 0;
    while (done < length) {
        const std::uint64_t at = offset + done;
        const std::size_t want = length - done;
        const std::uint64_t window_end = reader.window_offset + reader.window_length;
        if (at >= reader.window_offset && at < window_end) {
            std::size_t n = static_cast<std::size_t>(window_end - at);
            if (n > want) n = want;
            std::memcpy(destination + done, reader.window + (at - reader.window_offset), n);
            done += n;
            continue;
        }
        if (at == window_end && reader.window_failed) {
            // The reading thread stopped at the failure and is idle: the retries are the walk's.
            // The read ahead stopped at these very bytes: that was their first try.
            reader.window_length = 0;
            reader.window_offset = at;
            reader.window_failed = false;
            return done + read_retrying(reader, at, destination + done, want, 1);
        }
        if (at == window_end && reader.ahead == nullptr) {
            // Most of a long request goes straight to its place; the window takes the tail from
            // the last whole sector on, so that every read of the source starts on a sector.
            std::uint64_t whole_end = sector_start(at + want);
            if (whole_end > at && whole_end - at >= kReadWindowSize / 2) {
                std::size_t n = static_cast<std::size_t>(whole_end - at);
                std::size_t got = read_retrying(reader, at, destination + done, n, 0);
                done += got;
                reader.window_offset = at + got;
                reader.window_length = 0;
                reader.window_failed = false;
                if (got < n) return done;
                continue;
            }
        }
        // A short stretch of skipped sectors is read through; a long one, one behind the window
        // or one that starts with bytes that failed to read is jumped over.
        bool read_through =
            at > window_end && at - window_end <= kReadThroughLimit && !reader.window_failed;
        // A read ahead that finds the disc gone is no different: it tells only once the walk
        // needs the bytes it could not read.
        window_fill(reader, read_through ? window_end : at);
        if (reader.window_length == 0 && !reader.window_failed) return done; // the end
    }
    return done;
}

void archive_note_corrected(ArchiveReader& reader, std::uint64_t offset) {
    if (reader.corrected_count < kCorrectedQueue)
        reader.corrected[reader.corrected_count++] = offset;
    else
        ++reader.corrected_dropped;
}

void archive_close(ArchiveReader& reader) {
    read_ahead_stop(reader);
    if (reader.source == ArchiveSource::File && reader.fd >= 0) file_source_close(reader.fd);
    page_buffer_free(reader.window);
    reader.window = nullptr;
    reader.source = ArchiveSource::None;
}

} // namespace zidura
