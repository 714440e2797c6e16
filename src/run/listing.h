// Listing the archive: one line per entry (its number, offset, kind, size, and the file it
// gives or why it gives none) and the totals, as the walk's consumer. No file is written. The
// listing is the product of a listing run, as files are of an extraction, not a message about
// it: its lines are written here, through the console, and not handed up to the driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/output_name.h"

#include "run/walk.h"

namespace zidura {

// What a listing counts over the whole walk.
struct ListTotals {
    std::uint32_t pictures;
    std::uint32_t too_small;
    std::uint32_t refused;
};

// The listing's consumer, counting into `totals`.
WalkConsumer listing_consumer(ListTotals& totals);

// What both forms of the listing say of an entry: the file it gives (in `name`) or why it gives
// none (in `reason`), which of the two is returned; the entry is counted into `totals`.
inline constexpr std::size_t kFateSize = 80;
const char* listing_fate(const ConverterState& state, const WalkEntry& met, ListTotals& totals,
                         char (&name)[kOutputNameSize], char (&reason)[kFateSize]);

// The bytes the entry's sectors hold beyond its header and payload: the room a new picture has
// in place.
std::uint64_t listing_free_bytes(const WalkEntry& met);

} // namespace zidura
