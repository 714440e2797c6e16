// What the decoders of compressed images share: how a decoding ended, and how much a decoded
// file may hold.
#pragma once

#include <cstdint>

namespace zidura {

// A CD holds at most 99 minutes of 75 sectors of 2352 bytes (about 838 MB), 2448 bytes each
// with subchannel (872 MB). A decoded file longer than this is no CD, whatever its container
// claims: a zip bomb is stopped here, before the disc it fills.
inline constexpr std::uint64_t kMaxUnpackedBytes = 900ull * 1000 * 1000;

enum class UnpackResult : std::uint8_t {
    Ok,
    NotThisKind, // the file is not of the kind its name says
    CutShort,    // the data ends early: what came before it is written and good
    Corrupt,     // the data fails its own check, or says something impossible: nothing is trusted
    TooLarge,    // it holds, or claims, more than a CD
    WriteFailed, // the scratch file could not take it (the temporary folder is full, say)
};

} // namespace zidura
