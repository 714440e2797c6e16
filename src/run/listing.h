// Listing the archive: one line per entry (its number, offset, kind, size, and the file it
// gives or why it gives none) and the totals, as the walk's consumer. No file is written.
#pragma once

#include <cstdint>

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

} // namespace zidura
