// The search for the longest copy run where each token starts, built twice: for the SSE2 that
// every x86-64 processor has and for AVX2, which compares a row's sixteen distances in one
// instruction and which encode_tokens takes where the processor has it.
//
// Lane masks hold two bits a lane: lane i, horizontal distance -8 + i, in bits 2i and 2i + 1,
// the form a byte mask of sixteen-bit compares gives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zidura {

inline constexpr int kRowsUp = 15;   // farthest vertical distance of a copy
inline constexpr int kLeftmost = -8; // horizontal distances -8 to 7
inline constexpr int kLanes = 16;    // horizontal distances of one row

// A picture made ready for the search: its pixels with bit 15 clear, and before and after
// them pixels that match none (0x8000), as far as any legal distance's loads reach.
struct SearchPicture {
    const std::uint16_t* pixels;
    std::int32_t width;
    int rows;              // rows up that reach into the picture, 0 to 15
    const unsigned* legal; // per row up 0 to `rows`: the legal lanes
};

// Codes pixels [0, goal) as tokens, the longest run at every step (a literal where no copy
// covers two pixels). Returns the byte count, or 0 when they do not fit `capacity`.
std::size_t code_runs_sse2(const SearchPicture& picture, std::uint32_t goal, std::uint8_t* tokens,
                           std::size_t capacity);
std::size_t code_runs_avx2(const SearchPicture& picture, std::uint32_t goal, std::uint8_t* tokens,
                           std::size_t capacity);
// Whether code_runs_avx2 is the AVX2 build (on x86-64) or the SSE2 one again: a constant, not a
// function, for no code of the AVX2 file may run before the processor is known to have it.
extern const bool kAvx2SearchBuilt;

// encode_tokens with the search built for SSE2 or, when `avx2` and avx2_search_available(), for
// AVX2: the tests code pictures both ways.
std::size_t encode_tokens_searching(const std::uint16_t* pixels, std::int32_t width,
                                    std::int32_t height, std::uint8_t* tokens, std::size_t capacity,
                                    bool avx2);
bool avx2_search_available();

// A token's second byte for a distance. These two have internal linkage, like the search's
// body, so that the AVX2 file's copies stay its own.
static constexpr std::uint8_t distance_byte(int horizontal, int rows_up) {
    return static_cast<std::uint8_t>((horizontal & 0x0F) << 4 | (rows_up == 0 ? 0 : 16 - rows_up));
}

static constexpr unsigned lane_bits(int lane) {
    return 3u << (2 * lane);
}

} // namespace zidura
