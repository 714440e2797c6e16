// The listing as one JSON document, for translators' scripts: the disc, then every entry with
// the fields of its text line, then the totals. Another consumer of the walk beside the text
// listing, which it leaves as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "run/listing.h"

namespace zidura {

struct JsonListing {
    ListTotals totals;
    bool opened;          // the document's head is out
    bool first;           // no entry is out yet
    std::size_t told;     // the walk's lines held for the document's end
    std::uint64_t untold; // and those beyond what is held
};

WalkConsumer listing_json_consumer(JsonListing& listing);

} // namespace zidura
