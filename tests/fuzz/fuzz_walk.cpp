// The whole walk over any bytes as an archive, every picture written to memory in the format
// the input's first sector asks for (see fuzz_input::settings_from_banner), with read failures
// injected where it says.
#include <cstdint>
#include <cstdio>

#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Progress lines and messages would drown the fuzzer's own report on standard error.
    return std::freopen("/dev/null", "w", stdout) != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Files files;
    files.keep = false;
    fuzz_input::walk(data, size, fuzz_input::settings_from_banner(data, size), files);
    return 0;
}
