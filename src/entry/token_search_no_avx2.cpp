// Processors other than x86-64's have no AVX2: the search is the plain build's.
#include "entry/token_search.h"

namespace zidura {

std::size_t code_runs_avx2(const SearchPicture& picture, std::uint32_t goal, std::uint8_t* tokens,
                           std::size_t capacity) {
    return code_runs_sse2(picture, goal, tokens, capacity);
}

const bool kAvx2SearchBuilt = false;

} // namespace zidura
