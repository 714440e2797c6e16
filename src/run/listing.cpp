#include "run/listing.h"

#include <cstdio>

#include "pictures/picture_write.h"

namespace zidura {
namespace {

// One line of a listing: entry number, byte offset, kind, width x height, and the file the entry
// gives or why it gives none. `length` and `block` tell apart the ways a length is refused.
void list_entry(ConverterState& state, ListTotals& totals, const WalkEntry& met) {
    const std::uint32_t entry = met.number;
    const std::uint64_t offset = met.offset;
    const EntryKind kind = met.kind;
    const EntryOutcome outcome = met.outcome;
    const std::uint32_t length = met.length;
    const std::size_t block = met.block;
    const std::uint64_t sectors = met.sectors;
    char size[32] = "-";
    // A refused length or a lost payload leaves no width and height read for this entry.
    if (outcome != EntryOutcome::BadLength && outcome != EntryOutcome::Lost)
        std::snprintf(size, sizeof size, "%dx%d", static_cast<int>(state.width),
                      static_cast<int>(state.height));

    char name[kOutputNameSize];
    char reason[80];
    const char* fate = reason;
    switch (outcome) {
    case EntryOutcome::Written: {
        entry_file_name(name, state.disc_number, entry, format_extension(state.format));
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

bool take_entry(ConverterState& state, void* context, const WalkEntry& met) {
    // A lost entry is told in its own line, not before it.
    list_entry(state, *static_cast<ListTotals*>(context), met);
    return true;
}

// A listing holds no file back: its lines come out in the walk's order as they are.
bool settle(ConverterState&, void*) {
    return true;
}

void finish(ConverterState& state, void* context, std::uint32_t entries) {
    const ListTotals& totals = *static_cast<ListTotals*>(context);
    console_message(
        state.console, "%lu entries: %lu pictures, %lu too small, %lu refused\n",
        static_cast<unsigned long>(entries), static_cast<unsigned long>(totals.pictures),
        static_cast<unsigned long>(totals.too_small), static_cast<unsigned long>(totals.refused));
}

} // namespace

WalkConsumer listing_consumer(ListTotals& totals) {
    totals = ListTotals{};
    return WalkConsumer{&totals, take_entry, settle, finish};
}

} // namespace zidura
