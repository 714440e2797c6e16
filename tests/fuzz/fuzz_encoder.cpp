// The token encoder over any picture (see token_check::check_encoder_input): every stream it
// codes must be legal and decode to the picture, every picture of 512 pixels or more must be
// coded, and a small one in no more tokens than an exhaustive search finds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/token_check.h"

namespace {

// Small enough for the exhaustive search to keep up with the fuzzer.
constexpr std::size_t kSearchedPixels = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string wrong = token_check::check_encoder_input(data, size, kSearchedPixels);
    if (!wrong.empty()) {
        std::fprintf(stderr, "fuzz_encoder: %s\n", wrong.c_str());
        std::abort();
    }
    return 0;
}
