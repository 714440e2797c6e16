// A patch instead of a new file: the bytes a put-back run would write (the new archive, or the
// data file of the new image) turned into a delta against the file they replace, in one of
// three formats players' patchers apply:
//   - VCDIFF (vcdiff_write.cpp), as xdelta3 and the browser patchers apply it;
//   - BPS (bps_write.cpp), which carries the CRC-32 of its source, its target and itself;
//   - PPF 3.0 (ppf_write.cpp), the disc patchers' own, which cannot make a file longer.
//
// The writer is a sink fed in one forward pass: every byte of the source and of the target
// passes once, in order, as stretches kept (patch_same) and stretches replaced (patch_replace).
// Kept stretches become copies from the source; a replaced stretch is compared with the source
// bytes it replaces, so that the parts of a rewritten sector that stay (its header, a picture's
// zero tail) are copies as well and only the bytes that differ travel as literal data. Buffers
// are fixed and allocated once; nothing grows with the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/output_file.h"

namespace zidura {

enum class PatchKind : std::uint8_t { None, Vcdiff, Bps, Ppf };

// The patch kind an output name asks for, as output_kind reads its extension: ".xdelta" and
// ".vcdiff", ".bps", ".ppf"; None for any other name, which is then a new image, archive or
// folder.
PatchKind patch_kind_of(const char* name);

enum class PatchStatus : std::uint8_t {
    Ok,
    CannotCreate, // the patch file cannot be made
    NoMemory,
    WriteFailed, // writing the patch file failed
    Longer,      // the target would outgrow its source, which the patch kind cannot describe
};

// A stretch of equal bytes inside replaced ones shorter than this travels as literal data, as
// it costs less than the copy and the literal that resumes after it: in VCDIFF a COPY with its
// address and a new ADD take about 6 bytes, in BPS two action numbers about 3, in PPF a new
// record's head 9.
inline constexpr std::size_t kVcdiffMinCopy = 8;
inline constexpr std::size_t kBpsMinCopy = 4;
inline constexpr std::size_t kPpfMinCopy = 10;

// VCDIFF: target bytes per window. xdelta3 takes windows of up to 16 MiB; each one copies from
// the stretch of the source it replaces, so a window never needs the source beyond its own.
inline constexpr std::size_t kVcdiffWindowSize = 8 * 1024 * 1024;
// Its instructions and addresses, each section's room; a window closes early when one fills.
inline constexpr std::size_t kVcdiffSectionSize = 1024 * 1024;
// BPS and PPF: literal bytes gathered before they are written as one action or a run of records.
inline constexpr std::size_t kPatchLiteralSize = 64 * 1024;
// PPF: the source bytes a patcher checks before it patches a BIN image, and where they lie.
inline constexpr std::size_t kPpfBlockSize = 1024;
inline constexpr std::uint64_t kPpfBlockAt = 0x9320;
// PPF: records made before the header can be written (the check block comes from the source
// stream at 0x9320): at most 255 bytes of data for every 9 of record head, below 0x9720.
inline constexpr std::size_t kPpfHeldSize = 48 * 1024;

// The stream state. `source_at` and `target_at` count the bytes passed; literal bytes wait in
// `literal` (from target offset `literal_target`), a copy in `copy_*`, until the other kind of
// stretch comes or a window or a buffer fills. At most one of the two is pending.
struct PatchWriter {
    PatchKind kind;
    OutputFile out;
    bool open;
    bool failed; // a write failed, or held PPF records found no room

    std::uint64_t source_size;
    std::uint64_t source_at;
    std::uint64_t target_at;
    std::uint32_t source_crc; // BPS
    std::uint32_t target_crc; // BPS
    std::uint32_t patch_crc;  // BPS: of every byte written so far

    std::uint64_t copy_source; // the pending copy's first source byte
    std::uint64_t copy_target; // and the target offset it lands at
    std::uint64_t copy_length; // 0: none pending
    std::uint64_t literal_target;
    std::size_t literal_length;    // 0: none pending
    std::uint64_t source_relative; // BPS: where a SourceCopy's offset is counted from

    // BPS: the header, kept to be written again at the end when the target may have grown,
    // and how many bytes followed it, for the patch's CRC-32 (`patch_crc` is of those alone).
    bool may_grow;
    std::uint8_t header[32];
    std::size_t header_length;
    std::uint64_t body_length;

    // VCDIFF: the window being gathered. Its source segment runs from the first byte any of
    // its copies reads to the last: copies only ever move forward through the source.
    std::uint64_t window_length;
    bool window_source;
    std::uint64_t segment_first;
    std::uint64_t segment_end;
    std::uint32_t window_adler;
    std::size_t data_used; // bytes of the data section behind an ADD
    std::size_t inst_used;
    std::size_t addr_used;

    // PPF: the header waits for the source's check block.
    bool header_written;
    std::size_t block_have;
    std::size_t held_used;

    std::uint8_t*
        literal;        // kVcdiffWindowSize for VCDIFF (its data section), else kPatchLiteralSize
    std::uint8_t* inst; // kVcdiffSectionSize, VCDIFF
    std::uint8_t* addr; // kVcdiffSectionSize, VCDIFF
    std::uint8_t* held; // kPpfHeldSize, PPF
    std::uint8_t block[kPpfBlockSize];
};

// Allocates the buffers `kind` needs. `sink` as for output_init: tests take the patch's bytes
// in memory. False when memory ran out.
bool patch_init(PatchWriter& writer, PatchKind kind, OutputSink sink, void* sink_context);
void patch_release(PatchWriter& writer);

// Starts the patch file `path` (ignored with a sink) for a source of `source_size` bytes.
// `may_grow`: the target may come out longer than the source; BPS then leaves room in its header
// for the target's size, written at the end (which a sink cannot take: a grown target fails).
PatchStatus patch_open(PatchWriter& writer, const char* path, std::uint64_t source_size,
                       bool may_grow = false);

// The next `length` bytes of the source stay as they are: `bytes` are both.
void patch_same(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length);

// The next `old_length` bytes of the source, `old`, become the `new_length` bytes `now`.
// Longer when `now` is longer than `old` and the kind cannot describe a longer file: nothing
// is then written for it and the patch is to be abandoned.
PatchStatus patch_replace(PatchWriter& writer, const std::uint8_t* old, std::size_t old_length,
                          const std::uint8_t* now, std::size_t new_length);

// Writes the rest, closes the patch file and puts it in place.
PatchStatus patch_finish(PatchWriter& writer);

// Gives the patch up: nothing is left at its name. Safe twice.
void patch_abandon(PatchWriter& writer);

// The events each format's writer takes, called by the stream above (patch.cpp).
void vcdiff_begin(PatchWriter& writer);
void vcdiff_copy(PatchWriter& writer, std::uint64_t source, const std::uint8_t* bytes,
                 std::size_t length);
void vcdiff_literal(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length);
void vcdiff_end(PatchWriter& writer);

void bps_begin(PatchWriter& writer);
void bps_source(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length);
void bps_copy(PatchWriter& writer, std::uint64_t source, const std::uint8_t* bytes,
              std::size_t length);
void bps_literal(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length);
void bps_end(PatchWriter& writer);

void ppf_begin(PatchWriter& writer);
void ppf_source(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length);
void ppf_copy(PatchWriter& writer);
void ppf_literal(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length);
void ppf_end(PatchWriter& writer);

} // namespace zidura
