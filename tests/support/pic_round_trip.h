// The PIC encoder's round trip over a picture given as bytes (a fuzz input): width and height,
// big-endian and signed as an image block gives them, then the pixels, high byte first; pixels
// the bytes do not reach are zero. Shared by the fuzz target and the replay of its findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pic_round_trip {

// Encodes the picture and reads the file back through a reader that shares no code with the
// writer. Returns what went wrong, or an empty string when the file holds the picture's 15-bit
// colours; sizes the decoder would refuse never reach the encoder and pass.
std::string encode_and_read_back(const std::uint8_t* data, std::size_t size);

} // namespace pic_round_trip
