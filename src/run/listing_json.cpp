#include "run/listing_json.h"

#include <cstdio>
#include <cstring>

#include "pictures/picture_write.h"

namespace zidura {
namespace {

// Bytes of a well-formed UTF-8 sequence starting at `text`, or 0 for a byte that starts none:
// a path need not be UTF-8 (a sheet's Shift-JIS names), and a JSON document must be.
std::size_t utf8_length(const unsigned char* text) {
    const unsigned char c = text[0];
    if (c < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;  // no overlong forms
        if (c == 0xED) high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F; // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (text[1] < low || text[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF) return 0;
    return length;
}

// `text` as a JSON string, quotes and all, into `out`. A byte that begins no UTF-8 character
// becomes U+FFFD. The string ends early rather than overflowing; `out` always ends in a NUL.
void json_string(const char* text, char* out, std::size_t capacity) {
    std::size_t used = 0;
    auto put = [&](const char* bytes, std::size_t length) {
        if (length > capacity - 2 - used) return false; // the closing quote and the NUL
        std::memcpy(out + used, bytes, length);
        used += length;
        return true;
    };
    put("\"", 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; bytes[i] != '\0';) {
        const unsigned char c = bytes[i];
        char escaped[8];
        bool fits = true;
        if (c == '"' || c == '\\') {
            escaped[0] = '\\';
            escaped[1] = static_cast<char>(c);
            fits = put(escaped, 2);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            fits = put(escaped, 6);
            ++i;
        } else if (const std::size_t length = utf8_length(bytes + i); length > 0) {
            fits = put(text + i, length);
            i += length;
        } else {
            fits = put("\\ufffd", 6);
            ++i;
        }
        if (!fits) break;
    }
    out[used++] = '"';
    out[used] = '\0';
}

void open_document(ConverterState& state, JsonListing& listing) {
    if (listing.opened) return;
    listing.opened = true;
    json_string(state.archive_path, listing.path_text, sizeof listing.path_text);
    console_message(state.console, "{\"disc\": {\"number\": %d, \"letter\": \"%c\", \"archive\": ",
                    state.disc_number, static_cast<char>('A' + state.disc_number - 1));
    console_write(state.console, listing.path_text, std::strlen(listing.path_text));
    console_message(state.console, "},\n \"entries\": [");
}

bool take_entry(ConverterState& state, void* context, const WalkEntry& met) {
    JsonListing& listing = *static_cast<JsonListing*>(context);
    open_document(state, listing);
    char name[kOutputNameSize];
    char reason[kFateSize];
    const char* fate = listing_fate(state, met, listing.totals, name, reason);
    char width[16] = "null";
    char height[16] = "null";
    // A refused length or a lost payload leaves no width and height read for this entry.
    if (met.outcome != EntryOutcome::BadLength && met.outcome != EntryOutcome::Lost) {
        std::snprintf(width, sizeof width, "%d", static_cast<int>(state.width));
        std::snprintf(height, sizeof height, "%d", static_cast<int>(state.height));
    }
    // The names and reasons are the program's own ASCII: nothing in them needs escaping.
    char file[kOutputNameSize + 2] = "null";
    char why[kFateSize + 2] = "null";
    if (fate == name)
        std::snprintf(file, sizeof file, "\"%s\"", name);
    else
        std::snprintf(why, sizeof why, "\"%s\"", fate);
    console_message(state.console,
                    "%s\n  {\"number\": %lu, \"offset\": %llu, \"kind\": \"%s\", \"width\": %s, "
                    "\"height\": %s, \"size\": %llu, \"file\": %s, \"why\": %s, \"free\": %llu}",
                    listing.first ? "" : ",", static_cast<unsigned long>(met.number),
                    static_cast<unsigned long long>(met.offset),
                    met.kind == EntryKind::Direct ? "direct" : "prefixed", width, height,
                    static_cast<unsigned long long>(met.length) + kEntryHeaderSize, file, why,
                    static_cast<unsigned long long>(listing_free_bytes(met)));
    listing.first = false;
    return true;
}

bool nothing_in_hand(ConverterState&, void*) {
    return true;
}

// The walk's own lines, held until the entries are out: a damaged raw image may mend a sector
// in every entry, so only so many are kept, and the rest counted.
void tell(ConverterState& state, void* context, const Report& report) {
    JsonListing& listing = *static_cast<JsonListing*>(context);
    char line[kClosingToldSize];
    state.reporter.word(report, line, sizeof line);
    const std::size_t length = std::strlen(line);
    if (length >= kToldSize) {
        if (listing.closing == kClosingTold) {
            ++listing.untold;
            return;
        }
        std::snprintf(listing.closing_lines[listing.closing++], kClosingToldSize, "%s", line);
        return;
    }
    if (listing.told == kToldLines) {
        ++listing.untold;
        return;
    }
    std::memcpy(listing.lines[listing.told++], line, length + 1); // shorter than a slot
}

void finish(ConverterState& state, void* context, std::uint32_t entries) {
    JsonListing& listing = *static_cast<JsonListing*>(context);
    open_document(state, listing);
    console_message(state.console, "%s],\n \"walk_lines\": [", listing.first ? "" : "\n ");
    for (std::size_t i = 0; i < listing.told; ++i) {
        char text[6 * kToldSize + 3];
        json_string(listing.lines[i], text, sizeof text);
        console_message(state.console, "%s%s", i == 0 ? "" : ", ", text);
    }
    // The long lines come last of all the walk tells.
    for (std::size_t i = 0; i < listing.closing; ++i) {
        char text[6 * kClosingToldSize + 3];
        json_string(listing.closing_lines[i], text, sizeof text);
        if (listing.told + i != 0) console_write(state.console, ", ", 2);
        console_write(state.console, text, std::strlen(text));
    }
    const ListTotals& totals = listing.totals;
    console_message(
        state.console,
        "],\n \"walk_lines_left_out\": %llu,\n \"totals\": {\"entries\": %lu, \"pictures\": %lu, "
        "\"too_small\": %lu, "
        "\"refused\": %lu}}\n",
        static_cast<unsigned long long>(listing.untold), static_cast<unsigned long>(entries),
        static_cast<unsigned long>(totals.pictures), static_cast<unsigned long>(totals.too_small),
        static_cast<unsigned long>(totals.refused));
}

} // namespace

WalkConsumer listing_json_consumer(JsonListing& listing) {
    listing = JsonListing{};
    listing.first = true;
    return WalkConsumer{&listing, take_entry, nothing_in_hand, finish, tell};
}

} // namespace zidura
