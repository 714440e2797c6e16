// The check and repair of a raw sector over any bytes as one sector of either mode (see
// disc_input::check_sector): it stays inside the sector, leaves a good one as it is and claims
// a mend only when the EDC then holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/disc_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error = disc_input::check_sector(data, size);
    if (!error.empty()) {
        std::fprintf(stderr, "fuzz_sector: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
