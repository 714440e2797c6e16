// The PNG coder's kernels with AVX2, this file alone built for it (-mavx2): thirty-two bytes
// at a time, taken where the processor has it.
#include <immintrin.h>

#include "pictures/png_kernels_template.h"

namespace zidura {
namespace {

using Vec = __m256i;
constexpr std::size_t kVec = 32;

Vec load(const std::uint8_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
void store(std::uint8_t* at, Vec value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
}
Vec zero() {
    return _mm256_setzero_si256();
}
Vec sub8(Vec a, Vec b) {
    return _mm256_sub_epi8(a, b);
}
Vec min_u8(Vec a, Vec b) {
    return _mm256_min_epu8(a, b);
}
Vec sum_bytes(Vec a) {
    return _mm256_sad_epu8(a, _mm256_setzero_si256());
}
Vec add64(Vec a, Vec b) {
    return _mm256_add_epi64(a, b);
}
std::uint64_t lanes_total(Vec a) {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), a);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
// Widening and packing work within each 128-bit half, so a pack of the two widened halves
// puts every byte back where it was.
Vec widen_low(Vec a) {
    return _mm256_unpacklo_epi8(a, _mm256_setzero_si256());
}
Vec widen_high(Vec a) {
    return _mm256_unpackhi_epi8(a, _mm256_setzero_si256());
}
Vec pack16(Vec low, Vec high) {
    return _mm256_packus_epi16(low, high);
}
Vec sub16(Vec a, Vec b) {
    return _mm256_sub_epi16(a, b);
}
Vec add16(Vec a, Vec b) {
    return _mm256_add_epi16(a, b);
}
Vec abs16(Vec a) {
    return _mm256_abs_epi16(a);
}
Vec greater16(Vec a, Vec b) {
    return _mm256_cmpgt_epi16(a, b);
}
Vec either(Vec a, Vec b) {
    return _mm256_or_si256(a, b);
}
Vec select(Vec mask, Vec yes, Vec no) {
    return _mm256_blendv_epi8(no, yes, mask);
}
unsigned equal_bytes(Vec a, Vec b) {
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
}

} // namespace
} // namespace zidura

#include "pictures/png_kernels_vector.h"

namespace zidura {

const PngKernels& png_avx2_kernels() {
    return kKernels;
}

const bool kPngAvx2Built = true;

} // namespace zidura
