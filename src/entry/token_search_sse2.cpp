// The run search with SSE2, or plain code where there is none.
#include "entry/token_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zidura {
namespace {

// The lanes of `row` (sixteen neighbouring pixels) that equal `value`.
unsigned equal_lanes(const std::uint16_t* row, std::uint16_t value) {
#if defined(__SSE2__)
    const __m128i target = _mm_set1_epi16(static_cast<std::int16_t>(value));
    const unsigned left = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi16(target, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)))));
    const unsigned right = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi16(target, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8)))));
    return left | right << 16;
#else
    unsigned bits = 0;
    for (int lane = 0; lane < kLanes; ++lane)
        if (row[lane] == value) bits |= lane_bits(lane);
    return bits;
#endif
}

} // namespace
} // namespace zidura

#include "entry/token_search_template.h"

namespace zidura {

std::size_t code_runs_sse2(const SearchPicture& picture, std::uint32_t goal, std::uint8_t* tokens,
                           std::size_t capacity) {
    return encode_runs(picture, goal, tokens, capacity);
}

} // namespace zidura
