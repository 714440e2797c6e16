// Runs the whole walk over an archive held in memory, with every file going to memory instead of
// the disk: the unit tests and the fuzz targets share it, so a fuzz finding replays exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "run/state.h"

namespace fuzz_input {

struct Settings {
    zidura::OutputFormat format = zidura::OutputFormat::Bmp;
    int disc_number = 1;
    std::uint64_t fail_at = UINT64_MAX;      // every byte from here on fails to read
    std::vector<zidura::MemoryFault> faults; // unreadable, gone or mended ranges
    bool slow_clock = false; // 70 seconds pass with every read, as on a drive that struggles
};

inline constexpr std::size_t kBannerFaultsAt = 4;   // byte of the fault count
inline constexpr std::size_t kMaxBannerFaults = 16; // ranges a banner can name
inline constexpr std::size_t kBannerFaultSize = 8;  // bytes per range

// The files a walk wrote, by name, or only their total size when `keep` is false.
struct Files {
    bool keep = true;
    std::map<std::string, std::vector<std::uint8_t>> by_name;
    std::uint64_t total_bytes = 0;
    const zidura::OutputFile* out = nullptr; // the file being written, for its name
};

// The settings a fuzz input carries in its first sector, which the walk never examines:
// byte 0 bits 0 and 1 choose the format (1 PIC, 2 PNG, else BMP), bit 2 asks for a read failure
// from the offset in bytes 1 to 3 (big-endian) on, bits 3 and 4 give the disc number less one.
Settings settings_from_banner(const std::uint8_t* bytes, std::size_t size);

// Walks `size` bytes as ROZURE.DEZ. Returns what scan_archive returned (false after a read or
// write failure, whose message has then been printed), and false when memory ran out.
bool walk(const std::uint8_t* bytes, std::size_t size, const Settings& settings, Files& files);

} // namespace fuzz_input
