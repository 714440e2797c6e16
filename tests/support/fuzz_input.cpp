#include "support/fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "archive/archive.h"
#include "writers/picture_output.h"

namespace fuzz_input {
namespace {

void collect(void* context, const std::uint8_t* bytes, std::size_t length) {
    auto& files = *static_cast<Files*>(context);
    files.total_bytes += length;
    if (!files.keep) return;
    std::vector<std::uint8_t>& file = files.by_name[files.out->path];
    file.insert(file.end(), bytes, bytes + length);
}

} // namespace

Settings settings_from_banner(const std::uint8_t* bytes, std::size_t size) {
    Settings settings;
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
    if (bytes[0] & 4)
        settings.fail_at = static_cast<std::uint64_t>(bytes[1]) << 16 |
                           static_cast<std::uint64_t>(bytes[2]) << 8 | bytes[3];
    settings.disc_number = 1 + (bytes[0] >> 3 & 3);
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

    // Exactly the sizes the program allocates, so that a sanitizer sees any step past them.
    state->record = static_cast<std::uint8_t*>(std::calloc(kRecordBufferSize, 1));
    state->image = static_cast<std::uint8_t*>(std::calloc(kImageBufferSize, 1));
    files.out = &state->job.out;
    bool ready = outputs_start(*state, 0, collect, &files) && state->record != nullptr &&
                 state->image != nullptr;
    archive_open_memory(state->archive, bytes, size, settings.fail_at);
    ready = archive_read_ahead(state->archive) && ready;

    bool ok = ready && scan_archive(*state);

    console_flush(state->console);
    archive_close(state->archive);
    outputs_stop(*state);
    files.out = nullptr;
    std::free(state->image);
    std::free(state->record);
    return ok;
}

} // namespace fuzz_input
