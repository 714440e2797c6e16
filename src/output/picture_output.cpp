#include "output/picture_output.h"

#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/page_buffer.h"
#include "writers/pic.h"
#include "writers/writers.h"

namespace zidura {
namespace {

bool job_init(PictureJob& job, OutputFormat format, OutputSink sink, void* sink_context) {
    job = PictureJob{};
    job.format = format;
    bool ok = output_init(job.out, sink, sink_context);
#if defined(ZIDURA_HAVE_PNG)
    if (format == OutputFormat::Png) {
        job.png = png_encoder_alloc();
        ok = ok && job.png != nullptr;
    }
#endif
    return ok;
}

void job_release(PictureJob& job) {
    output_release(job.out);
#if defined(ZIDURA_HAVE_PNG)
    png_encoder_free(job.png);
#endif
    job.png = nullptr;
}

std::size_t pixel_count(const PictureJob& job) {
    return static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height);
}

} // namespace

WriteResult write_picture(PictureJob& job) {
    if (output_create(job.out, job.output_dir, job.name) != OutputOpen::Ok) {
        // The buffer ends in the PIC colour layout whether or not a file was made: the next
        // pictures find it so.
        if (job.format == OutputFormat::Pic) convert_to_pic_colours(job.image, pixel_count(job));
        return WriteResult::CannotCreate;
    }
    const WriteResult result = code_picture(job);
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
    char prefix[6];
    output_prefix(prefix, state.disc_number);
    output_name(job.name, prefix, entry, format_extension(job.format));
    job.console_mark = state.console.used;
}

// Worker i's task: the picture's file, put in place at once when every file before it is.
void write_job(void* context) {
    const PictureTask& task = *static_cast<PictureTask*>(context);
    OutputWorkers& workers = *task.workers;
    PictureJob& job = workers.jobs[task.index];
    job.result = write_picture(job);
    workers.in_place[task.index] = false;
    const std::uint32_t picture = workers.picture[task.index];
    if (job.result != WriteResult::Ok ||
        workers.in_place_count.load(std::memory_order_acquire) != picture)
        return;
    ClosedFile closed;
    output_hand_over(job.out, closed);
    if (!output_commit_closed(closed)) {
        job.result = WriteResult::WriteFailed; // told by the main thread, in its place
        return;
    }
    workers.in_place[task.index] = true;
    workers.in_place_count.store(picture + 1, std::memory_order_release);
}

// Reports why a picture has no file. The progress lines printed since the picture was handed
// over are dropped: the walk would have stopped there.
void report_failure(ConverterState& state, WriteResult result, const char* path,
                    std::size_t console_mark) {
    if (console_mark < state.console.used) state.console.used = console_mark;
    if (result == WriteResult::CannotCreate) {
        console_message(state.console, "file create errror.[%s]\n", path);
    } else {
        console_message(state.console, "file write error.[%s]\n", path);
    }
}

// Puts the main thread's file in place, or reports why there is none.
bool settle_job(ConverterState& state, PictureJob& job) {
    WriteResult result = job.result;
    if (result == WriteResult::Ok && !output_commit(job.out)) result = WriteResult::WriteFailed;
    if (result == WriteResult::Ok) return true;
    report_failure(state, result, job.out.path, job.console_mark);
    return false;
}

// The same for a worker's file.
bool settle_waiting(ConverterState& state, WaitingFile& waiting) {
    if (waiting.in_place) return true;
    WriteResult result = waiting.result;
    if (result == WriteResult::Ok && !output_commit_closed(waiting.file))
        result = WriteResult::WriteFailed;
    if (result == WriteResult::Ok) return true;
    char path[kPathSize];
    output_path(path, state.output_dir, waiting.name);
    report_failure(state, result, path, waiting.console_mark);
    return false;
}

// Takes the file of worker i's finished picture into the waiting files.
void take_file(OutputWorkers& workers, unsigned i) {
    PictureJob& job = workers.jobs[i];
    WaitingFile& waiting = workers.waiting[workers.picture[i] % kMaxWaitingFiles];
    output_hand_over(job.out, waiting.file);
    std::memcpy(waiting.name, job.name, sizeof waiting.name);
    waiting.result = job.result;
    waiting.console_mark = job.console_mark;
    waiting.in_place = workers.in_place[i];
    waiting.ready = true;
    workers.holding[i] = false;
}

void take_finished_files(OutputWorkers& workers) {
    for (unsigned i = 0; i < workers.pool.count; ++i)
        if (workers.holding[i] && worker_idle(workers.pool, i)) take_file(workers, i);
}

// After a failure: every picture still in hand is waited for and its file removed.
void abandon_rest(OutputWorkers& workers) {
    for (unsigned i = 0; i < workers.pool.count; ++i) {
        if (!workers.holding[i]) continue;
        worker_wait(workers.pool, i);
        take_file(workers, i);
    }
    for (; workers.settled != workers.handed_over; ++workers.settled) {
        WaitingFile& waiting = workers.waiting[workers.settled % kMaxWaitingFiles];
        output_remove_closed(waiting.file);
        waiting.ready = false;
    }
}

// Settles the waiting files that are next in order.
bool settle_ready(ConverterState& state) {
    OutputWorkers& workers = *state.workers;
    take_finished_files(workers);
    while (workers.settled != workers.handed_over) {
        WaitingFile& waiting = workers.waiting[workers.settled % kMaxWaitingFiles];
        if (!waiting.ready) break;
        waiting.ready = false;
        ++workers.settled;
        const bool by_worker = waiting.in_place;
        if (!settle_waiting(state, waiting)) {
            abandon_rest(workers);
            return false;
        }
        // Put in place here: the worker of the next picture may now do its own.
        if (!by_worker) workers.in_place_count.store(workers.settled, std::memory_order_release);
    }
    return true;
}

// Waits until some worker has finished its picture, if any has one, then settles what can be
// settled. Every picture in hand is either with a worker or among the waiting files, so each
// call settles at least one file or frees a worker.
bool wait_and_settle(ConverterState& state) {
    OutputWorkers& workers = *state.workers;
    for (unsigned i = 0; i < workers.pool.count; ++i) {
        if (workers.holding[i]) {
            worker_wait_any(workers.pool, workers.holding);
            break;
        }
    }
    return settle_ready(state);
}

// Whether a worker still reads or converts `image`.
bool held_by_worker(const OutputWorkers& workers, const std::uint8_t* image) {
    for (unsigned i = 0; i < workers.pool.count; ++i)
        if (workers.holding[i] && workers.jobs[i].image == image) return true;
    return false;
}

bool in_layers(const OutputWorkers& workers, const std::uint8_t* image) {
    for (unsigned k = 0; k < workers.layer_count; ++k)
        if (workers.layers[k].image == image) return true;
    return false;
}

// Waits until no worker uses `image`; its pixels are then as the writer left them.
void finish_with(OutputWorkers& workers, const std::uint8_t* image) {
    for (unsigned i = 0; i < workers.pool.count; ++i) {
        if (!workers.holding[i] || workers.jobs[i].image != image) continue;
        worker_wait(workers.pool, i);
        take_file(workers, i);
    }
}

// An image buffer that is neither a layer nor with a worker. There is always one when a worker
// is idle: the layers and the other workers' pictures take fewer than the workers +
// kMaxLayers + 1 buffers; the wait only guards the count.
std::uint8_t* free_image(OutputWorkers& workers) {
    for (;;) {
        for (unsigned k = 0; k < workers.image_count; ++k) {
            std::uint8_t* image = workers.images[k];
            if (!in_layers(workers, image) && !held_by_worker(workers, image)) return image;
        }
        worker_wait_any(workers.pool, workers.holding);
        take_finished_files(workers);
    }
}

// Puts the pixels of the second-lowest layer into the bottom one, which then holds them too.
void merge_lowest(OutputWorkers& workers) {
    ImageLayer& bottom = workers.layers[0];
    ImageLayer& above = workers.layers[1];
    finish_with(workers, bottom.image);
    finish_with(workers, above.image);
    const std::size_t from = workers.layer_count > 2 ? workers.layers[2].pixels : 0;
    std::memcpy(bottom.image + 2 * from, above.image + 2 * from, 2 * (above.pixels - from));
    for (unsigned k = 1; k + 1 < workers.layer_count; ++k)
        workers.layers[k] = workers.layers[k + 1];
    --workers.layer_count;
}

// The newest picture's buffer becomes the top layer; the layers whose pixels it all holds go.
void push_layer(OutputWorkers& workers, std::uint8_t* image, std::uint32_t pixels) {
    while (workers.layer_count > 0 && workers.layers[workers.layer_count - 1].pixels <= pixels)
        --workers.layer_count;
    if (workers.layer_count == kMaxLayers) merge_lowest(workers);
    workers.layers[workers.layer_count++] = ImageLayer{image, pixels};
}

void free_images(OutputWorkers& workers, unsigned from) {
    for (unsigned k = from; k < workers.image_count; ++k)
        page_buffer_free(workers.images[k]);
    if (workers.image_count > from) workers.image_count = from;
}

// Copies a picture into a worker's buffer with stores that go past the processor caches. The
// buffer was last read on the worker's processor, and ordinary stores would first fetch each of
// its lines from there: copying that way took the walk's thread more than twice as long as
// decoding. The walk's own buffer stays in its cache, as without workers.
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

unsigned output_worker_limit(OutputFormat format) {
    (void)format;
    return kMaxOutputWorkers;
}

unsigned output_worker_count(OutputFormat format) {
    const unsigned processors = usable_processors();
    unsigned count = processors;
    if (format == OutputFormat::Bmp) count = processors <= 2 ? 0 : processors - 1;
    if (count == 1) count = 0; // a single processor: the walk writes every file itself
    const unsigned limit = output_worker_limit(format);
    return count < limit ? count : limit;
}

bool outputs_start(ConverterState& state, unsigned workers, OutputSink sink, void* sink_context) {
    if (workers == 0 || sink != nullptr)
        return job_init(state.job, state.format, sink, sink_context);
    const unsigned limit = output_worker_limit(state.format);
    if (workers > limit) workers = limit;

    auto* pool = new (std::nothrow) OutputWorkers;
    if (pool == nullptr) return false;
    pool->handed_over = 0;
    pool->settled = 0;
    pool->in_place_count.store(0);
    for (WaitingFile& waiting : pool->waiting) {
        waiting.file.temp_slot = -1;
        waiting.ready = false;
        waiting.in_place = false;
    }
    for (unsigned i = 0; i < kMaxWorkers; ++i)
        pool->holding[i] = false;
    for (unsigned i = 0; i < kMaxOutputWorkers; ++i) {
        pool->tasks[i] = PictureTask{pool, i};
        pool->in_place[i] = false;
    }
    // The run's own buffer, zeroed, is the bottom layer; a buffer for each layer above it and
    // for the picture being decoded, and one for each worker's picture.
    pool->images[0] = state.image;
    pool->image_count = 1;
    pool->layers[0] = ImageLayer{state.image, static_cast<std::uint32_t>(kMaxPixels)};
    pool->layer_count = 1;
    pool->image_whole = false;
    bool ready = true;
    for (unsigned k = 0; k < kMaxLayers && ready; ++k) {
        pool->images[pool->image_count] = page_buffer_alloc(kImageBufferSize, false);
        ready = pool->images[pool->image_count] != nullptr;
        if (ready) ++pool->image_count;
    }
    unsigned ready_jobs = 0;
    for (; ready && ready_jobs < workers; ++ready_jobs) {
        PictureJob& job = pool->jobs[ready_jobs];
        bool job_ready = job_init(job, state.format, nullptr, nullptr);
        std::uint8_t*& image = pool->images[pool->image_count];
        image = job_ready ? page_buffer_alloc(kImageBufferSize, false) : nullptr;
        if (image == nullptr) {
            job_release(job);
            break;
        }
        ++pool->image_count;
    }
    if (!ready) ready_jobs = 0;
    // A PNG file takes milliseconds to compress, the others a fraction of one to convert; and
    // the walk's thread and its reading thread need processors of their own.
    workers_start(pool->pool, ready_jobs,
                  state.format == OutputFormat::Png || ready_jobs + 2 > usable_processors());
    for (unsigned i = pool->pool.count; i < ready_jobs; ++i)
        job_release(pool->jobs[i]);
    if (pool->pool.count > 0) {
        free_images(*pool, 1 + kMaxLayers + pool->pool.count);
        state.workers = pool;
        // For BMP files the walk's thread sets the pace, and decoding into a buffer that
        // another processor had just read took it several times as long as into its own; for
        // PIC and PNG files the workers set it, and a copy cost them more than the walk lost.
        pool->copy_out = state.format == OutputFormat::Bmp;
        pool->image_whole = pool->copy_out;
        if (!pool->copy_out) state.image = free_image(*pool);
        return true;
    }
    // No worker at all: the walk writes every file itself.
    free_images(*pool, 1);
    delete pool;
    return job_init(state.job, state.format, nullptr, nullptr);
}

bool output_image_whole(const ConverterState& state) {
    return state.workers == nullptr || state.workers->image_whole;
}

void output_restore_image(ConverterState& state) {
    OutputWorkers& workers = *state.workers;
    for (unsigned k = 0; k < workers.layer_count; ++k)
        finish_with(workers, workers.layers[k].image);
    for (unsigned k = 0; k < workers.layer_count; ++k) {
        const ImageLayer& layer = workers.layers[k];
        const std::size_t from = k + 1 < workers.layer_count ? workers.layers[k + 1].pixels : 0;
        std::memcpy(state.image + 2 * from, layer.image + 2 * from, 2 * (layer.pixels - from));
    }
    workers.image_whole = true;
}

void output_keep_image(ConverterState& state) {
    // The buffer stays the walk's, whole: the next picture decodes over it, and the one handed
    // to a worker from it is copied whole, to stand for every pixel.
    state.workers->image_whole = true;
}

bool output_picture(ConverterState& state, std::uint32_t entry) {
    const std::size_t pixels =
        static_cast<std::size_t>(state.width) * static_cast<std::size_t>(state.height);
    if (state.workers == nullptr) {
        PictureJob& job = state.job;
        job_describe(job, state, entry);
        job.image = state.image;
        job.result = write_picture(job);
        return settle_job(state, job);
    }

    OutputWorkers& workers = *state.workers;
    take_finished_files(workers);
    unsigned i = 0;
    for (;;) {
        while (i < workers.pool.count && workers.holding[i])
            ++i;
        if (i < workers.pool.count && workers.handed_over - workers.settled < kMaxWaitingFiles)
            break;
        if (!wait_and_settle(state)) return false;
        i = 0;
    }
    PictureJob& job = workers.jobs[i];
    job_describe(job, state, entry);
    // The worker copies the picture into a buffer of its own, or is given the one it was decoded
    // into; that buffer becomes the top layer, and a whole one stands for every pixel.
    if (workers.copy_out) {
        job.image = free_image(workers);
        copy_streaming(job.image, state.image, 2 * pixels);
    } else {
        job.image = state.image;
        push_layer(workers, job.image,
                   workers.image_whole ? static_cast<std::uint32_t>(kMaxPixels)
                                       : static_cast<std::uint32_t>(pixels));
    }
    workers.picture[i] = workers.handed_over++;
    workers.holding[i] = true;
    worker_post(workers.pool, i, write_job, &workers.tasks[i]);
    if (!workers.copy_out) {
        state.image = free_image(workers);
        workers.image_whole = false;
    }
    // The files already written are put in place while the worker is busy.
    return settle_ready(state);
}

bool outputs_settle(ConverterState& state) {
    if (state.workers == nullptr) return true;
    while (state.workers->settled != state.workers->handed_over)
        if (!wait_and_settle(state)) return false;
    return true;
}

void outputs_stop(ConverterState& state) {
    if (state.workers != nullptr) {
        OutputWorkers& workers = *state.workers;
        abandon_rest(workers);
        const unsigned count = workers.pool.count; // workers_stop leaves none
        workers_stop(workers.pool);
        for (unsigned i = 0; i < count; ++i)
            job_release(workers.jobs[i]);
        state.image = workers.images[0];
        free_images(workers, 1);
        delete state.workers;
        state.workers = nullptr;
    }
    job_release(state.job);
}

} // namespace zidura
