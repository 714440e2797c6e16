// Getting each decoded picture into its file, on the main thread or on output workers.
//
// With workers, the walk hands a picture to an idle worker and goes on decoding the next while
// the worker writes it: each worker has its own copy of the pixels and its own output buffer,
// and writes a temporary file. The files are put in place strictly in the order of the pictures,
// by the workers (the one that finishes the next picture's file puts in place every file ready
// in turn after it), never by the walk's thread; that thread only takes note of the files in
// place and has any failure told exactly where the walk on its own would have: progress lines
// printed after the failed picture was handed over are dropped unprinted, which works because
// the walk drains the output (outputs_drain) before it writes out pending progress lines. A
// failure ends the run, and the files of pictures handed over after the failed one are removed,
// so the folder holds what a walk that wrote each file in turn would leave.
#pragma once

#include <cstdint>
#include <mutex>

#include "run/state.h"
#include "run/walk.h"
#include "run/worker.h"

namespace zidura {

// Output workers for BMP files, whose time goes mostly to the kernel's copying of their bytes:
// one fewer than the processors, for the walk's thread decodes all the while, and none with two
// processors or fewer, where a worker beside the walk and its reading thread made runs slower.
// For PIC and PNG files, whose coding takes most of a run's processor time, one per processor:
// the walk's thread spends most of such a run waiting for them. Either at most this many, within
// the memory a run may take (each holds a picture, an output buffer and for PNG a compressor).
inline constexpr unsigned kMaxOutputWorkers = 12;
// Written files that may wait, under their temporary names, for an earlier picture's file.
inline constexpr unsigned kMaxWaitingFiles = 48;

// Each worker's file and every waiting one are temporary files at the same time.
static_assert(kMaxOutputWorkers <= kMaxWorkers);
static_assert(kMaxOutputWorkers + kMaxWaitingFiles <= static_cast<unsigned>(kMaxTempFiles));

struct WaitingFile {
    ClosedFile file; // none when the picture's file failed (see result), or once in place
    char name[kOutputNameSize];
    WriteResult result;
    std::size_t console_mark; // progress bytes pending when the picture was handed over
    std::uint32_t picture;    // its number in hand order
    bool ready;               // written (or failed) and not yet noted
    bool in_place;
};

struct OutputWorkers;

// What worker i's task is given: the job and where to tell how it went.
struct PictureTask {
    OutputWorkers* workers;
    unsigned index;
};

struct OutputWorkers {
    WorkerPool pool;                          // 1 to kMaxOutputWorkers workers started
    PictureJob jobs[kMaxOutputWorkers];       // job i is written by worker i
    std::uint32_t picture[kMaxOutputWorkers]; // the number in hand order of job i's picture
    PictureTask tasks[kMaxOutputWorkers];
    std::uint8_t* copies[kMaxOutputWorkers]; // worker i's copy of the pixels
    bool holding[kMaxWorkers];               // worker i has a picture (main thread's own)
    std::uint32_t handed_over;               // pictures given to the workers so far
    std::uint32_t noted;                     // of those, taken note of (main thread's own)
    // Guards what follows, which the workers and the main thread share.
    std::mutex lock;
    WaitingFile waiting[kMaxWaitingFiles]; // picture n's file in waiting[n % kMaxWaitingFiles]
    std::uint32_t placed;                  // pictures, in hand order, whose files are in place
    bool placing;                          // a worker is putting files in place
    // A file failed, or the run is ending: no file is put in place any more, so none after a
    // failed one ever is.
    bool stopped;
};

// The file of the job's picture: created, coded in `job.format`, and closed under its temporary
// name, to be put in place by the caller in the order of the pictures; a failed one is already
// removed. A PIC job's pixels end in the PIC colour layout either way.
WriteResult write_picture(PictureJob& job);

// The most output workers worth starting, whatever the format: past them the walk, not the
// writing, sets the pace.
unsigned output_worker_limit();

// How many output workers are worth starting on this machine for files of `format`.
unsigned output_worker_count(OutputFormat format);

// Sets up the writing for the run's format: the main thread's job, or up to `workers` output
// workers (fewer when threads cannot be started). With `sink` set, every file's bytes go to
// it and no worker is started. False when memory ran out.
bool outputs_start(ConverterState& state, unsigned workers, OutputSink sink = nullptr,
                   void* sink_context = nullptr);

// The picture in the image buffer (state.width x state.height) as the file of entry `entry`:
// written at once, or handed to a worker. False when this picture's file or an earlier one
// failed; the message has then been printed.
bool output_picture(ConverterState& state, std::uint32_t entry);

// Waits for every picture in hand and puts its file in place, in order. False when one failed,
// its message printed.
bool outputs_drain(ConverterState& state);

// Ends the workers and frees what the writing holds; files not yet in place are removed.
void outputs_stop(ConverterState& state);

// Extraction as the walk's consumer: every picture of 512 pixels or more to its file, in the
// walk's order, and each lost one told once the files before it are in place.
WalkConsumer extraction_consumer();

} // namespace zidura
