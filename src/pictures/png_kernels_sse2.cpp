// The PNG coder's kernels with SSE2, which every x86-64 processor has; plain code elsewhere.
#if defined(__SSE2__)
#include <emmintrin.h>

#include "pictures/png_kernels_template.h"

namespace zidura {
namespace {

using Vec = __m128i;
constexpr std::size_t kVec = 16;

// Unaligned, since neighbours are loaded three bytes back in the row.
Vec load(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
void store(std::uint8_t* at, Vec value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}
Vec zero() {
    return _mm_setzero_si128();
}
Vec sub8(Vec a, Vec b) {
    return _mm_sub_epi8(a, b);
}
Vec min_u8(Vec a, Vec b) {
    return _mm_min_epu8(a, b);
}
// Sums each half's eight bytes into its 64-bit lane, at most 8 * 255 = 2040 a vector.
Vec sum_bytes(Vec a) {
    return _mm_sad_epu8(a, _mm_setzero_si128());
}
Vec add64(Vec a, Vec b) {
    return _mm_add_epi64(a, b);
}
std::uint64_t lanes_total(Vec a) {
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), a);
    return lanes[0] + lanes[1];
}
Vec widen_low(Vec a) {
    return _mm_unpacklo_epi8(a, _mm_setzero_si128());
}
Vec widen_high(Vec a) {
    return _mm_unpackhi_epi8(a, _mm_setzero_si128());
}
Vec pack16(Vec low, Vec high) {
    return _mm_packus_epi16(low, high);
}
Vec sub16(Vec a, Vec b) {
    return _mm_sub_epi16(a, b);
}
Vec add16(Vec a, Vec b) {
    return _mm_add_epi16(a, b);
}
// SSE2 has no 16-bit absolute value: the larger of a and -a, so -300 gives 300. Only -32768 would
// stay negative, and Paeth's differences keep within 510 of zero.
Vec abs16(Vec a) {
    return _mm_max_epi16(a, _mm_sub_epi16(_mm_setzero_si128(), a));
}
Vec greater16(Vec a, Vec b) {
    return _mm_cmpgt_epi16(a, b);
}
Vec either(Vec a, Vec b) {
    return _mm_or_si128(a, b);
}
// Each lane of the mask must be all ones or all zeros, as greater16 leaves it, or bits of both
// would mix.
Vec select(Vec mask, Vec yes, Vec no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
// Byte b gives bit b, and bits 16 and up are zero, so repeat_masks can join four results into one
// word.
unsigned equal_bytes(Vec a, Vec b) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}

} // namespace
} // namespace zidura

#include "pictures/png_kernels_vector.h"

namespace zidura {

const PngKernels& png_sse2_kernels() {
    return kKernels;
}

} // namespace zidura

#else
#include "pictures/png_deflate.h"

namespace zidura {

// With kPngAvx2Built false, png_avx2_kernels also ends here.
const PngKernels& png_sse2_kernels() {
    return png_plain_kernels();
}

} // namespace zidura
#endif
