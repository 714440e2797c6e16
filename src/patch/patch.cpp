// The patch stream every format shares: the stretches kept and replaced, split into copies and
// literal data, handed to the format's writer in order.
#include "patch/patch.h"

#include <cstring>

#include "common/ascii.h"
#include "io/output_kind.h"
#include "platform/page_buffer.h"

namespace zidura {
namespace {

// Target bytes equal to the source bytes at `source`: the format's copy. The events come before
// `target_at` moves on, so each writer finds the target offset there.
void copy(PatchWriter& writer, std::uint64_t source, const std::uint8_t* bytes,
          std::size_t length) {
    switch (writer.kind) {
    case PatchKind::Vcdiff:
        vcdiff_copy(writer, source, bytes, length);
        break;
    case PatchKind::Bps:
        bps_copy(writer, source, bytes, length);
        break;
    case PatchKind::Ppf:
        // PPF is given neither offset nor bytes, because its records only overwrite and kept bytes
        // need no data in the patch.
        ppf_copy(writer);
        break;
    case PatchKind::None:
        break;
    }
    writer.target_at += length;
}

// Target bytes that the patch has to carry itself. Only `target_at` moves here; the source bytes
// they replace, if there are any, are counted by source().
void literal(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    switch (writer.kind) {
    case PatchKind::Vcdiff:
        vcdiff_literal(writer, bytes, length);
        break;
    case PatchKind::Bps:
        bps_literal(writer, bytes, length);
        break;
    case PatchKind::Ppf:
        ppf_literal(writer, bytes, length);
        break;
    case PatchKind::None:
        break;
    }
    writer.target_at += length;
}

// Takes each source byte once, whether or not it survives into the target, since BPS needs a
// CRC-32 of the whole source. It moves `source_at`, so a caller that needs the stretch's starting
// offset reads it before calling.
void source(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    if (writer.kind == PatchKind::Bps) bps_source(writer, bytes, length);
    if (writer.kind == PatchKind::Ppf) ppf_source(writer, bytes, length);
    writer.source_at += length;
}

} // namespace

PatchKind patch_kind_of(const char* name) {
    switch (output_kind(name)) {
    case OutputKind::Vcdiff:
        return PatchKind::Vcdiff;
    case OutputKind::Bps:
        return PatchKind::Bps;
    case OutputKind::Ppf:
        return PatchKind::Ppf;
    default:
        return PatchKind::None;
    }
}

bool patch_init(PatchWriter& writer, PatchKind kind, OutputSink sink, void* sink_context) {
    // The reset drops the buffer pointers without freeing them, so a writer already in use must go
    // through patch_release first.
    writer = PatchWriter{};
    writer.kind = kind;
    // Zero is a valid descriptor, so the zeroed state cannot stand for "no file".
    writer.out.fd = -1;
    writer.out.temp_slot = -1;
    if (!output_init(writer.out, sink, sink_context)) return false;
    // VCDIFF gathers a whole window before writing it, hence 8 MiB for literals and 1 MiB each for
    // instructions and addresses. `kind` is set by now, so after a partial failure patch_release
    // still reaches the buffers that were obtained.
    if (kind == PatchKind::Vcdiff) {
        writer.literal = page_buffer_alloc(kVcdiffWindowSize, false);
        writer.inst = page_buffer_alloc(kVcdiffSectionSize, false);
        writer.addr = page_buffer_alloc(kVcdiffSectionSize, false);
        return writer.literal != nullptr && writer.inst != nullptr && writer.addr != nullptr;
    }
    writer.literal = page_buffer_alloc(kPatchLiteralSize, false);
    if (kind == PatchKind::Ppf) {
        writer.held = page_buffer_alloc(kPpfHeldSize, false);
        if (writer.held == nullptr) return false;
    }
    return writer.literal != nullptr;
}

void patch_release(PatchWriter& writer) {
    // A writer never set up holds nothing, not even a closed descriptor.
    if (writer.kind == PatchKind::None) return;
    // Has to come before output_release, while the output can still be given up; it does nothing
    // if the patch was finished.
    patch_abandon(writer);
    output_release(writer.out);
    page_buffer_free(writer.literal);
    page_buffer_free(writer.inst);
    page_buffer_free(writer.addr);
    page_buffer_free(writer.held);
    writer.literal = writer.inst = writer.addr = writer.held = nullptr;
    // With the kind cleared, a second release returns at once.
    writer.kind = PatchKind::None;
}

PatchStatus patch_open(PatchWriter& writer, const char* path, std::uint64_t source_size,
                       bool may_grow) {
    if (writer.literal == nullptr) return PatchStatus::NoMemory;
    if (writer.out.sink == nullptr) {
        switch (output_create(writer.out, nullptr, path)) {
        case OutputOpen::Ok:
            break;
        case OutputOpen::CannotCreate:
            return PatchStatus::CannotCreate;
        case OutputOpen::NoMemory:
            return PatchStatus::NoMemory;
        }
    }
    // Everything that belongs to one patch is reset from here on while the buffers stay, so one
    // initialised writer can make several patches in turn.
    writer.open = true;
    writer.failed = false;
    writer.source_size = source_size;
    writer.may_grow = may_grow;
    writer.source_relative = 0;
    writer.body_length = 0;
    writer.source_at = writer.target_at = 0;
    writer.source_crc = writer.target_crc = writer.patch_crc = 0;
    writer.copy_length = 0;
    writer.literal_length = 0;
    writer.window_length = 0;
    writer.window_source = false;
    writer.inst_used = writer.addr_used = 0;
    writer.header_written = false;
    writer.block_have = 0;
    writer.held_used = 0;
    // Runs after the resets because bps_begin builds its header from `source_size` and `may_grow`.
    // A failed write is not reported here; patch_finish looks at the failure flags.
    switch (writer.kind) {
    case PatchKind::Vcdiff:
        vcdiff_begin(writer);
        break;
    case PatchKind::Bps:
        bps_begin(writer);
        break;
    case PatchKind::Ppf:
        ppf_begin(writer);
        break;
    case PatchKind::None:
        break;
    }
    return PatchStatus::Ok;
}

void patch_same(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    if (length == 0) return;
    // Saved first, as source() moves `source_at` past this stretch.
    const std::uint64_t at = writer.source_at;
    source(writer, bytes, length);
    copy(writer, at, bytes, length);
}

PatchStatus patch_replace(PatchWriter& writer, const std::uint8_t* old, std::size_t old_length,
                          const std::uint8_t* now, std::size_t new_length) {
    // PPF's records only overwrite; BPS gives the target's size in its header, which has room
    // for a larger one only when asked for.
    if (new_length > old_length &&
        (writer.kind == PatchKind::Ppf || (writer.kind == PatchKind::Bps && !writer.may_grow)))
        return PatchStatus::Longer;
    // Source offset of `old[0]`, taken before source() moves on; index i in `old` is source offset
    // `base + i`.
    const std::uint64_t base = writer.source_at;
    source(writer, old, old_length);
    // Bytes are compared at equal indexes only, so data that has merely shifted within the stretch
    // is not found and travels as literal.
    const std::size_t common = old_length < new_length ? old_length : new_length;
    const std::size_t min_copy = writer.kind == PatchKind::Vcdiff ? kVcdiffMinCopy
                                 : writer.kind == PatchKind::Bps  ? kBpsMinCopy
                                                                  : kPpfMinCopy;
    // For BPS, with a minimum of 4, take 12 common bytes differing at 0 and 3. The first pass
    // finds only bytes 1 and 2 equal and sends 0 to 2 as literal; the second sends byte 3 as
    // literal and copies 8 bytes from `base + 4`. bps_literal gathers both literals into one
    // action. Each pass consumes at least one byte, so the loop ends.
    std::size_t at = 0;
    while (at < common) {
        // The differing bytes from `at` on, then the equal stretch after them.
        std::size_t differ_end = at;
        while (differ_end < common && now[differ_end] != old[differ_end])
            ++differ_end;
        std::size_t equal_end = differ_end;
        while (equal_end < common && now[equal_end] == old[equal_end])
            ++equal_end;
        // A short equal run that reaches the end of the common part is still copied, since a kept
        // stretch may follow and continue it: bps_copy then extends the pending copy instead of
        // starting another.
        if (equal_end - differ_end < min_copy && equal_end < common) {
            // Too short to be worth a copy: the differing bytes and it go as one literal.
            literal(writer, now + at, equal_end - at);
        } else {
            if (differ_end > at) literal(writer, now + at, differ_end - at);
            if (equal_end > differ_end)
                copy(writer, base + differ_end, now + differ_end, equal_end - differ_end);
        }
        at = equal_end;
    }
    // Bytes beyond the old length have no counterpart and are all literal. When the new stretch is
    // shorter, nothing is emitted for the leftover source bytes; `source_at` simply runs ahead of
    // `target_at`, and later BPS copies become SourceCopy.
    if (new_length > common) literal(writer, now + common, new_length - common);
    return PatchStatus::Ok;
}

PatchStatus patch_finish(PatchWriter& writer) {
    // Also the answer to a second finish, or to one after patch_abandon.
    if (!writer.open) return PatchStatus::WriteFailed;
    switch (writer.kind) {
    case PatchKind::Vcdiff:
        vcdiff_end(writer);
        break;
    case PatchKind::Bps:
        bps_end(writer);
        break;
    case PatchKind::Ppf:
        ppf_end(writer);
        break;
    case PatchKind::None:
        break;
    }
    // Cleared before the outcome is known, so a later patch_abandon or patch_release does not
    // abandon the output again.
    writer.open = false;
    // `failed` is set by the format's writer, for instance when bps_end cannot fit a grown size
    // into its header; `out.failed` belongs to the output itself. Either one discards the patch.
    if (writer.failed || writer.out.failed) {
        output_abandon(writer.out);
        return PatchStatus::WriteFailed;
    }
    // A sink has no file to put in place, so it is only closed.
    if (writer.out.sink != nullptr)
        return output_close(writer.out) ? PatchStatus::Ok : PatchStatus::WriteFailed;
    return output_finish(writer.out) ? PatchStatus::Ok : PatchStatus::WriteFailed;
}

void patch_abandon(PatchWriter& writer) {
    if (writer.open) output_abandon(writer.out);
    writer.open = false;
}

} // namespace zidura
