// The PNG coder's kernels in plain code, one byte at a time: the reference the vector builds
// must match byte for byte, and the build for processors without them.
#include "pictures/png_kernels_template.h"

namespace zidura {
namespace {

void row_costs(const std::uint8_t* row, const std::uint8_t* above, std::size_t length,
               std::uint64_t cost[kPngFilterTypes]) {
    costs_plain(row, above, 0, length, cost);
}

void apply_filter(PngFilter type, const std::uint8_t* row, const std::uint8_t* above,
                  std::size_t length, std::uint8_t* out) {
    filter_plain(type, row, above, 0, length, out);
}

void repeat_masks(const std::uint8_t* data, std::size_t from, std::size_t count,
                  const PngRepeats& repeats, RepeatMasks& masks) {
    for (int s = 0; s < kPngRepeatSlots; ++s) {
        const std::uint8_t* here = data + from;
        const std::uint8_t* back = here - repeats.distance[s];
        for (std::size_t k = 0; k < count / 64; ++k) {
            std::uint64_t word = 0;
            for (std::size_t b = 0; b < 64; ++b)
                word |= static_cast<std::uint64_t>(here[64 * k + b] == back[64 * k + b]) << b;
            masks[s][k] = word;
        }
    }
}

} // namespace

const PngKernels& png_plain_kernels() {
    return kKernels;
}

} // namespace zidura
