/*
 * Runs the archive walk on bytes in memory and gathers its output in a Files. settings_from_banner
 * decodes a fuzz input's first bytes into Settings, and walk sets up a ConverterState from them,
 * scans and tears it down. Output arrives through collect, which finds the current file's name
 * through files.out, so that pointer has to stay valid until the outputs are stopped.
 */
#include "support/fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "driver/messages.h"
#include "run/picture_output.h"
#include "run/walk.h"

namespace fuzz_input {
namespace {

void collect(void* context, const std::uint8_t* bytes, std::size_t length) {
    auto& files = *static_cast<Files*>(context);
    files.total_bytes += length;
    // The total is counted before this, so it is right even when no bytes are kept.
    if (!files.keep) return;
    std::vector<std::uint8_t>& file = files.by_name[files.out->path];
    file.insert(file.end(), bytes, bytes + length);
}

// Runs on from one walk to the next; walk therefore takes last_success_ms from the same clock, so
// that the first difference is 70,000 ms and not a sum over earlier walks.
std::uint64_t g_slow_clock_ms = 0;
std::uint64_t slow_clock() {
    return g_slow_clock_ms += 70'000;
}

} // namespace

Settings settings_from_banner(const std::uint8_t* bytes, std::size_t size) {
    Settings settings;
    // Too short for the fixed banner bytes: the defaults stand.
    if (size < 4) return settings;
    switch (bytes[0] & 3) {
    case 1:
        settings.format = zidura::OutputFormat::Pic;
        break;
    case 2:
        settings.format = zidura::OutputFormat::Png;
        break;
    default:
        break;
    }
    // Bytes 01 02 03 make reads fail from offset 66051 on.
    if (bytes[0] & 4)
        settings.fail_at = static_cast<std::uint64_t>(bytes[1]) << 16 |
                           static_cast<std::uint64_t>(bytes[2]) << 8 | bytes[3];
    settings.disc_number = 1 + (bytes[0] >> 3 & 3);
    settings.slow_clock = (bytes[0] & 0x40) != 0;
    // Bit 5 asks for faults, bit 6 above for the slow clock. The count is capped, and a range cut
    // off by the end of the input ends the list.
    if ((bytes[0] & 0x20) != 0 && size > kBannerFaultsAt) {
        std::size_t count = bytes[kBannerFaultsAt];
        if (count > kMaxBannerFaults) count = kMaxBannerFaults;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = kBannerFaultsAt + 1 + i * kBannerFaultSize;
            if (at + kBannerFaultSize > size) break;
            const std::uint8_t* f = bytes + at;
            // Three bytes of start, then three of length, both big-endian: 00 10 00 00 08 00
            // covers 0x1000 up to, not including, 0x1800.
            const std::uint64_t begin = std::uint64_t{f[0]} << 16 | std::uint64_t{f[1]} << 8 | f[2];
            const std::uint64_t length =
                std::uint64_t{f[3]} << 16 | std::uint64_t{f[4]} << 8 | f[5];
            settings.faults.push_back({begin, begin + length,
                                       f[6] == 0xFF ? UINT32_MAX : std::uint32_t{f[6]},
                                       (f[7] & 1) != 0, (f[7] & 2) != 0});
        }
    }
    return settings;
}

bool walk(const std::uint8_t* bytes, std::size_t size, const Settings& settings, Files& files) {
    using namespace zidura;
    // Some hundred kilobytes of paths and buffers: too much for a fuzzer's stack.
    auto state = std::make_unique<ConverterState>();
    state->disc_number = settings.disc_number;
    state->format = settings.format;
    std::snprintf(state->archive_path, sizeof state->archive_path, "memory/ROZURE.DEZ");
    console_init(state->console, false);
    messages_attach(*state);

    // Exactly the sizes the program allocates, so that a sanitizer sees any step past them.
    state->record = static_cast<std::uint8_t*>(std::calloc(kRecordBufferSize, 1));
    state->image = static_cast<std::uint8_t*>(std::calloc(kImageBufferSize, 1));
    files.out = &state->job.out;
    // A failure is only noted here, without an early return, so that the clean-up at the end runs
    // in each case.
    bool ready = outputs_start(*state, 0, collect, &files) && state->record != nullptr &&
                 state->image != nullptr;
    archive_open_memory(state->archive, bytes, size, settings.fail_at);
    std::vector<MemoryFault> faults = settings.faults; // their failure counts are used up
    archive_memory_faults(state->archive, faults.data(), faults.size());
    if (settings.slow_clock) {
        state->archive.clock_ms = slow_clock;
        state->archive.last_success_ms = slow_clock();
    }
    // The call stands before && ready so that it is made even when an earlier step failed.
    ready = archive_read_ahead(state->archive) && ready;

    bool ok = ready && scan_archive(*state, extraction_consumer());

    console_flush(state->console);
    archive_close(state->archive);
    outputs_stop(*state);
    // The pointer leads into state, which is destroyed on return, and collect needs it until
    // outputs_stop is done.
    files.out = nullptr;
    std::free(state->image);
    std::free(state->record);
    return ok;
}

} // namespace fuzz_input
