// Checks of a token stream coded for a picture, shared by the encoder's tests and its fuzz
// target: an exhaustive search for the fewest tokens, a check that the tokens are legal and
// decode to the picture, and the fuzz target's whole check of one input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace token_check {

// Fewest tokens for the picture by a search over every token of the format, written without the
// encoder's reasoning: from each position every literal and every copy byte with every length
// 1..127 whose pixels, copied one at a time from pixels already written, give the picture; a
// token reaching the end closes the picture only if the position is then 512 or more. -1 when
// no coding gives a written picture. Bit 15 of the pixels is ignored.
int fewest_tokens(const std::uint16_t* pixels, std::size_t count, std::int32_t width);

// Checks every token on its own (a copy run of 1 to 127 pixels, its source behind the pixel
// written and at or after pixel 0, the stream ending with the token that reaches the end), then
// decodes the stream one pixel at a time over stale pixels and, where the stream fits a record,
// with the reader's decoder too. Returns what is wrong, or an empty string.
std::string check_decodes(const std::uint8_t* tokens, std::size_t bytes,
                          const std::uint16_t* pixels, std::size_t count, std::int32_t width);

// The encoder over one fuzz input: width and height, big-endian and signed as an image block
// gives them, then the pixels, high byte first (pixels the bytes do not reach are zero). Every
// stream it codes must be legal and decode to the picture, every picture of 512 pixels or more
// must be coded, and a small one (up to `searched` pixels) in no more tokens than the exhaustive
// search finds. Returns what is wrong, or an empty string.
std::string check_encoder_input(const std::uint8_t* data, std::size_t size, std::size_t searched);

} // namespace token_check
