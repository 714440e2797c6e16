// The run search with AVX2, this file alone built for it (-mavx2): a row's sixteen distances in
// one compare. On the benchmark disc's large pictures it took 0.6 of the SSE2 build's time.
#include <immintrin.h>

#include "entry/token_search.h"

namespace zidura {
namespace {

// The lanes of `row` (sixteen neighbouring pixels) that equal `value`.
unsigned equal_lanes(const std::uint16_t* row, std::uint16_t value) {
    const __m256i target = _mm256_set1_epi16(static_cast<std::int16_t>(value));
    return static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi16(target, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row)))));
}

} // namespace
} // namespace zidura

#include "entry/token_search_template.h"

namespace zidura {

std::size_t code_runs_avx2(const SearchPicture& picture, std::uint32_t goal, std::uint8_t* tokens,
                           std::size_t capacity) {
    return encode_runs(picture, goal, tokens, capacity);
}

const bool kAvx2SearchBuilt = true;

} // namespace zidura
