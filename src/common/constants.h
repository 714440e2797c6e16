// Sizes fixed by the archive and output formats, each with its unit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zidura {

// A CD sector's data; the archive's entries start on sector boundaries.
inline constexpr std::size_t kSectorSize = 2048; // bytes

// Working buffers, allocated once per run.
inline constexpr std::size_t kRecordBufferSize = 0x21000;       // bytes: one whole entry
inline constexpr std::size_t kImageBufferSize = 0x96000;        // bytes: 2 per pixel
inline constexpr std::size_t kMaxPixels = kImageBufferSize / 2; // 307,200 = 640 x 480
inline constexpr std::uint32_t kMinWrittenPixels = 512;         // smaller pictures get no file

// Output.
inline constexpr std::size_t kBmpHeaderSize = 54; // bytes: file header + 40-byte info header
inline constexpr std::size_t kPicHeaderSize = 21; // bytes before the PIC bit stream
inline constexpr int kPicCacheSlots = 128;        // colours the PIC colour cache remembers
inline constexpr std::size_t kOutputBufferSize = 128 * 1024; // bytes gathered per file write
inline constexpr std::size_t kReadWindowSize = 128 * 1024;   // bytes read ahead by the walk
inline constexpr std::size_t kReadAheadSize = 512 * 1024;    // bytes of each reading thread's read
inline constexpr unsigned kReadAheadChunks = 4;              // of them in memory at once
inline constexpr std::size_t kPathSize = 4096;      // bytes for any path the program builds
inline constexpr std::size_t kCorrectedQueue = 256; // mended sectors held until the walk tells them

} // namespace zidura
