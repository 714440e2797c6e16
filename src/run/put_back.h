// Putting edited pictures back: the walk's side of it.
//
// The walk goes over the archive exactly as an extraction does and hands every entry it meets
// to replace_entry. An entry is coded anew only when its file differs from the picture the
// archive gives; every other entry keeps its bytes. For each one the run keeps two decodings:
// the extraction's own (the state's image buffer), and the one the new archive will give
// (`image` here). They part once a picture has been replaced, because a later picture whose
// tokens stop short, or copy from ahead of the pixel being written, shows what the picture
// before it left in the buffer: in the game, a run of frames drawn over one another. Such a
// picture keeps its bytes, so that it follows the change as the game would show it, and is told
// so that the translator can look at it; coding it anew would bake the old pixels into it.
//
// The pictures are read and coded on workers (TokenJob below) and taken back in the walk's
// order. The new archive is written as they come back: the input's bytes are copied through a
// second reader, in order, and a coded entry's sectors take the place of its old ones (and of
// more, with `grow`: the bytes after it then move on by whole sectors). For a disc image the
// same entries go to a patched copy of the image, block by block. The lines of the entries
// coded anew are held until the run has succeeded, so that a failed run prints its one line.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "disc/archive_reader.h"
#include "io/output_file.h"
#include "patch/patch.h"
#include "pictures/picture_read.h"
#include "run/state.h"
#include "run/walk.h"
#include "run/worker.h"

namespace zidura {

struct ImageCopy;

inline constexpr std::size_t kMaxEntrySectors = 255; // the most a header's byte 3 can claim
inline constexpr std::size_t kEntryBufferSize = kMaxEntrySectors * kSectorSize; // bytes
// Picture files one run can put back: far more than a disc's entries.
inline constexpr std::size_t kMaxReplaceFiles = 16384;

// Lines of coded entries held until the run has succeeded, so that a failure is told alone.
inline constexpr std::size_t kMaxReplaceLines = 65536;

// An entry coded anew, or one that keeps its bytes but now shows a replaced picture's pixels,
// as its line tells it.
struct ReplacedLine {
    std::uint64_t offset; // in the new archive
    std::uint32_t entry;
    std::uint32_t more_sectors; // taken beyond its old ones (grow)
    std::int32_t file;          // its file in `files`, or -1 for none
    bool follows;               // kept, showing the pixels of `source`: not replaced
    std::uint32_t source_entry; // the replaced picture last put in the buffer before it
    std::int32_t source_file;
};

// An entry handed to a worker: its picture file read and compared with what the archive
// gives, and where it differs, coded anew. The encoder and the file reading take nearly all of
// a run's time, and no entry's depends on another's: a picture that reads only its own pixels
// decodes the same whatever came before it, and the picture the new archive will leave in the
// decoder's buffer is the file's. Jobs are taken back strictly in the walk's order, and only
// then is anything told or put in place.
enum class CodeResult : std::uint8_t {
    Ok,
    Unchanged,       // the file shows what the archive gives: the entry keeps its bytes
    Unreadable,      // the file: `read` says why
    OtherSize,       // the file's width and height are not the entry's
    TooBig,          // the new entry needs more than its sectors (in place)
    TooBigForRecord, // more tokens than any entry holds
    TooFew,          // under kMinCodedPixels: no tokens carry it to a written file
    NoClosingRun,    // under 512 pixels, and no copy run copies its end and carries it to 512
    Failed,          // the new tokens did not decode to the picture
};

inline constexpr std::size_t kEntryHeadSize = kPrefixedBlockOffset + kImageBlockHeader;

struct TokenJob {
    // Set by the main thread.
    std::uint32_t entry;
    std::uint64_t offset; // in the input
    EntryKind kind;
    std::size_t block;
    std::uint32_t pixels_wide; // width
    std::uint32_t pixels_high; // height
    std::uint32_t sectors;     // the entry's own, at least 1
    std::size_t span;          // bytes of them the input holds
    std::size_t old_tokens;    // bytes of the tokens the entry had
    std::int32_t file;         // in `files`, or -1
    bool read_file;            // the worker reads the file and compares it with `decoded`
    bool changed;              // (else) the file differs from the archive: always, when coded
    bool grow;
    std::uint8_t head[kEntryHeadSize]; // the entry's header and block header, as scrambled
    std::uint16_t* pixels;             // kMaxPixels: the picture wanted
    std::uint8_t* decoded;             // kImageBufferSize: the picture as the archive gives it
    char path[kPathSize];              // of the file, when the worker reads it
    // Set by the worker.
    std::uint8_t* tokens;   // kRecordBufferSize
    std::uint8_t* coded;    // kEntryBufferSize: the new entry
    std::uint8_t* check;    // kImageBufferSize, its worker's: the new tokens decoded again
    unsigned worker;        // the worker it was handed to
    std::atomic<bool> done; // the worker has finished it
    CodeResult result;
    PictureRead read;
    PictureWhy why; // the reader's reason, for the message of a file it refused
    std::int32_t file_width;
    std::int32_t file_height;
    std::size_t token_bytes;
    std::size_t needed; // bytes of the new entry, header included
    std::size_t bytes;  // to put in place of `span`
    std::uint32_t new_sectors;
};

// Workers coding entries at once: each holds the encoder's scratch (about 2.5 MB) and a
// picture buffer, within the memory a run may take.
inline constexpr unsigned kMaxTokenWorkers = 10;
inline constexpr unsigned kMaxTokenJobs = kMaxTokenWorkers + 4;

// One picture file of the folder, by the entry its name gives.
struct ReplaceFile {
    std::uint32_t entry;
    char name[kOutputNameSize]; // as the folder spells it
};

enum class ReplaceTarget : std::uint8_t {
    ArchiveFile, // a new ROZURE.DEZ
    Image,       // a patched copy of the disc image
};

struct ReplaceRun {
    const char* folder; // where the picture files are
    bool grow;
    ReplaceTarget target;

    ReplaceFile* files; // sorted by entry, kMaxReplaceFiles of room
    std::size_t file_count;
    std::size_t next_file; // the first file whose entry the walk has not yet reached

    std::uint8_t* image;    // kImageBufferSize bytes: the new archive's decoding
    std::uint8_t* transfer; // kReadWindowSize bytes: input bytes on their way to the output

    // Job n is jobs[n % job_count], handed to whichever worker is idle and taken back in the
    // walk's order; a few more jobs than workers keep every worker busy while the oldest,
    // perhaps the largest picture, is still being coded. Without workers the main thread codes
    // each one itself at once.
    WorkerPool* pool;                  // the run's workers, started by replace_jobs_start
    TokenJob* jobs;                    // kMaxTokenJobs of them, the run's
    std::uint8_t* checks[kMaxWorkers]; // worker i's buffer for decoding its tokens again
    unsigned job_count;                // 1 to kMaxTokenJobs
    std::uint64_t posted;              // jobs handed over so far
    std::uint64_t taken_back;          // of those, in the walk's order

    ArchiveReader input;  // the archive read again, ahead: the sectors of entries to code anew
    ArchiveReader copy;   // and again, behind: the bytes between them, into the new archive
    std::uint64_t copied; // input bytes up to here are in the output, or passed over
    std::uint64_t grown;  // bytes the new archive has gained so far (grow only)
    OutputFile* out;      // ArchiveFile: the new archive, open
    ImageCopy* patch;     // Image: the patched copy, begun
    char patch_path[kPathSize]; // Image: the file a failed patch names

    // ArchiveFile as a patch: the new archive's bytes go to `writer` instead, and the lines
    // about it name `writer_path`.
    PatchWriter* writer;
    const char* writer_path;

    ReplacedLine* lines; // kMaxReplaceLines of room
    std::size_t line_count;

    std::uint32_t replaced;
    std::uint32_t following; // kept entries that now show a replaced picture's pixels
    std::uint32_t unchanged;
    // The replaced picture that last went into the new archive's buffer, which a later picture
    // showing stale pixels is told to show; `last_file` -1 and `last_entry` 0 before any.
    bool any_replaced;
    std::uint32_t last_entry;
    std::int32_t last_file;
    std::uint64_t tokens_before; // of the entries coded anew, as the input has them
    std::uint64_t tokens_after;
};

// Allocates the buffers of `jobs` and starts up to `workers` workers of `pool` (none: the main
// thread codes), for the run to use until replace_jobs_stop. The pool and the jobs are the
// caller's, kept beside the run rather than in it, for neither can be copied and the run is
// made afresh by assignment. False when memory ran out.
bool replace_jobs_start(ReplaceRun& run, WorkerPool& pool, TokenJob (&jobs)[kMaxTokenJobs],
                        unsigned workers);
// Waits for the jobs in hand, ends the workers and frees the jobs' buffers.
void replace_jobs_stop(ReplaceRun& run);

// Looks at one entry the walk has met: `outcome` as the walk decoded it, `block` its image
// block's offset, `end` the end of the bytes read and `key` its scramble key. False when the
// run must stop; its one line has then been printed.
bool replace_entry(ConverterState& state, std::uint32_t entry, std::uint64_t offset, EntryKind kind,
                   EntryOutcome outcome, std::size_t block, std::size_t end, std::uint8_t key);

// Putting back as the walk's consumer: each entry to replace_entry, a lost one told first.
WalkConsumer put_back_consumer();

// After a whole walk: a file left whose entry never came is an error; else the rest of the
// input goes to the new archive. False when the run must stop; its line has been printed.
bool replace_finish(ConverterState& state);

// Prints the line of every entry coded anew or told as following one, in the order of the walk.
void replace_tell(ConverterState& state);

} // namespace zidura
