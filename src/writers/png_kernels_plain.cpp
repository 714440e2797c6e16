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

std::size_t next_repeat(const std::uint8_t* data, std::size_t from, std::size_t length) {
    std::size_t i = from;
    while (i < length && data[i] != data[i - 3])
        ++i;
    return i;
}

std::size_t repeat_length(const std::uint8_t* data, std::size_t at, std::size_t limit) {
    std::size_t n = 0;
    while (n < limit && data[at + n] == data[at + n - 3])
        ++n;
    return n;
}

} // namespace

const PngKernels& png_plain_kernels() {
    return kKernels;
}

} // namespace zidura
