// The listing as one JSON document, for translators' scripts: the disc, then every entry with
// the fields of its text line, then the totals. Another consumer of the walk beside the text
// listing, which it leaves as it is. The document is what a listing run makes, as picture files
// are what an extraction makes, so it is written here through the console rather than handed
// up as messages; only the walk's own lines held inside it are worded by the driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constants.h"
#include "run/listing.h"

namespace zidura {

// The walk's lines held for the document's end: those it tells as it goes are short; the two
// it may close with name the archive's path.
inline constexpr std::size_t kToldLines = 1024;
inline constexpr std::size_t kToldSize = 64; // bytes of one, its NUL too
inline constexpr std::size_t kClosingTold = 2;
inline constexpr std::size_t kClosingToldSize = kPathSize + 128;
// Room for a path as a JSON string: six bytes for every byte at worst, and the quotes.
inline constexpr std::size_t kJsonPathSize = 6 * kPathSize + 3;

struct JsonListing {
    ListTotals totals;
    bool opened;          // the document's head is out
    bool first;           // no entry is out yet
    std::size_t told;     // the walk's lines held for the document's end
    std::uint64_t untold; // and those beyond what is held
    char lines[kToldLines][kToldSize];
    std::size_t closing; // the long lines held after them
    char closing_lines[kClosingTold][kClosingToldSize];
    char path_text[kJsonPathSize]; // the archive's path as a JSON string
};

WalkConsumer listing_json_consumer(JsonListing& listing);

} // namespace zidura
