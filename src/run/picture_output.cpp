#include "run/picture_output.h"

#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pictures/pic.h"
#include "pictures/picture_write.h"
#include "platform/page_buffer.h"
#include "platform/processors.h"

namespace zidura {
namespace {

bool job_init(PictureJob& job, OutputFormat format, OutputSink sink, void* sink_context) {
    job = PictureJob{};
    job.format = format;
    bool ok = output_init(job.out, sink, sink_context);
    job.out.check_name_late = true;
    if (format == OutputFormat::Png) {
        job.png = png_encoder_alloc();
        ok = ok && job.png != nullptr;
    }
    return ok;
}

void job_release(PictureJob& job) {
    output_release(job.out);
    png_encoder_free(job.png);
    job.png = nullptr;
}

std::size_t pixel_count(const PictureJob& job) {
    return static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height);
}

// What putting a written file in place comes to for its picture.
WriteResult placed_result(OutputPlaced placed) {
    switch (placed) {
    case OutputPlaced::Ok:
        return WriteResult::Ok;
    case OutputPlaced::NameRefused:
        return WriteResult::CannotCreate;
    case OutputPlaced::Failed:
        break;
    }
    return WriteResult::WriteFailed;
}

} // namespace

WriteResult write_picture(PictureJob& job) {
    if (output_create(job.out, job.output_dir, job.name) != OutputOpen::Ok) {
        // The buffer ends in the PIC colour layout whether or not a file was made: the next
        // pictures find it so.
        if (job.format == OutputFormat::Pic) convert_to_pic_colours(job.image, pixel_count(job));
        return WriteResult::CannotCreate;
    }
    const WriteResult result = encode_picture(job);
    if (result != WriteResult::Ok) {
        output_abandon(job.out);
        return result;
    }
    return output_close(job.out) ? WriteResult::Ok : WriteResult::WriteFailed;
}

namespace {

// Everything about the picture but its pixels.
void job_describe(PictureJob& job, const ConverterState& state, std::uint32_t entry) {
    job.width = state.width;
    job.height = state.height;
    job.output_dir = state.output_dir;
    entry_file_name(job.name, state.disc_number, entry, format_extension(job.format));
    job.console_mark = console_mark(state.console);
}

// Puts in place, in order, the files that are ready from the next one on, until one is not
// ready or has failed. Called with `hold` locked on `workers.lock`, by one worker at a time;
// the lock is let go during each rename.
void place_ready_files(OutputWorkers& workers, std::unique_lock<std::mutex>& hold) {
    while (!workers.stopped) {
        WaitingFile& next = workers.waiting[workers.placed % kMaxWaitingFiles];
        if (!next.ready || next.in_place || next.picture != workers.placed) return;
        if (next.result != WriteResult::Ok) {
            workers.stopped = true;
            return;
        }
        ClosedFile file = next.file;
        next.file.temp_slot = -1;
        hold.unlock();
        const WriteResult placed = placed_result(output_commit_closed(file));
        hold.lock();
        if (placed != WriteResult::Ok) {
            next.result = placed; // told by the main thread, in its place
            workers.stopped = true;
            return;
        }
        next.in_place = true;
        ++workers.placed;
    }
}

// Worker i's task: the picture's file, and then every file ready in turn, put in place unless
// another worker is doing so.
void write_job(void* context) {
    const PictureTask& task = *static_cast<PictureTask*>(context);
    OutputWorkers& workers = *task.workers;
    PictureJob& job = workers.jobs[task.index];
    job.result = write_picture(job);
    const std::uint32_t picture = workers.picture[task.index];
    std::unique_lock<std::mutex> hold(workers.lock);
    WaitingFile& waiting = workers.waiting[picture % kMaxWaitingFiles];
    output_hand_over(job.out, waiting.file);
    std::memcpy(waiting.name, job.name, sizeof waiting.name);
    waiting.result = job.result;
    waiting.console_mark = job.console_mark;
    waiting.picture = picture;
    waiting.in_place = false;
    waiting.ready = true;
    if (workers.placing) return;
    workers.placing = true;
    place_ready_files(workers, hold);
    workers.placing = false;
}

// Reports why a picture has no file. The progress lines printed since the picture was handed
// over are dropped: the walk would have stopped there.
void report_failure(ConverterState& state, WriteResult result, const char* path,
                    std::size_t console_mark) {
    console_take_back(state.console, console_mark);
    say(state,
        {.said = result == WriteResult::CannotCreate ? Said::FileCreateError : Said::FileWriteError,
         .path = path});
}

// Puts the main thread's file in place, or reports why there is none.
bool place_job(ConverterState& state, PictureJob& job) {
    WriteResult result = job.result;
    if (result == WriteResult::Ok) result = placed_result(output_commit(job.out));
    if (result == WriteResult::Ok) return true;
    report_failure(state, result, job.out.path, job.console_mark);
    return false;
}

void note_idle_workers(OutputWorkers& workers) {
    for (unsigned i = 0; i < workers.pool.count; ++i)
        if (workers.holding[i] && worker_idle(workers.pool, i)) workers.holding[i] = false;
}

// Ends the putting in place, waits for every picture in hand, and removes each file not in
// place. The files already in place stay: they come before any failed one.
void abandon_rest(OutputWorkers& workers) {
    {
        std::lock_guard<std::mutex> hold(workers.lock);
        workers.stopped = true;
    }
    for (unsigned i = 0; i < workers.pool.count; ++i) {
        if (!workers.holding[i]) continue;
        worker_wait(workers.pool, i);
        workers.holding[i] = false;
    }
    for (; workers.noted != workers.handed_over; ++workers.noted) {
        WaitingFile& waiting = workers.waiting[workers.noted % kMaxWaitingFiles];
        output_remove_closed(waiting.file);
        waiting.ready = false;
    }
}

// Takes note of the files now in place, in order, up to the first that is not; reports a
// failed one.
bool note_placed(ConverterState& state) {
    OutputWorkers& workers = *state.workers;
    note_idle_workers(workers);
    std::unique_lock<std::mutex> hold(workers.lock);
    while (workers.noted != workers.handed_over) {
        WaitingFile& waiting = workers.waiting[workers.noted % kMaxWaitingFiles];
        if (!waiting.ready) break;
        if (waiting.in_place) {
            waiting.ready = false;
            ++workers.noted;
            continue;
        }
        const WriteResult result = waiting.result;
        if (result == WriteResult::Ok) break; // its turn to be put in place has not come
        waiting.ready = false;
        ++workers.noted;
        workers.stopped = true;
        hold.unlock();
        char path[kPathSize];
        output_path(path, state.output_dir, waiting.name);
        report_failure(state, result, path, waiting.console_mark);
        abandon_rest(workers);
        return false;
    }
    return true;
}

// Waits until some worker has finished its picture, if any has one, then takes note of the files
// now in place. Every picture in hand is either with a worker or among the waiting files, so
// each call notes at least one file or frees a worker.
bool wait_and_note(ConverterState& state) {
    OutputWorkers& workers = *state.workers;
    for (unsigned i = 0; i < workers.pool.count; ++i) {
        if (workers.holding[i]) {
            worker_wait_any(workers.pool, workers.holding);
            break;
        }
    }
    return note_placed(state);
}

// Copies a picture into a worker's buffer with stores that go past the processor caches. The
// buffer was last read on the worker's processor, and ordinary stores would first fetch each of
// its lines from there: copying that way took the walk's thread more than twice as long as
// decoding (0.37 s of a BMP run). Decoding straight into buffers handed to the workers in turn,
// with no copy, was no better: the walk then met the same fetches while decoding. The walk's
// own buffer stays in its cache, as without workers.
void copy_streaming(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
    std::size_t done = 0;
#if defined(__SSE2__)
    // Both buffers start on a page boundary.
    for (; done + 64 <= bytes; done += 64) {
        for (std::size_t piece = 0; piece < 64; piece += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + done + piece),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(from + done + piece)));
    }
#endif
    std::memcpy(to + done, from + done, bytes - done);
#if defined(__SSE2__)
    // The streamed bytes are seen by the worker once they are all stored.
    _mm_sfence();
#endif
}

} // namespace

unsigned output_worker_limit() {
    return kMaxOutputWorkers;
}

unsigned output_worker_count(OutputFormat format) {
    const unsigned processors = usable_processors();
    unsigned count = processors;
    if (format == OutputFormat::Bmp) count = processors <= 2 ? 0 : processors - 1;
    if (count == 1) count = 0; // a single processor: the walk writes every file itself
    const unsigned limit = output_worker_limit();
    return count < limit ? count : limit;
}

bool outputs_start(ConverterState& state, unsigned workers, OutputSink sink, void* sink_context) {
    if (workers == 0 || sink != nullptr)
        return job_init(state.job, state.format, sink, sink_context);
    const unsigned limit = output_worker_limit();
    if (workers > limit) workers = limit;

    auto* pool = new (std::nothrow) OutputWorkers;
    if (pool == nullptr) return false;
    pool->handed_over = 0;
    pool->noted = 0;
    pool->placed = 0;
    pool->placing = false;
    pool->stopped = false;
    for (WaitingFile& waiting : pool->waiting) {
        waiting.file.temp_slot = -1;
        waiting.ready = false;
        waiting.in_place = false;
        waiting.picture = 0;
    }
    for (unsigned i = 0; i < kMaxWorkers; ++i)
        pool->holding[i] = false;
    for (unsigned i = 0; i < kMaxOutputWorkers; ++i)
        pool->tasks[i] = PictureTask{pool, i};
    unsigned ready_jobs = 0;
    for (; ready_jobs < workers; ++ready_jobs) {
        PictureJob& job = pool->jobs[ready_jobs];
        bool ready = job_init(job, state.format, nullptr, nullptr);
        // Only the pixels of the picture in hand are ever read, each copied in first.
        pool->copies[ready_jobs] = ready ? page_buffer_alloc(kImageBufferSize, false) : nullptr;
        if (pool->copies[ready_jobs] == nullptr) {
            job_release(job);
            break;
        }
    }
    // A PNG file takes milliseconds to compress, the others a fraction of one to convert; and
    // the walk's thread and its reading thread need processors of their own.
    workers_start(pool->pool, ready_jobs,
                  state.format == OutputFormat::Png || ready_jobs + 2 > usable_processors());
    for (unsigned i = pool->pool.count; i < ready_jobs; ++i) {
        page_buffer_free(pool->copies[i]);
        job_release(pool->jobs[i]);
    }
    if (pool->pool.count > 0) {
        state.workers = pool;
        return true;
    }
    // No worker at all: the walk writes every file itself.
    delete pool;
    return job_init(state.job, state.format, nullptr, nullptr);
}

bool output_picture(ConverterState& state, std::uint32_t entry) {
    const std::size_t pixels =
        static_cast<std::size_t>(state.width) * static_cast<std::size_t>(state.height);
    if (state.workers == nullptr) {
        PictureJob& job = state.job;
        job_describe(job, state, entry);
        job.image = state.image;
        job.result = write_picture(job);
        return place_job(state, job);
    }

    OutputWorkers& workers = *state.workers;
    note_idle_workers(workers);
    unsigned i = 0;
    for (;;) {
        while (i < workers.pool.count && workers.holding[i])
            ++i;
        if (i < workers.pool.count && workers.handed_over - workers.noted < kMaxWaitingFiles) break;
        if (!wait_and_note(state)) return false;
        i = 0;
    }
    PictureJob& job = workers.jobs[i];
    job_describe(job, state, entry);
    job.image = workers.copies[i];
    // The image buffer ends as the PIC writer leaves its pixels, for the stale pixels of a
    // later, truncated picture.
    if (state.format == OutputFormat::Pic) {
        convert_to_pic_colours_copying(state.image, job.image, pixels);
    } else {
        copy_streaming(job.image, state.image, 2 * pixels);
    }
    workers.picture[i] = workers.handed_over++;
    workers.holding[i] = true;
    worker_post(workers.pool, i, write_job, &workers.tasks[i]);
    // The files already written are put in place while the worker is busy.
    return note_placed(state);
}

bool outputs_drain(ConverterState& state) {
    if (state.workers == nullptr) return true;
    while (state.workers->noted != state.workers->handed_over)
        if (!wait_and_note(state)) return false;
    return true;
}

void outputs_stop(ConverterState& state) {
    if (state.workers != nullptr) {
        OutputWorkers& workers = *state.workers;
        abandon_rest(workers);
        const unsigned count = workers.pool.count; // workers_stop leaves none
        workers_stop(workers.pool);
        for (unsigned i = 0; i < count; ++i) {
            page_buffer_free(workers.copies[i]);
            job_release(workers.jobs[i]);
        }
        delete state.workers;
        state.workers = nullptr;
    }
    job_release(state.job);
}

namespace {

bool extract_entry(ConverterState& state, void*, const WalkEntry& met) {
    if (met.outcome == EntryOutcome::Lost) {
        if (!outputs_drain(state)) return false;
        report_lost(state, met.number, met.offset);
        return true;
    }
    return met.outcome != EntryOutcome::Written || output_picture(state, met.number);
}

bool drain_outputs(ConverterState& state, void*) {
    return outputs_drain(state);
}

} // namespace

WalkConsumer extraction_consumer() {
    return WalkConsumer{nullptr, extract_entry, drain_outputs, nullptr};
}

} // namespace zidura
