// The PNG coder's kernels in plain code, one byte at a time: the reference the vector builds
// must match byte for byte, and the build for processors without them.
#include "writers/png_kernels_template.h"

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

std::size_t next_repeat(const std::uint8_t* data, std::size_t from, std::size_t length,
                        const PngRepeats& repeats) {
    for (std::size_t i = from; i < length; ++i)
        for (std::size_t distance : repeats.distance)
            if (data[i] == *(data + i - distance)) return i;
    return length;
}

std::size_t repeat_length(const std::uint8_t* data, std::size_t at, std::size_t distance,
                          std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && data[at + n] == data[at + n - distance])
        ++n;
    return n;
}

} // namespace

const PngKernels& png_plain_kernels() {
    return kKernels;
}

} // namespace zidura
