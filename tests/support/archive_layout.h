// Small archive builders shared by the tests of damaged archives, on top of the fixture library.
#pragma once

#include <cstdint>
#include <vector>

#include "fixture/fixture.h"

namespace archive_layout {

using Bytes = std::vector<std::uint8_t>;

// The banner sector, then each piece from a sector boundary, padded to the next one. Unlike
// add_entry this ignores the sector count an entry claims, so that a lying count stays a lie.
inline Bytes layout(const std::vector<Bytes>& pieces) {
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    for (const Bytes& piece : pieces) {
        fixture::align_archive(builder);
        fixture::add_raw(builder, piece);
    }
    fixture::align_archive(builder);
    return builder.bytes;
}

// Every pixel as a literal token: two bytes a pixel, whatever the picture.
inline Bytes literal_tokens(const fixture::Picture& picture) {
    Bytes tokens;
    for (std::uint16_t p : picture.pixels) {
        tokens.push_back(static_cast<std::uint8_t>(0x80 | p >> 8));
        tokens.push_back(static_cast<std::uint8_t>(p));
    }
    return tokens;
}

// One literal, then runs repeating it (horizontal -1, same row) until `pixels` pixels exist.
inline Bytes flat_tokens(std::uint32_t pixels, std::uint16_t color) {
    Bytes tokens = {static_cast<std::uint8_t>(0x80 | color >> 8), static_cast<std::uint8_t>(color)};
    for (std::uint32_t at = 1; at < pixels;) {
        std::uint32_t run = pixels - at < 127 ? pixels - at : 127;
        tokens.push_back(static_cast<std::uint8_t>(run));
        tokens.push_back(0xF0);
        at += run;
    }
    return tokens;
}

inline fixture::Picture flat(int width, int height, std::uint16_t color) {
    return {width, height,
            std::vector<std::uint16_t>(static_cast<std::size_t>(width) * height, color)};
}

} // namespace archive_layout
