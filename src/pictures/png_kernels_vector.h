// The PNG coder's kernels on whole vectors, included by the SSE2 and the AVX2 build after each
// has defined `Vec`, its width kVec and the few operations below for its instruction set. Bytes
// of a row that fill no whole vector go through the plain code of png_kernels_template.h, so
// every build gives the same bytes.
//
// Every load of a pixel's neighbours reads them where they lie, three bytes back in the row or
// in the row above: no shuffling between lanes, and the same code for any vector width.

namespace zidura {
namespace {

// Paeth's choice in 16-bit lanes, where the sum of two differences cannot overflow.
Vec paeth_lanes(Vec a, Vec b, Vec c) {
    const Vec from_c_to_b = sub16(b, c);
    const Vec from_c_to_a = sub16(a, c);
    const Vec pa = abs16(from_c_to_b);
    const Vec pb = abs16(from_c_to_a);
    const Vec pc = abs16(add16(from_c_to_b, from_c_to_a));
    const Vec not_a = either(greater16(pa, pb), greater16(pa, pc));
    const Vec not_b = greater16(pb, pc);
    return select(not_a, select(not_b, c, b), a);
}

Vec paeth_vec(Vec a, Vec b, Vec c) {
    return pack16(paeth_lanes(widen_low(a), widen_low(b), widen_low(c)),
                  paeth_lanes(widen_high(a), widen_high(b), widen_high(c)));
}

// Each byte's distance from zero as a signed byte, summed in 64-bit lanes.
Vec vec_cost(Vec filtered) {
    return sum_bytes(min_u8(filtered, sub8(zero(), filtered)));
}

void row_costs(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
               std::uint64_t cost[kPngFilterTypes]) {
    Vec sub = zero(), up = zero(), paeth = zero();
    std::size_t i = 0;
    for (; i + kVec <= length; i += kVec) {
        const Vec x = load(row + i), a = load(row + i - 3);
        const Vec b = load(above + i), c = load(above + i - 3);
        sub = add64(sub, vec_cost(sub8(x, a)));
        up = add64(up, vec_cost(sub8(x, b)));
        paeth = add64(paeth, vec_cost(sub8(x, paeth_vec(a, b, c))));
    }
    cost[0] += lanes_total(sub);
    cost[1] += lanes_total(up);
    cost[2] += lanes_total(paeth);
    costs_plain(row, above, i, length, cost);
}

void apply_filter(PngFilter type, const std::uint8_t* row, const std::uint8_t* above,
                  std::size_t length, std::uint8_t* out) {
    std::size_t i = 0;
    if (type == kPngSub) {
        for (; i + kVec <= length; i += kVec)
            store(out + i, sub8(load(row + i), load(row + i - 3)));
    } else if (type == kPngUp) {
        for (; i + kVec <= length; i += kVec)
            store(out + i, sub8(load(row + i), load(above + i)));
    } else {
        for (; i + kVec <= length; i += kVec)
            store(out + i, sub8(load(row + i), paeth_vec(load(row + i - 3), load(above + i),
                                                         load(above + i - 3))));
    }
    filter_plain(type, row, above, i, length, out);
}

// The loads may reach past the image, into its slack, and before the image's start, into its
// front; what they find there changes nothing, for the scan looks at no bit of a byte past the
// image and takes no repeat that would reach before it.
void repeat_masks(const std::uint8_t* data, std::size_t from, std::size_t count,
                  const PngRepeats& repeats, RepeatMasks& masks) {
    for (std::size_t k = 0; k < count / 64; ++k) {
        const std::uint8_t* here = data + from + 64 * k;
        std::uint64_t words[kPngRepeatSlots] = {};
        for (std::size_t b = 0; b < 64; b += kVec) {
            const Vec bytes = load(here + b);
            for (int s = 0; s < kPngRepeatSlots; ++s)
                words[s] |= static_cast<std::uint64_t>(
                                equal_bytes(bytes, load(here + b - repeats.distance[s])))
                            << b;
        }
        for (int s = 0; s < kPngRepeatSlots; ++s)
            masks[s][k] = words[s];
    }
}

} // namespace
} // namespace zidura
