#include "run/listing.h"

#include <cstdio>

#include "pictures/picture_write.h"

namespace zidura {

// `length` and `block` tell apart the ways a length is refused.
const char* listing_fate(const ConverterState& state, const WalkEntry& met, ListTotals& totals,
                         char (&name)[kOutputNameSize], char (&reason)[kFateSize]) {
    const std::uint32_t entry = met.number;
    const EntryOutcome outcome = met.outcome;
    const std::uint32_t length = met.length;
    const std::size_t block = met.block;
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
    return fate;
}

std::uint64_t listing_free_bytes(const WalkEntry& met) {
    // The room a new picture has in place: what the entry's sectors hold beyond its payload.
    const std::uint64_t used = static_cast<std::uint64_t>(met.length) + kEntryHeaderSize;
    const std::uint64_t room = met.sectors * kSectorSize;
    return room > used ? room - used : 0;
}

namespace {

// One line of a listing: entry number, byte offset, kind, width x height, and the file the entry
// gives or why it gives none.
void list_entry(ConverterState& state, ListTotals& totals, const WalkEntry& met) {
    char size[32] = "-";
    // A refused length or a lost payload leaves no width and height read for this entry.
    if (met.outcome != EntryOutcome::BadLength && met.outcome != EntryOutcome::Lost)
        std::snprintf(size, sizeof size, "%dx%d", static_cast<int>(state.width),
                      static_cast<int>(state.height));
    char name[kOutputNameSize];
    char reason[kFateSize];
    const char* fate = listing_fate(state, met, totals, name, reason);
    console_message(state.console, "%03X  0x%08llX  %-8s  %11s  %s, %llu bytes free\n",
                    static_cast<unsigned>(met.number), static_cast<unsigned long long>(met.offset),
                    met.kind == EntryKind::Direct ? "direct" : "prefixed", size, fate,
                    static_cast<unsigned long long>(listing_free_bytes(met)));
}

bool take_entry(ConverterState& state, void* context, const WalkEntry& met) {
    // A lost entry is told in its own line, not before it.
    list_entry(state, *static_cast<ListTotals*>(context), met);
    return true;
}

// A listing holds no file back: its lines come out in the walk's order as they are.
bool nothing_in_hand(ConverterState&, void*) {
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
    return WalkConsumer{&totals, take_entry, nothing_in_hand, finish};
}

} // namespace zidura
