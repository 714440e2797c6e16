// The image readers over any bytes as a disc image of the kind its first byte chooses, beside
// its sheet where it has one (see disc_input::open_image): opened, searched for the markers and
// the archive, a few blocks of the archive read, closed.
#include <cstdint>
#include <cstdio>

#include "support/disc_input.h"

// libcdio's cue reader and libiso9660's directory reader keep some of what they allocated when
// they give up on a broken sheet or directory (strings of the sheet, the buffer of a directory
// they failed to read): their leaks, a few bytes once per run of the program, not ours to mend.
// Leaks of what this program allocates still fail.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libcdio.so\nleak:libiso9660.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A sheet may name any file: standard input among them must not wait for a terminal.
    return std::freopen("/dev/null", "r", stdin) != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    disc_input::open_image(data, size);
    return 0;
}
