#include "driver/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "platform/page_buffer.h"

namespace zidura {
namespace {

constexpr const char kUsage[] = "zidura <CD-DRIVE> <FLAG>\n    flag:b|p";
constexpr const char kArchiveName[] = "ROZURE.DEZ";

// "Tawn Hollow RainのDISKを入れて下さい。\n": Shift-JIS on the Windows console it was written
// for, UTF-8 on terminals elsewhere, where Shift-JIS would show as garbage.
#if defined(_WIN32)
constexpr const char kInsertDisc[] = "Tawn Hollow Rain\x82\xcc"
                                     "DISK\x82\xf0\x93\xfc\x82\xea\x82\xc4\x89\xba\x82\xb3\x82\xa2"
                                     "\x81\x42\n";
#else
constexpr const char kInsertDisc[] = "Tawn Hollow Rain\xe3\x81\xae"
                                     "DISK\xe3\x82\x92\xe5\x85\xa5\xe3\x82\x8c\xe3\x81\xa6\xe4\xb8"
                                     "\x8b\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82\n";
#endif

OutputFormat format_from_flag(const char* flag) {
    if (flag != nullptr && (flag[0] == 'p' || flag[0] == 'P')) return OutputFormat::Pic;
    return OutputFormat::Bmp;
}

// Frees what the run holds. The state is static, so this also works on a half-built state.
void release(ConverterState& state) {
    archive_close(state.archive);
    output_release(state.out);
    page_buffer_free(state.image);
    page_buffer_free(state.record);
    state.image = nullptr;
    state.record = nullptr;
    disc_close(state.disc);
    console_flush(state.console);
}

int fail(ConverterState& state) {
    release(state);
    return kExitFailure;
}

// One per process: the path buffers alone would be too much for some stacks.
ConverterState g_state;

} // namespace

int find_disc(Disc& disc) {
    for (int n = 1; n <= 4; ++n) {
        char marker[] = "DISK0n";
        marker[5] = static_cast<char>('0' + n);
        if (disc_has_file(disc, marker)) return n;
    }
    return 0;
}

int run_converter(int argc, char** argv) {
    ConverterState& state = g_state;
    state = ConverterState{};
    console_init(state.console, false);

    if (argc < 2) {
        console_write(state.console, kUsage, sizeof kUsage - 1);
        return kExitFailure;
    }

    if (disc_open(state.disc, argv[1]) == DiscOpen::BadImage) {
        console_message(state.console, "not a readable disc image![%s]\n", argv[1]);
        return fail(state);
    }
    state.disc_number = find_disc(state.disc);
    if (state.disc_number == 0) {
        console_write(state.console, kInsertDisc, sizeof kInsertDisc - 1);
        return fail(state);
    }

    state.format = format_from_flag(argc >= 3 ? argv[2] : nullptr);

    // Both buffers start zeroed, so a damaged first picture reads nothing uninitialised and
    // comes out the same on every run.
    state.record = page_buffer_alloc(kRecordBufferSize);
    state.image = page_buffer_alloc(kImageBufferSize);
    bool output_ok = output_init(state.out, nullptr, nullptr);
    if (state.record == nullptr || state.image == nullptr || !output_ok) {
        console_message(state.console, "insufficient memory!\n");
        return fail(state);
    }

    disc_path(state.disc, kArchiveName, state.archive_path);
    if (!disc_open_archive(state.disc, kArchiveName, state.archive)) {
        console_message(state.console, "file open error![%s]\n", state.archive_path);
        return fail(state);
    }

    output_install_signal_handlers();
    if (!scan_archive(state)) return fail(state);

    release(state);
    console_message(state.console, "completed!\n");
    return kExitOk;
}

} // namespace zidura
