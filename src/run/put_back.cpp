#include "run/put_back.h"

#include <cstring>

#include "entry/entry_write.h"
#include "pictures/picture_read.h"
#include "platform/page_buffer.h"
#include "run/picture_output.h"

#include "disc/image_write.h"

namespace zidura {
namespace {

std::uint16_t pixel_at(const std::uint8_t* image, std::size_t i) {
    return static_cast<std::uint16_t>(read_be16(image + 2 * i) & 0x7FFF);
}

// Whether the decoded `image` shows exactly `pixels` over its first `count` pixels. No early
// exit: the loop then compiles to vector code, which is faster whole than a scalar loop cut
// short.
bool shows(const std::uint8_t* image, const std::uint16_t* pixels, std::size_t count) {
    unsigned differ = 0;
    for (std::size_t i = 0; i < count; ++i)
        differ |= static_cast<unsigned>(pixel_at(image, i) ^ (pixels[i] & 0x7FFF));
    return differ == 0;
}

// Writes `count` pixels into a decoder's buffer, high byte first. The pointers are told apart
// so that the loop neither reloads them after each byte nor stays scalar.
void put_pixels(std::uint8_t* __restrict image, const std::uint16_t* __restrict pixels,
                std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        image[2 * i] = static_cast<std::uint8_t>(pixels[i] >> 8);
        image[2 * i + 1] = static_cast<std::uint8_t>(pixels[i]);
    }
}

// Whether the token stream record[start, end), decoded as expand_tokens decodes it, reads a
// pixel it has not written itself: a copy from the pixel being written or ahead of it, or a
// stream that stops before the picture's end. Only such a picture shows what the picture
// before it left in the buffer.
bool reads_stale(const std::uint8_t* record, std::size_t start, std::size_t end, std::int32_t width,
                 std::uint32_t pixels) {
    std::uint32_t out = 0;
    for (std::size_t at = start; at < end && out < pixels; at += 2) {
        if (at + 1 >= kRecordBufferSize) break;
        const std::uint8_t b0 = record[at];
        const std::uint8_t b1 = record[at + 1];
        if (b0 & 0x80) {
            ++out;
            continue;
        }
        if (b0 == 0) continue;
        const std::int64_t source = static_cast<std::int64_t>(out) + copy_distance(b1, width);
        if (source >= static_cast<std::int64_t>(out) || source < 0) return true;
        out += b0;
    }
    return out < pixels;
}

// The name messages give an entry: its file's, or without one the name it would have.
void entry_label(const ConverterState& state, std::int32_t file, std::uint32_t entry,
                 char (&label)[kOutputNameSize]) {
    if (file >= 0) {
        std::memcpy(label, state.replace->files[file].name, sizeof label);
        return;
    }
    entry_file_name(label, state.disc_number, entry, "");
}

// Codes one job: the fewest tokens, the new entry around them, and the new tokens decoded
// again, which must give the picture itself. Runs on a worker; touches nothing but the job.
void run_token_job(TokenJob& job) {
    const std::uint32_t pixels = job.pixels_wide * job.pixels_high;
    if (job.read_file) {
        job.read = read_picture_file(job.path, job.pixels, kMaxPixels, job.file_width,
                                     job.file_height, &job.why);
        if (job.read != PictureRead::Ok) {
            job.result = CodeResult::Unreadable;
            return;
        }
        if (job.file_width != static_cast<std::int32_t>(job.pixels_wide) ||
            job.file_height != static_cast<std::int32_t>(job.pixels_high)) {
            job.result = CodeResult::OtherSize;
            return;
        }
        job.changed = !shows(job.decoded, job.pixels, pixels);
        if (!job.changed) {
            job.result = CodeResult::Unchanged;
            return;
        }
    }
    if (pixels < kMinCodedPixels) {
        job.result = CodeResult::TooFew;
        return;
    }
    const std::size_t capacity = kRecordBufferSize - job.block - kImageBlockHeader;
    job.token_bytes =
        encode_tokens(job.pixels, static_cast<std::int32_t>(job.pixels_wide),
                      static_cast<std::int32_t>(job.pixels_high), job.tokens, capacity);
    if (job.token_bytes == 0) {
        // Tokens of fewer than 512 pixels always fit: the encoder found no closing run.
        job.result =
            pixels < kMinWrittenPixels ? CodeResult::NoClosingRun : CodeResult::TooBigForRecord;
        return;
    }
    job.needed = job.block + kImageBlockHeader + job.token_bytes;
    job.new_sectors = job.sectors;
    const bool moving = job.needed > job.span;
    if (moving) {
        if (!job.grow) {
            job.result = CodeResult::TooBig;
            return;
        }
        const std::uint32_t wanted = entry_sectors_needed(job.kind, job.token_bytes);
        job.new_sectors = wanted > job.sectors ? wanted : job.sectors;
    }
    job.bytes = build_entry(job.head, job.block + kImageBlockHeader, job.kind, job.tokens,
                            job.token_bytes, job.new_sectors, job.coded, kEntryBufferSize);
    std::uint32_t position = 0;
    if (job.bytes == 0 ||
        !expand_tokens(job.tokens, 0, job.token_bytes, job.check,
                       static_cast<std::int32_t>(job.pixels_wide), pixels, position) ||
        position < kMinWrittenPixels || !shows(job.check, job.pixels, pixels)) {
        job.result = CodeResult::Failed;
        return;
    }
    // In place, an entry the archive ends inside keeps the archive's end.
    if (!moving && job.bytes > job.span) job.bytes = job.span;
    job.result = CodeResult::Ok;
}

void run_job(void* context) {
    TokenJob& job = *static_cast<TokenJob*>(context);
    run_token_job(job);
    job.done.store(true, std::memory_order_release);
}

bool read_failed(ConverterState& state) {
    say(state, {.said = Said::FileReadError, .path = state.archive_path});
    return false;
}

// Copies the input's bytes up to `until` into the new archive.
bool copy_input(ConverterState& state, std::uint64_t until) {
    ReplaceRun& run = *state.replace;
    if (run.target != ReplaceTarget::ArchiveFile) {
        // The patched image copies every block it is not given by itself.
        run.copied = until;
        return true;
    }
    while (run.copied < until) {
        std::uint64_t left = until - run.copied;
        std::size_t wanted =
            left < kReadWindowSize ? static_cast<std::size_t>(left) : kReadWindowSize;
        std::size_t got = archive_read(run.copy, run.copied, run.transfer, wanted);
        if (got < wanted) return read_failed(state);
        if (run.writer != nullptr)
            patch_same(*run.writer, run.transfer, got);
        else
            output_write(*run.out, run.transfer, got);
        run.copied += got;
    }
    return true;
}

// Puts the job's new entry in place of its old sectors.

// The job's new entry to the patch, in place of its old sectors: those are read again, a
// window at a time, for the patch to keep what the two share.
bool patch_entry(ConverterState& state, const TokenJob& job) {
    ReplaceRun& run = *state.replace;
    for (std::size_t at = 0;; at += kReadWindowSize) {
        const std::size_t old_left = job.span - at;
        const std::size_t old_n = old_left < kReadWindowSize ? old_left : kReadWindowSize;
        const std::size_t new_left = job.bytes > at ? job.bytes - at : 0;
        // The last window of the old sectors takes whatever the new entry has beyond them.
        const std::size_t new_n =
            old_n == old_left ? new_left : (new_left < old_n ? new_left : old_n);
        if (archive_read(run.copy, job.offset + at, run.transfer, old_n) < old_n)
            return read_failed(state);
        if (patch_replace(*run.writer, run.transfer, old_n, job.coded + at, new_n) ==
            PatchStatus::Longer) {
            say(state, {.said = Said::PatchCannotGrow, .path = run.writer_path});
            return false;
        }
        if (old_n == old_left) return true;
    }
}

// Puts the job's new entry in place of its old sectors.
bool put_entry(ConverterState& state, const TokenJob& job) {
    ReplaceRun& run = *state.replace;
    if (!copy_input(state, job.offset)) return false;
    if (run.target == ReplaceTarget::ArchiveFile && run.writer != nullptr) {
        if (!patch_entry(state, job)) return false;
        run.copied = job.offset + job.span;
        return true;
    }
    if (run.target == ReplaceTarget::ArchiveFile) {
        output_write(*run.out, job.coded, job.bytes);
        run.copied = job.offset + job.span;
        return true;
    }
    for (std::size_t at = 0; at < job.bytes; at += kSectorSize) {
        std::size_t n = job.bytes - at < kSectorSize ? job.bytes - at : kSectorSize;
        std::uint8_t block[kSectorSize] = {};
        std::memcpy(block, job.coded + at, n);
        const CopyResult result =
            image_copy_block(*run.patch, (job.offset + at) / kSectorSize, block);
        if (result != CopyResult::Ok) {
            say(state, {.said = result == CopyResult::ReadFailed ? Said::FileReadError
                                                                 : Said::FileWriteError,
                        .path = run.patch->failed_path});
            return false;
        }
    }
    run.copied = job.offset + job.span;
    return true;
}

void tell_line(ConverterState& state, const ReplacedLine& line) {
    char label[kOutputNameSize];
    entry_label(state, line.file, line.entry, label);
    if (line.follows) {
        char source[kOutputNameSize];
        entry_label(state, line.source_file, line.source_entry, source);
        say(state, {.said = Said::PictureShowsReplaced,
                    .name = label,
                    .detail = source,
                    .entry = line.entry,
                    .offset = line.offset});
        return;
    }
    say(state, {.said = Said::PictureReplaced,
                .name = label,
                .entry = line.entry,
                .offset = line.offset,
                .count = line.more_sectors});
}

// Keeps a line until the run has succeeded; past the room for held lines (more entries than
// any disc has), it goes out at once.
void hold_line(ConverterState& state, const ReplacedLine& line) {
    ReplaceRun& run = *state.replace;
    if (run.line_count < kMaxReplaceLines)
        run.lines[run.line_count++] = line;
    else
        tell_line(state, line);
}

// The line of a picture file that cannot be put back.
void tell_unreadable(ConverterState& state, const char* name, PictureRead read,
                     const PictureWhy& why) {
    Said said = Said::PictureNotReadable;
    switch (read) {
    case PictureRead::NotOpaque:
        said = Said::PictureNotOpaque;
        break;
    case PictureRead::Truncated:
        said = Said::PictureTruncated;
        break;
    case PictureRead::TooLarge:
        said = Said::PictureTooLarge;
        break;
    case PictureRead::NoMemory:
        said = Said::NoMemory;
        break;
    case PictureRead::CannotOpen:
        said = Said::FileOpenError;
        break;
    case PictureRead::NotAFile:
        said = Said::NotAFile;
        break;
    default:
        break;
    }
    // The file lines name the picture as a path, the picture lines as a picture.
    say(state, {.said = said, .path = name, .name = name, .detail = why.text});
}

void tell_other_size(ConverterState& state, const char* name, std::uint32_t entry,
                     std::int32_t width, std::int32_t height, std::uint32_t entry_width,
                     std::uint32_t entry_height) {
    say(state, {.said = Said::PictureSizeDiffers,
                .name = name,
                .entry = entry,
                .count = entry_width,
                .other_count = entry_height,
                .width = width,
                .height = height});
}

// Takes the oldest job back: its failure told, or its entry put in place and its line kept.
// The picture it leaves in the new archive's buffer goes there now, in the walk's order.
bool take_back_one(ConverterState& state) {
    ReplaceRun& run = *state.replace;
    TokenJob& job = run.jobs[run.taken_back % run.job_count];
    // A worker that has gone on to a later job has finished this one.
    if (!job.done.load(std::memory_order_acquire)) worker_wait(*run.pool, job.worker);
    ++run.taken_back;
    char label[kOutputNameSize];
    entry_label(state, job.file, job.entry, label);
    switch (job.result) {
    case CodeResult::Ok:
        break;
    case CodeResult::Unchanged:
        put_pixels(run.image, job.pixels, job.pixels_wide * job.pixels_high);
        ++run.unchanged;
        return true;
    case CodeResult::Unreadable:
        tell_unreadable(state, label, job.read, job.why);
        return false;
    case CodeResult::OtherSize:
        tell_other_size(state, label, job.entry, job.file_width, job.file_height, job.pixels_wide,
                        job.pixels_high);
        return false;
    case CodeResult::TooFew:
        // Its file comes from a last run carried past the picture's end, which the tokens of
        // so few pixels cannot be made to reach.
        say(state, {.said = Said::PictureTooFewPixels, .name = label, .count = kMinCodedPixels});
        return false;
    case CodeResult::NoClosingRun:
        say(state, {.said = Said::PictureNoClosingRun, .name = label, .count = kMinWrittenPixels});
        return false;
    case CodeResult::TooBig:
        say(state, {.said = Said::PictureDoesNotFit,
                    .name = label,
                    .entry = job.entry,
                    .count = job.needed,
                    .other_count = job.span});
        return false;
    case CodeResult::TooBigForRecord:
        say(state, {.said = Said::PictureOverRecord, .name = label, .count = kRecordBufferSize});
        return false;
    case CodeResult::Failed:
        say(state, {.said = Said::PictureNotCoded, .name = label});
        return false;
    }
    const std::uint64_t new_offset = job.offset + run.grown;
    if (!put_entry(state, job)) return false;
    put_pixels(run.image, job.pixels, job.pixels_wide * job.pixels_high);
    run.grown += job.bytes - job.span;
    run.tokens_before += (job.old_tokens + 1) / 2;
    run.tokens_after += job.token_bytes / 2;
    ++run.replaced;
    run.any_replaced = true;
    run.last_entry = job.entry;
    run.last_file = job.file;
    hold_line(state,
              {new_offset, job.entry, job.new_sectors - job.sectors, job.file, false, 0, -1});
    return true;
}

// Every job in hand taken back, in order. Before any failure of its own is told, the main
// thread takes those back: an earlier entry's failure comes first. Also before the new archive's
// buffer is read or written outside a job, for the jobs in hand have yet to leave theirs.
bool take_back_all(ConverterState& state) {
    ReplaceRun& run = *state.replace;
    while (run.taken_back < run.posted)
        if (!take_back_one(state)) return false;
    return true;
}

// The job slot the next entry would take, free once the job that held it is taken back.
bool next_job(ConverterState& state, TokenJob*& job) {
    ReplaceRun& run = *state.replace;
    if (run.posted - run.taken_back == run.job_count && !take_back_one(state)) return false;
    job = &run.jobs[run.posted % run.job_count];
    return true;
}

bool no_such_picture(ConverterState& state, const ReplaceFile& file) {
    if (!take_back_all(state)) return false;
    say(state, {.said = Said::NoSuchPicture, .name = file.name});
    return false;
}

// The file for `entry`, if the folder has one. A file the walk has passed without meeting its
// entry names no entry of this disc.
bool match_file(ConverterState& state, std::uint32_t entry, std::int32_t& file) {
    ReplaceRun& run = *state.replace;
    file = -1;
    if (run.next_file < run.file_count && run.files[run.next_file].entry < entry)
        return no_such_picture(state, run.files[run.next_file]);
    if (run.next_file < run.file_count && run.files[run.next_file].entry == entry)
        file = static_cast<std::int32_t>(run.next_file++);
    return true;
}

// Fills a job for the entry the walk holds; the picture and what to do with it come after.
void prepare_job(ConverterState& state, TokenJob& job, std::uint32_t entry, std::uint64_t offset,
                 EntryKind kind, std::size_t block, std::size_t end, std::uint8_t key,
                 std::int32_t file) {
    ReplaceRun& run = *state.replace;
    const std::uint64_t size = state.archive.size;
    job.entry = entry;
    job.offset = offset;
    job.kind = kind;
    job.block = block;
    job.pixels_wide = static_cast<std::uint32_t>(state.width);
    job.pixels_high = static_cast<std::uint32_t>(state.height);
    job.sectors = state.record[3] != 0 ? state.record[3] : 1;
    std::uint64_t span = static_cast<std::uint64_t>(job.sectors) * kSectorSize;
    if (offset + span > size) span = size - offset;
    job.span = static_cast<std::size_t>(span);
    job.old_tokens = end - block - kImageBlockHeader;
    job.file = file;
    job.read_file = false;
    job.changed = false;
    job.grow = run.grow;
    // The header and the block header as the archive holds them: the record keeps the first
    // raw, and the walk has descrambled the second.
    std::memcpy(job.head, state.record, block + kImageBlockHeader);
    for (std::size_t i = block; i < block + kImageBlockHeader; ++i)
        job.head[i] ^= key;
}

// Hands the job over: to an idle worker, or without workers to the main thread at once.
bool post_job(ConverterState& state, TokenJob& job) {
    ReplaceRun& run = *state.replace;
    ++run.posted;
    WorkerPool& pool = *run.pool;
    if (pool.count == 0) {
        job.check = run.checks[0];
        run_token_job(job);
        job.done.store(true, std::memory_order_relaxed);
        return take_back_one(state);
    }
    unsigned worker = pool.count;
    for (;;) {
        for (unsigned i = 0; i < pool.count && worker == pool.count; ++i)
            if (worker_idle(pool, i)) worker = i;
        if (worker != pool.count) break;
        bool every[kMaxWorkers];
        for (unsigned i = 0; i < kMaxWorkers; ++i)
            every[i] = i < pool.count;
        worker_wait_any(pool, every);
    }
    job.worker = worker;
    job.check = run.checks[worker];
    job.done.store(false, std::memory_order_relaxed);
    worker_post(pool, worker, run_job, &job);
    return true;
}

} // namespace

bool replace_jobs_start(ReplaceRun& run, WorkerPool& pool, TokenJob (&jobs)[kMaxTokenJobs],
                        unsigned workers) {
    run.pool = &pool;
    run.jobs = jobs;
    workers_start(*run.pool, workers < kMaxTokenWorkers ? workers : kMaxTokenWorkers, true);
    const unsigned checks = run.pool->count != 0 ? run.pool->count : 1;
    run.job_count = run.pool->count != 0 ? run.pool->count + (kMaxTokenJobs - kMaxTokenWorkers) : 1;
    bool ok = true;
    for (unsigned i = 0; i < checks; ++i) {
        run.checks[i] = page_buffer_alloc(kImageBufferSize, false);
        ok = ok && run.checks[i] != nullptr;
    }
    for (unsigned i = 0; i < run.job_count; ++i) {
        TokenJob& job = run.jobs[i];
        job.pixels = reinterpret_cast<std::uint16_t*>(page_buffer_alloc(kMaxPixels * 2, false));
        job.decoded = page_buffer_alloc(kImageBufferSize, false);
        job.tokens = page_buffer_alloc(kRecordBufferSize);
        job.coded = page_buffer_alloc(kEntryBufferSize, false);
        job.done.store(true);
        ok = ok && job.pixels != nullptr && job.decoded != nullptr && job.tokens != nullptr &&
             job.coded != nullptr;
    }
    return ok;
}

void replace_jobs_stop(ReplaceRun& run) {
    if (run.pool != nullptr) workers_stop(*run.pool);
    run.pool = nullptr;
    for (unsigned i = 0; i < kMaxWorkers; ++i) {
        page_buffer_free(run.checks[i]);
        run.checks[i] = nullptr;
    }
    for (unsigned i = 0; i < run.job_count; ++i) {
        TokenJob& job = run.jobs[i];
        page_buffer_free(reinterpret_cast<std::uint8_t*>(job.pixels));
        page_buffer_free(job.decoded);
        page_buffer_free(job.tokens);
        page_buffer_free(job.coded);
        job.pixels = nullptr;
        job.decoded = job.tokens = job.coded = nullptr;
    }
    run.job_count = 0;
}

bool replace_entry(ConverterState& state, std::uint32_t entry, std::uint64_t offset, EntryKind kind,
                   EntryOutcome outcome, std::size_t block, std::size_t end, std::uint8_t key) {
    ReplaceRun& run = *state.replace;
    std::int32_t file = -1;
    if (!match_file(state, entry, file)) return false;

    // Nothing was decoded: the buffer is as it was, in the new archive as in the old.
    if (outcome == EntryOutcome::BadLength || outcome == EntryOutcome::BadSize ||
        outcome == EntryOutcome::Lost) {
        if (file >= 0) return no_such_picture(state, run.files[file]);
        return true;
    }

    const std::uint32_t pixels = static_cast<std::uint32_t>(state.width * state.height);
    const std::size_t bytes = 2 * static_cast<std::size_t>(pixels);
    const bool written = outcome == EntryOutcome::Written;
    // A picture that reads only what its own tokens wrote decodes alike in both archives.
    const bool stale =
        !written || reads_stale(state.record, block + kImageBlockHeader, end, state.width, pixels);
    if (!stale) {
        if (file < 0) {
            // What the new archive leaves in the buffer is what the old one does.
            if (!take_back_all(state)) return false;
            std::memcpy(run.image, state.image, bytes);
            return true;
        }
        // The worker reads the file, compares it and codes it where it differs.
        TokenJob* job = nullptr;
        if (!next_job(state, job)) return false;
        prepare_job(state, *job, entry, offset, kind, block, end, key, file);
        if (!output_path(job->path, run.folder, run.files[file].name)) job->path[0] = '\0';
        std::memcpy(job->decoded, state.image, bytes);
        job->read_file = true;
        return post_job(state, *job);
    }

    // The entry's own tokens as the new archive holds them, decoded over what the pictures
    // before it leave there.
    if (!take_back_all(state)) return false;
    std::uint32_t position = 0;
    expand_tokens(state.record, block + kImageBlockHeader, end, run.image, state.width, pixels,
                  position);
    if (!written) {
        // No file: what it leaves in the buffer is all that matters, and it leaves the same.
        if (file >= 0) return no_such_picture(state, run.files[file]);
        return true;
    }
    // Kept, it shows here what the new archive's buffer holds: told when that is no longer
    // what it showed, so that the translator can look at it.
    const bool follows = std::memcmp(run.image, state.image, bytes) != 0;
    if (file >= 0) {
        TokenJob* job = nullptr;
        if (!next_job(state, job)) return false;
        prepare_job(state, *job, entry, offset, kind, block, end, key, file);
        char path[kPathSize];
        std::int32_t width = 0, height = 0;
        PictureRead read = PictureRead::Unreadable;
        PictureWhy why{};
        if (output_path(path, run.folder, run.files[file].name))
            read = read_picture_file(path, job->pixels, kMaxPixels, width, height, &why);
        if (read != PictureRead::Ok) {
            tell_unreadable(state, run.files[file].name, read, why);
            return false;
        }
        if (width != state.width || height != state.height) {
            tell_other_size(state, run.files[file].name, entry, width, height, job->pixels_wide,
                            job->pixels_high);
            return false;
        }
        // A file that shows what the old archive gives is untouched; one that shows what the
        // kept bytes give in the new archive (extracted from it, say) wants them kept as well.
        job->changed = !shows(state.image, job->pixels, pixels);
        if (job->changed && !shows(run.image, job->pixels, pixels)) return post_job(state, *job);
        ++run.unchanged;
    }
    if (follows && run.any_replaced) {
        ++run.following;
        hold_line(state, {offset + run.grown, entry, 0, file, true, run.last_entry, run.last_file});
    }
    return true;
}

bool replace_finish(ConverterState& state) {
    ReplaceRun& run = *state.replace;
    if (!take_back_all(state)) return false;
    if (run.next_file < run.file_count) return no_such_picture(state, run.files[run.next_file]);
    return copy_input(state, state.archive.size);
}

void replace_tell(ConverterState& state) {
    const ReplaceRun& run = *state.replace;
    for (std::size_t i = 0; i < run.line_count; ++i)
        tell_line(state, run.lines[i]);
}

namespace {

bool put_back_entry(ConverterState& state, void*, const WalkEntry& met) {
    if (met.outcome == EntryOutcome::Lost) {
        if (!outputs_drain(state)) return false;
        report_lost(state, met.number, met.offset);
    }
    return replace_entry(state, met.number, met.offset, met.kind, met.outcome, met.block, met.end,
                         met.key);
}

bool drain_outputs(ConverterState& state, void*) {
    return outputs_drain(state);
}

} // namespace

WalkConsumer put_back_consumer() {
    return WalkConsumer{nullptr, put_back_entry, drain_outputs, nullptr};
}

} // namespace zidura
