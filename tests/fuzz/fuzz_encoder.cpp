// The token encoder over any picture: width and height, big-endian and signed as an image block
// gives them, then the pixels, high byte first (pixels the bytes do not reach are zero). Every
// stream it codes must be legal and decode to the picture, every picture of 512 pixels or more
// must be coded, and a small one in no more tokens than an exhaustive search finds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "entry/entry_write.h"
#include "support/token_check.h"

namespace {

// Small enough for the exhaustive search to keep up with the fuzzer.
constexpr std::size_t kSearchedPixels = 4096;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_encoder: %s\n", what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::int32_t width = static_cast<std::int16_t>(data[0] << 8 | data[1]);
    const std::int32_t height = static_cast<std::int16_t>(data[2] << 8 | data[3]);
    const std::int64_t total = static_cast<std::int64_t>(width) * height;
    static std::vector<std::uint16_t> pixels(zidura::kMaxPixels);
    static std::vector<std::uint8_t> tokens(2 * zidura::kMaxPixels + 2);
    const bool codable = width > 0 && height > 0 && total <= std::int64_t(zidura::kMaxPixels) &&
                         total >= zidura::kMinCodedPixels;
    const std::size_t n = codable ? static_cast<std::size_t>(total) : 0;
    for (std::size_t i = 0; i < n; ++i)
        pixels[i] = 4 + 2 * i + 1 < size
                        ? static_cast<std::uint16_t>(data[4 + 2 * i] << 8 | data[4 + 2 * i + 1])
                        : 0;
    const std::size_t bytes =
        zidura::encode_tokens(pixels.data(), width, height, tokens.data(), tokens.size());
    if (!codable) {
        if (bytes != 0) fail("coded a picture of a size that cannot be");
        return 0;
    }
    if (bytes == 0 && n >= zidura::kMinWrittenPixels) fail("no tokens for a large picture");
    if (bytes != 0) {
        const std::string wrong =
            token_check::check_decodes(tokens.data(), bytes, pixels.data(), n, width);
        if (!wrong.empty()) fail(wrong);
    }
    if (n <= kSearchedPixels) {
        const int fewest = token_check::fewest_tokens(pixels.data(), n, width);
        if (fewest < 0 && bytes != 0) fail("coded a picture no tokens can give");
        if (fewest >= 0 && bytes != 2 * static_cast<std::size_t>(fewest))
            fail(std::to_string(bytes / 2) + " tokens where " + std::to_string(fewest) + " do");
    }
    return 0;
}
