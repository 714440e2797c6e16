#include "driver/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "driver/command_line.h"
#include "platform/page_buffer.h"
#include "writers/picture_output.h"

namespace zidura {
namespace {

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
    outputs_stop(state);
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

    Options options;
    char message[kCommandMessageSize];
    switch (parse_command_line(argc, argv, options, message)) {
    case ParseResult::Run:
        break;
    case ParseResult::Usage:
        usage(state.console);
        return kExitFailure;
    case ParseResult::Help:
        help(state.console);
        return kExitOk;
    case ParseResult::Version:
        version(state.console);
        return kExitOk;
    case ParseResult::Error:
        console_message(state.console, "%s", message);
        usage(state.console);
        return kExitFailure;
    case ParseResult::Unsupported:
        console_message(state.console, "%s", message);
        return kExitFailure;
    }
    // A list is read, not watched: progress lines would only clutter it.
    state.console.quiet = options.quiet || options.list_only;
    state.list_only = options.list_only;

    if (disc_open(state.disc, options.disc) == DiscOpen::BadImage) {
        console_message(state.console, "not a readable disc image![%s]\n", options.disc);
        return fail(state);
    }
    state.disc_number = find_disc(state.disc);
    if (state.disc_number == 0) {
        console_write(state.console, kInsertDisc, sizeof kInsertDisc - 1);
        return fail(state);
    }

    state.format = options.format_given ? options.format : format_from_flag(options.flag);

    // Both buffers start zeroed, so a damaged first picture reads nothing uninitialised and
    // comes out the same on every run.
    state.record = page_buffer_alloc(kRecordBufferSize);
    state.image = page_buffer_alloc(kImageBufferSize);
    // A list writes no file; a run writes each on a worker where the machine has one to spare.
    const unsigned workers =
        options.list_only ? 0 : worker_count_for_machine(output_worker_limit(state.format));
    bool output_ok = outputs_start(state, workers);
    if (state.record == nullptr || state.image == nullptr || !output_ok) {
        console_message(state.console, "insufficient memory!\n");
        return fail(state);
    }

    disc_path(state.disc, kArchiveName, state.archive_path);
    if (!disc_open_archive(state.disc, kArchiveName, state.archive)) {
        console_message(state.console, "file open error![%s]\n", state.archive_path);
        return fail(state);
    }

    // Made only now, so that a wrong disc or a missing archive leaves no empty folder behind.
    if (options.output_dir != nullptr && !options.list_only) {
        switch (output_make_folder(options.output_dir)) {
        case OutputFolder::Ok:
            break;
        case OutputFolder::NotAFolder:
            console_message(state.console, "not a folder![%s]\n", options.output_dir);
            return fail(state);
        case OutputFolder::CannotCreate:
            console_message(state.console, "folder create error![%s]\n", options.output_dir);
            return fail(state);
        }
        state.output_dir = options.output_dir;
    }

    output_install_signal_handlers();
    if (!scan_archive(state)) return fail(state);

    release(state);
    console_message(state.console, "completed!\n");
    return kExitOk;
}

} // namespace zidura
