// Packing four 32-bit pixels into their twelve bytes of a 24-bit row, in the SSE2 registers
// that every x86-64 processor has; shared by the BMP and PNG row conversions.
#pragma once

#if defined(__SSE2__)
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace zidura {

// Four pixels of three bytes and a fourth one as their twelve bytes, in the low bytes of the
// result: every fourth byte dropped.
inline __m128i pack_pixels3(__m128i pixels4) {
    // In each 64-bit half the second pixel moves down one byte, over the first one's fourth.
    const __m128i second = _mm_set_epi32(-1, 0, -1, 0);
    const __m128i odd = _mm_and_si128(pixels4, second);
    const __m128i halves = _mm_or_si128(_mm_xor_si128(pixels4, odd), _mm_srli_epi64(odd, 8));
    // The upper half's six bytes move down next to the lower half's six.
    return _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
}

// The twelve low bytes of `packed`, and nothing past them.
inline void store_pixels3(std::uint8_t* at, __m128i packed) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), packed);
    std::uint32_t last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
    std::memcpy(at + 8, &last, 4);
}

} // namespace zidura
#endif
