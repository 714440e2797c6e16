// The PIC encoder over any picture (see pic_round_trip.h for the input's layout): every file it
// writes must read back as the picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/pic_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string error = pic_round_trip::encode_and_read_back(data, size);
    if (!error.empty()) {
        std::fprintf(stderr, "fuzz_pic: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
