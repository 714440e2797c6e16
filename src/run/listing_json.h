// The listing as one JSON document, for translators' scripts: the disc, then every entry with
// the fields of its text line, then the totals. Another consumer of the walk beside the text
// listing, which it leaves as it is.
#pragma once

#include <cstdint>

#include "run/listing.h"

namespace zidura {

struct JsonListing {
    ListTotals totals;
    bool opened; // the document's head is out
    bool first;  // no entry is out yet
};

WalkConsumer listing_json_consumer(JsonListing& listing);

} // namespace zidura
