#include "run/walk.h"

#include <cstdio>
#include <cstring>

#include "run/put_back.h"
#include "run/picture_output.h"
#include "pictures/picture_write.h"

namespace zidura {
namespace {

constexpr std::uint8_t kDirectCheck = 0xF7; // byte 32 XOR byte 33 of a direct entry
constexpr std::uint8_t kPrefixByte0 = 'C';
constexpr std::uint8_t kPrefixByte1 = 's';
constexpr std::uint8_t kWidthHighLimit = 3; // width high byte 0 to 2: widths below 768

// The block's smallest sensible end: its 8-byte header must come from this entry's own bytes.
std::size_t block_offset_of(EntryKind kind) {
    return kind == EntryKind::Direct ? kDirectBlockOffset : kPrefixedBlockOffset;
}

// A run is moved in 16-byte pieces, each a plain load and store, which for the short runs most
// pictures are made of costs far less than a call of memmove; long runs still go to memmove.
// The last piece may write up to 14 bytes past the run: those bytes are saved before and put
// back after, so the pixels after the run keep what an earlier picture left there.
constexpr std::size_t kPiece = 16;       // bytes
constexpr std::uint32_t kPieceSlack = 8; // pixels the last piece may reach past a run
constexpr std::size_t kPieceRun = 64;    // bytes: longer runs go to memmove

// Moves `bytes` from `from` to `to` in pieces, each read before it is written. Exact when every
// piece reads only bytes that earlier pieces, or nothing, have written: a source at least one
// piece behind the target, or one that does not overlap it at all.
void move_pieces(std::uint8_t* to, const std::uint8_t* from, std::size_t bytes) {
    std::uint8_t* end = to + bytes;
    std::uint8_t after[kPiece];
    std::memcpy(after, end, kPiece);
    for (std::size_t i = 0; i < bytes; i += kPiece) {
        std::uint8_t piece[kPiece];
        std::memcpy(piece, from + i, kPiece);
        std::memcpy(to + i, piece, kPiece);
    }
    std::memcpy(end, after, kPiece);
}

// Writes the pixel `high`, `low` over `bytes` from `to`, in pieces.
void fill_pieces(std::uint8_t* to, std::uint8_t high, std::uint8_t low, std::size_t bytes) {
    std::uint8_t* end = to + bytes;
    std::uint8_t after[kPiece];
    std::memcpy(after, end, kPiece);
    std::uint8_t piece[kPiece];
    for (std::size_t i = 0; i < kPiece; i += 2) {
        piece[i] = high;
        piece[i + 1] = low;
    }
    for (std::size_t i = 0; i < bytes; i += kPiece)
        std::memcpy(to + i, piece, kPiece);
    std::memcpy(end, after, kPiece);
}

// Copies `count` pixels from pixel `source` to pixel `target` with the effect of copying them
// one at a time in increasing order, so that a source just behind the target repeats the pixels
// being written.
void copy_pixels(std::uint8_t* image, std::uint32_t target, std::uint32_t source,
                 std::uint32_t count) {
    if (source == target) return;
    std::uint8_t* to = image + 2 * static_cast<std::size_t>(target);
    const std::uint8_t* from = image + 2 * static_cast<std::size_t>(source);
    const std::size_t bytes = 2 * static_cast<std::size_t>(count);
    if (source > target) {
        // A source ahead of the target: every source pixel is read before it is overwritten,
        // exactly as a forward copy would.
        std::memmove(to, from, bytes);
        return;
    }
    const std::uint32_t distance = target - source;
    // The pieces' reach past the run must stay inside the buffer.
    const bool room = target + count + kPieceSlack <= kMaxPixels;
    if (room && bytes <= kPieceRun && (distance >= count || 2 * distance >= kPiece)) {
        move_pieces(to, from, bytes);
        return;
    }
    if (distance >= count) {
        std::memmove(to, from, bytes); // no overlap
        return;
    }
    if (distance == 1) {
        // The commonest overlapping run: the last pixel repeated.
        if (room) {
            fill_pieces(to, from[0], from[1], bytes);
            return;
        }
        for (std::size_t i = 0; i < bytes; i += 2) {
            to[i] = from[0];
            to[i + 1] = from[1];
        }
        return;
    }
    // The source is behind the target and overlaps it: the (target - source) pixels before the
    // target repeat. Each copy doubles the stretch of repeated pattern behind the next one, so
    // no copy overlaps its own source and a run takes a handful of copies.
    std::uint8_t* end = to + bytes;
    while (to < end) {
        std::size_t stretch = static_cast<std::size_t>(to - from);
        std::size_t n = stretch < static_cast<std::size_t>(end - to) ? stretch : end - to;
        std::memcpy(to, from, n);
        to += n;
    }
}

// Unreadable sectors in the walk's path, one after another with no good read between them,
// after which the disc counts as gone: a scratch is never this long, an empty drive always is.
constexpr std::uint64_t kGoneAfterSectors = 1024;

// What the walk met of a damaged disc. Each of its lines comes out only once the files in hand
// are in place (outputs_settle), for a failed one ends the run before it.
struct Damage {
    std::uint64_t unreadable;  // sectors the walk needed and could not read
    std::uint32_t lost;        // entries whose payload could not all be read
    std::uint64_t run_first;   // first byte of the open run of unreadable sectors
    std::uint64_t run_sectors; // sectors in it; 0 when none is open
    std::uint64_t consecutive; // unreadable sectors since the last good read
};

// The sectors that the last read found mended, in the order read.
bool tell_corrected(ConverterState& state) {
    ArchiveReader& archive = state.archive;
    if (archive.corrected_count == 0) return true;
    if (!outputs_settle(state)) return false;
    for (std::size_t i = 0; i < archive.corrected_count; ++i)
        console_message(state.console, "sector corrected![0x%08llX]\n",
                        static_cast<unsigned long long>(archive.corrected[i]));
    archive.corrected_count = 0;
    return true;
}

// Tells the run of unreadable sectors that has just ended, if one has.
bool end_unreadable_run(ConverterState& state, Damage& damage) {
    if (damage.run_sectors == 0) return true;
    if (!outputs_settle(state)) return false;
    const std::uint64_t last = damage.run_first + damage.run_sectors * kSectorSize - 1;
    console_message(state.console, "unreadable sectors![0x%08llX-0x%08llX]\n",
                    static_cast<unsigned long long>(damage.run_first),
                    static_cast<unsigned long long>(last));
    damage.run_sectors = 0;
    return true;
}

// The disc or its drive is gone: nothing after this can be read.
bool disc_gone(ConverterState& state) {
    if (!outputs_settle(state)) return false;
    console_message(state.console, "file read error![%s]\n", state.archive_path);
    return false;
}

// Tells that entry `entry` at `offset` gives no file: its payload could not all be read.
bool report_lost(ConverterState& state, std::uint32_t entry, std::uint64_t offset) {
    if (!outputs_settle(state)) return false;
    char prefix[6];
    char name[kOutputNameSize];
    output_prefix(prefix, state.disc_number);
    output_name(name, prefix, entry, format_extension(state.format));
    console_message(state.console, "picture lost![%s, entry %03X at 0x%08llX]\n", name,
                    static_cast<unsigned>(entry), static_cast<unsigned long long>(offset));
    return true;
}

// Counts one more unreadable sector in the walk's path; false once there have been too many in
// a row for a disc that is still there.
bool count_unreadable(Damage& damage) {
    ++damage.unreadable;
    return ++damage.consecutive < kGoneAfterSectors;
}

// What a listing counts over the whole walk.
struct ListTotals {
    std::uint32_t pictures;
    std::uint32_t too_small;
    std::uint32_t refused;
};

// One line of a listing: entry number, byte offset, kind, width x height, and the file the entry
// gives or why it gives none. `length` and `block` tell apart the ways a length is refused.
void list_entry(ConverterState& state, ListTotals& totals, std::uint32_t entry,
                std::uint64_t offset, EntryKind kind, EntryOutcome outcome, std::uint32_t length,
                std::size_t block, std::uint64_t sectors) {
    char size[32] = "-";
    // A refused length or a lost payload leaves no width and height read for this entry.
    if (outcome != EntryOutcome::BadLength && outcome != EntryOutcome::Lost)
        std::snprintf(size, sizeof size, "%dx%d", static_cast<int>(state.width),
                      static_cast<int>(state.height));

    char name[kOutputNameSize];
    char reason[80];
    const char* fate = reason;
    switch (outcome) {
    case EntryOutcome::Written:
    case EntryOutcome::WriteFailed: {
        char prefix[6];
        output_prefix(prefix, state.disc_number);
        output_name(name, prefix, entry, format_extension(state.format));
        fate = name;
        ++totals.pictures;
        break;
    }
    case EntryOutcome::TooSmall:
        std::snprintf(reason, sizeof reason, "no file: under %u pixels",
                      static_cast<unsigned>(kMinWrittenPixels));
        ++totals.too_small;
        break;
    case EntryOutcome::BadLength:
        if (length + kEntryHeaderSize > kRecordBufferSize)
            std::snprintf(reason, sizeof reason, "refused: payload of %lu bytes too long",
                          static_cast<unsigned long>(length));
        else if (length + kEntryHeaderSize < block + kImageBlockHeader)
            std::snprintf(reason, sizeof reason, "refused: payload of %lu bytes too short",
                          static_cast<unsigned long>(length));
        else
            std::snprintf(reason, sizeof reason, "refused: the archive ends inside it");
        ++totals.refused;
        break;
    case EntryOutcome::BadSize:
        std::snprintf(reason, sizeof reason, "refused: no such picture size");
        ++totals.refused;
        break;
    case EntryOutcome::BadCopy:
        std::snprintf(reason, sizeof reason, "refused: a copy from outside the picture");
        ++totals.refused;
        break;
    case EntryOutcome::Lost:
        fate = "lost: unreadable sectors";
        break;
    }
    // The room a new picture has in place: what the entry's sectors hold beyond its payload.
    const std::uint64_t used = static_cast<std::uint64_t>(length) + kEntryHeaderSize;
    const std::uint64_t room = sectors * kSectorSize;
    console_message(state.console, "%03X  0x%08llX  %-8s  %11s  %s, %llu bytes free\n",
                    static_cast<unsigned>(entry), static_cast<unsigned long long>(offset),
                    kind == EntryKind::Direct ? "direct" : "prefixed", size, fate,
                    static_cast<unsigned long long>(room > used ? room - used : 0));
}

} // namespace

bool is_candidate(const std::uint8_t* probe) {
    if ((probe[0] | probe[1] | probe[2] | probe[4] | probe[8]) != 0) return false;
    std::uint8_t any = 0;
    for (std::size_t i = 20; i < kEntryHeaderSize; ++i)
        any |= probe[i];
    return any == 0;
}

EntryKind entry_kind(const std::uint8_t* probe) {
    std::uint8_t b32 = probe[32], b33 = probe[33], b34 = probe[34];
    if ((b32 ^ b33) == kDirectCheck && (b32 ^ b34 ^ kBlockMagic) < kWidthHighLimit)
        return EntryKind::Direct;
    if (b32 == kPrefixByte0 && b33 == kPrefixByte1) return EntryKind::Prefixed;
    return EntryKind::None;
}

bool expand_tokens(const std::uint8_t* record, std::size_t start, std::size_t end,
                   std::uint8_t* image, std::int32_t width, std::uint32_t pixels,
                   std::uint32_t& position) {
    std::uint32_t out = 0;
    bool ok = true;
    for (std::size_t at = start; at < end && out < pixels; at += 2) {
        // An odd stream ending at the buffer's very end has no second byte: it is ignored.
        if (at + 1 >= kRecordBufferSize) break;
        std::uint8_t b0 = record[at];
        std::uint8_t b1 = record[at + 1];
        if (b0 & 0x80) {
            image[2 * static_cast<std::size_t>(out)] = b0 & 0x7F;
            image[2 * static_cast<std::size_t>(out) + 1] = b1;
            ++out;
            continue;
        }
        if (b0 == 0) continue;
        std::int64_t source = static_cast<std::int64_t>(out) + copy_distance(b1, width);
        // Writing stops at the end of the picture; the position still counts the whole run.
        std::uint32_t count = b0 < pixels - out ? b0 : pixels - out;
        if (source < 0 || source + count > static_cast<std::int64_t>(kMaxPixels)) {
            ok = false;
            break;
        }
        copy_pixels(image, out, static_cast<std::uint32_t>(source), count);
        out += b0;
    }
    position = out;
    return ok;
}

EntryOutcome decode_image_block(ConverterState& state, std::uint32_t entry, std::size_t end,
                                std::size_t block_offset, std::uint8_t key) {
    std::uint8_t* record = state.record;
    for (std::size_t i = block_offset; i < end; ++i)
        record[i] ^= key;

    state.width = static_cast<std::int16_t>(read_be16(record, block_offset + 2));
    state.height = static_cast<std::int16_t>(read_be16(record, block_offset + 4));
    if (state.width <= 0 || state.height <= 0 ||
        static_cast<std::int64_t>(state.width) * state.height >
            static_cast<std::int64_t>(kMaxPixels))
        return EntryOutcome::BadSize;

    std::uint32_t pixels = static_cast<std::uint32_t>(state.width * state.height);
    std::uint32_t position = 0;
    if (!expand_tokens(record, block_offset + kImageBlockHeader, end, state.image, state.width,
                       pixels, position))
        return EntryOutcome::BadCopy;
    if (position < kMinWrittenPixels) return EntryOutcome::TooSmall;
    if (state.list_only || state.replace != nullptr) return EntryOutcome::Written;

    return output_picture(state, entry) ? EntryOutcome::Written : EntryOutcome::WriteFailed;
}

bool scan_archive(ConverterState& state) {
    ArchiveReader& archive = state.archive;
    std::uint8_t* record = state.record;
    const std::uint64_t unit = archive.size / 100;
    std::uint32_t entry = 0;
    ListTotals totals{};
    Damage damage{};

    for (std::uint64_t offset = kWalkStart;;) {
        std::size_t got = archive_read(archive, offset, record, kProbeSize);
        if (!tell_corrected(state)) return false;
        if (got < kProbeSize) {
            if (archive.failure == ReadFailure::None) break;
            if (archive.failure == ReadFailure::Gone) return disc_gone(state);
            // No entry can be told in a sector that cannot be read: on to the next one.
            if (damage.run_sectors++ == 0) damage.run_first = offset;
            if (!count_unreadable(damage)) return disc_gone(state);
            offset += kSectorSize;
            continue;
        }
        damage.consecutive = 0;
        if (!end_unreadable_run(state, damage)) return false;

        std::uint64_t step = kSectorSize;
        if (is_candidate(record)) {
            // Pending lines go out only once every file in hand is in place: a failed one takes
            // back the lines after it.
            if (console_flush_due(state.console)) {
                if (!outputs_settle(state)) return false;
                console_flush(state.console);
            }
            // Archives below 100 bytes have no candidates; the guard only keeps the division safe.
            console_progress(state.console, unit != 0 ? offset / unit : 0, entry);
            EntryKind kind = entry_kind(record);
            if (kind != EntryKind::None) {
                // An entry claiming zero sectors still moves the walk on.
                std::uint64_t sectors = record[3] != 0 ? record[3] : 1;
                step = sectors * kSectorSize;
                std::size_t block = block_offset_of(kind);
                std::uint32_t length = read_be24(record, 5);
                EntryOutcome outcome = EntryOutcome::BadLength;
                std::size_t end = 0;
                std::uint8_t key = 0;
                // Refused without reading: a length that overflows the record buffer, or one too
                // short for the image block's own header.
                if (length + kEntryHeaderSize <= kRecordBufferSize &&
                    length + kEntryHeaderSize >= block + kImageBlockHeader) {
                    const std::size_t wanted = length + kEntryHeaderSize - kProbeSize;
                    got = archive_read(archive, offset + kProbeSize, record + kProbeSize, wanted);
                    if (!tell_corrected(state)) return false;
                    if (got < wanted && archive.failure == ReadFailure::Gone)
                        return disc_gone(state);
                    if (got < wanted && archive.failure == ReadFailure::Unreadable) {
                        // Nothing of it is decoded: the image buffer keeps the previous picture.
                        outcome = EntryOutcome::Lost;
                        ++damage.lost;
                        if (!count_unreadable(damage)) return disc_gone(state);
                        // A listing tells it in the entry's own line.
                        if (!state.list_only && !report_lost(state, entry, offset)) return false;
                    } else {
                        damage.consecutive = 0;
                        // A truncated archive decodes only the bytes this entry really has.
                        end = kProbeSize + got;
                        if (end >= block + kImageBlockHeader) {
                            key = record[block] ^ kBlockMagic;
                            outcome = decode_image_block(state, entry, end, block, key);
                            if (outcome == EntryOutcome::WriteFailed) return false;
                        }
                    }
                }
                if (state.list_only)
                    list_entry(state, totals, entry, offset, kind, outcome, length, block, sectors);
                if (state.replace != nullptr &&
                    !replace_entry(state, entry, offset, kind, outcome, block, end, key))
                    return false;
                ++entry;
            }
        }
        offset += step;
    }
    // The files of the pictures before the end come first.
    if (!outputs_settle(state)) return false;
    if (!end_unreadable_run(state, damage)) return false;
    if (state.list_only)
        console_message(state.console, "%lu entries: %lu pictures, %lu too small, %lu refused\n",
                        static_cast<unsigned long>(entry),
                        static_cast<unsigned long>(totals.pictures),
                        static_cast<unsigned long>(totals.too_small),
                        static_cast<unsigned long>(totals.refused));
    if (damage.unreadable != 0) {
        console_message(state.console,
                        "damaged disc![%s] unreadable sectors: %llu, pictures lost: %lu\n",
                        state.archive_path, static_cast<unsigned long long>(damage.unreadable),
                        static_cast<unsigned long>(damage.lost));
        return false;
    }
    return true;
}

} // namespace zidura
