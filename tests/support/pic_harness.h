// A picture job whose output goes to memory, and bit strings to spell expected streams, for
// the PIC writer's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/state.h"

namespace pic_test {

struct CapturedState {
    CapturedState();
    ~CapturedState();
    CapturedState(const CapturedState&) = delete;
    CapturedState& operator=(const CapturedState&) = delete;

    // Places a picture in the image buffer, each pixel high byte first.
    void set_picture(int width, int height, const std::vector<std::uint16_t>& pixels);
    // The first width x height pixels of the image buffer.
    std::vector<std::uint16_t> image_pixels() const;
    // Everything written so far, the output's buffer drained first.
    const std::vector<std::uint8_t>& written();

    std::unique_ptr<zidura::PictureJob> state;
    std::vector<std::uint8_t> image; // the image buffer
    std::vector<std::uint8_t> bytes; // what the output has drained
};

// '0' and '1' characters, spaces ignored, packed most significant bit first and padded with zero
// bits to whole 32-bit words.
std::vector<std::uint8_t> pack_words(const std::string& bits);

// The bits of bytes[first..] as '0' and '1' characters.
std::string bit_string(const std::vector<std::uint8_t>& bytes, std::size_t first = 0);

// The 21-byte header of a 15-bit PIC file of this size.
std::vector<std::uint8_t> pic_header(int width, int height);

} // namespace pic_test
