#include "run/walk.h"

#include <cstring>

#include "pictures/picture_write.h"

namespace zidura {
namespace {

// Unreadable sectors in the walk's path, one after another with no good read between them,
// after which the disc counts as gone: a scratch is never this long, an empty drive always is.
constexpr std::uint64_t kGoneAfterSectors = 1024;

// What the walk met of a damaged disc. Each of its lines comes out only once the files in hand
// are in place (outputs_drain), for a failed one ends the run before it.
struct Damage {
    std::uint64_t unreadable;  // sectors the walk needed and could not read
    std::uint32_t lost;        // entries whose payload could not all be read
    std::uint64_t run_first;   // first byte of the open run of unreadable sectors
    std::uint64_t run_sectors; // sectors in it; 0 when none is open
    std::uint64_t consecutive; // unreadable sectors since the last good read
    // An entry whose payload runs past the end of the archive: a copy that stopped early.
    // Only the last entry can, since the walk ends there; `cut_missing` is 0 when none did.
    std::uint32_t cut_entry;
    std::uint64_t cut_offset;
    std::uint64_t cut_missing; // bytes of its payload past the end
};

// A line the walk tells as it goes: to the consumer that takes them, or else to the console.
void tell_line(ConverterState& state, const WalkConsumer& consumer, const Report& report) {
    if (consumer.tell != nullptr)
        consumer.tell(state, consumer.context, report);
    else
        say(state, report);
}

// The sectors that the last read found mended, in the order read.
bool tell_corrected(ConverterState& state, const WalkConsumer& consumer) {
    ArchiveReader& archive = state.archive;
    if (archive.corrected_count == 0) return true;
    if (!consumer.drain(state, consumer.context)) return false;
    for (std::size_t i = 0; i < archive.corrected_count; ++i)
        tell_line(state, consumer, {.said = Said::SectorCorrected, .offset = archive.corrected[i]});
    archive.corrected_count = 0;
    return true;
}

// Tells the run of unreadable sectors that has just ended, if one has.
bool end_unreadable_run(ConverterState& state, const WalkConsumer& consumer, Damage& damage) {
    if (damage.run_sectors == 0) return true;
    if (!consumer.drain(state, consumer.context)) return false;
    const std::uint64_t last = damage.run_first + damage.run_sectors * kSectorSize - 1;
    tell_line(state, consumer,
              {.said = Said::UnreadableSectors, .offset = damage.run_first, .last = last});
    damage.run_sectors = 0;
    return true;
}

// The disc or its drive is gone: nothing after this can be read.
bool disc_gone(ConverterState& state, const WalkConsumer& consumer) {
    if (!consumer.drain(state, consumer.context)) return false;
    say(state, {.said = Said::FileReadError, .path = state.archive_path});
    return false;
}

// Counts one more unreadable sector in the walk's path; false once there have been too many in
// a row for a disc that is still there.
bool count_unreadable(Damage& damage) {
    ++damage.unreadable;
    return ++damage.consecutive < kGoneAfterSectors;
}

} // namespace

void report_lost(ConverterState& state, std::uint32_t entry, std::uint64_t offset) {
    char name[kOutputNameSize];
    entry_file_name(name, state.disc_number, entry, format_extension(state.format));
    say(state, {.said = Said::PictureLost, .name = name, .entry = entry, .offset = offset});
}

EntryOutcome decode_image_block(ConverterState& state, std::size_t end, std::size_t block_offset,
                                std::uint8_t key) {
    std::uint8_t* record = state.record;
    for (std::size_t i = block_offset; i < end; ++i)
        record[i] ^= key;

    state.width = static_cast<std::int16_t>(read_be16(record + block_offset + 2));
    state.height = static_cast<std::int16_t>(read_be16(record + block_offset + 4));
    if (state.width <= 0 || state.height <= 0 ||
        static_cast<std::int64_t>(state.width) * state.height >
            static_cast<std::int64_t>(kMaxPixels))
        return EntryOutcome::BadSize;

    std::uint32_t pixels = static_cast<std::uint32_t>(state.width * state.height);
    std::uint32_t position = 0;
    if (!expand_tokens(record, block_offset + kImageBlockHeader, end, state.image, state.width,
                       pixels, position))
        return EntryOutcome::BadCopy;
    return position < kMinWrittenPixels ? EntryOutcome::TooSmall : EntryOutcome::Written;
}

bool scan_archive(ConverterState& state, const WalkConsumer& consumer) {
    ArchiveReader& archive = state.archive;
    std::uint8_t* record = state.record;
    const std::uint64_t unit = archive.size / 100;
    std::uint32_t entry = 0;
    Damage damage{};

    for (std::uint64_t offset = kWalkStart;;) {
        std::size_t got = archive_read(archive, offset, record, kProbeSize);
        if (!tell_corrected(state, consumer)) return false;
        if (got < kProbeSize) {
            if (archive.failure == ReadFailure::None) break;
            if (archive.failure == ReadFailure::Gone) return disc_gone(state, consumer);
            // No entry can be told in a sector that cannot be read: on to the next one.
            if (damage.run_sectors++ == 0) damage.run_first = offset;
            if (!count_unreadable(damage)) return disc_gone(state, consumer);
            offset += kSectorSize;
            continue;
        }
        damage.consecutive = 0;
        if (!end_unreadable_run(state, consumer, damage)) return false;

        std::uint64_t step = kSectorSize;
        if (is_candidate(record)) {
            // Pending lines go out only once every file in hand is in place: a failed one takes
            // back the lines after it.
            if (console_flush_due(state.console)) {
                if (!consumer.drain(state, consumer.context)) return false;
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
                std::uint32_t length = read_be24(record + 5);
                EntryOutcome outcome = EntryOutcome::BadLength;
                std::size_t end = 0;
                std::uint8_t key = 0;
                // Refused without reading: a length that overflows the record buffer, or one too
                // short for the image block's own header.
                if (length + kEntryHeaderSize <= kRecordBufferSize &&
                    length + kEntryHeaderSize >= block + kImageBlockHeader) {
                    const std::size_t wanted = length + kEntryHeaderSize - kProbeSize;
                    got = archive_read(archive, offset + kProbeSize, record + kProbeSize, wanted);
                    if (!tell_corrected(state, consumer)) return false;
                    if (got < wanted && archive.failure == ReadFailure::Gone)
                        return disc_gone(state, consumer);
                    if (got < wanted && archive.failure == ReadFailure::Unreadable) {
                        // Nothing of it is decoded: the image buffer keeps the previous picture.
                        outcome = EntryOutcome::Lost;
                        ++damage.lost;
                        if (!count_unreadable(damage)) return disc_gone(state, consumer);
                    } else {
                        damage.consecutive = 0;
                        if (got < wanted) {
                            damage.cut_entry = entry;
                            damage.cut_offset = offset;
                            damage.cut_missing = wanted - got;
                        }
                        // A truncated archive decodes only the bytes this entry really has.
                        end = kProbeSize + got;
                        if (end >= block + kImageBlockHeader) {
                            key = record[block] ^ kBlockMagic;
                            outcome = decode_image_block(state, end, block, key);
                        }
                    }
                }
                const WalkEntry met{entry, offset, kind, outcome, length, block, end, key, sectors};
                if (!consumer.take(state, consumer.context, met)) return false;
                ++entry;
            }
        }
        offset += step;
    }
    // The files of the pictures before the end come first.
    if (!consumer.drain(state, consumer.context)) return false;
    if (!end_unreadable_run(state, consumer, damage)) return false;
    // The closing lines. A consumer that takes the walk's lines has them before it finishes, so
    // that they land inside what it writes; otherwise they follow its last line.
    static constexpr int kClosingLines = 2;
    Report closing[kClosingLines]{};
    int lines = 0;
    if (damage.unreadable != 0)
        closing[lines++] = {.said = Said::DamagedDisc,
                            .path = state.archive_path,
                            .count = damage.unreadable,
                            .other_count = damage.lost};
    // The cut picture came out from the bytes there were; the run is no more a success than a
    // damaged disc's, since what is missing may be any number of further pictures.
    char name[kOutputNameSize];
    if (damage.cut_missing != 0) {
        entry_file_name(name, state.disc_number, damage.cut_entry, format_extension(state.format));
        closing[lines++] = {.said = Said::ArchiveCut,
                            .path = state.archive_path,
                            .name = name,
                            .entry = damage.cut_entry,
                            .offset = damage.cut_offset,
                            .count = damage.cut_missing};
    }
    if (consumer.tell != nullptr)
        for (int i = 0; i < lines; ++i)
            consumer.tell(state, consumer.context, closing[i]);
    if (consumer.finish != nullptr) consumer.finish(state, consumer.context, entry);
    if (consumer.tell == nullptr)
        for (int i = 0; i < lines; ++i)
            say(state, closing[i]);
    return damage.unreadable == 0 && damage.cut_missing == 0;
}

} // namespace zidura
