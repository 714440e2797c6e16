#include "driver/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "driver/command_line.h"
#include "driver/dropped.h"
#include "output/picture_output.h"
#include "platform/launch.h"
#include "platform/page_buffer.h"

namespace zidura {
namespace {

constexpr const char kArchiveName[] = "ROZURE.DEZ";

// "Tawn Hollow RainのDISKを入れて下さい。\n", which the console layer writes in the encoding
// this system's consoles have always shown it in.
constexpr const char kInsertDisc[] = "Tawn Hollow Rain\xe3\x81\xae"
                                     "DISK\xe3\x82\x92\xe5\x85\xa5\xe3\x82\x8c\xe3\x81\xa6\xe4\xb8"
                                     "\x8b\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82\n";

// After the usage text, in a window of the program's own: how it is meant to be used there.
constexpr const char kDropHint[] =
    "\n\n"
    "To convert a disc, drop its image (.cue or .iso), its folder or its drive\n"
    "onto zidura.exe: the pictures go into a new folder beside it.\n"
    "Or run zidura in a command prompt; zidura --help tells more.\n";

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
char g_dropped_output[kPathSize];
char g_program_folder[kPathSize];

} // namespace

int find_disc(Disc& disc) {
    for (int n = 1; n <= 4; ++n) {
        char marker[] = "DISK0n";
        marker[5] = static_cast<char>('0' + n);
        if (disc_has_file(disc, marker)) return n;
    }
    return 0;
}

namespace {

// The run itself; `alone` when the program has a console window of its own.
int convert(ConverterState& state, int argc, char** argv, bool alone) {
    Options options;
    char message[kCommandMessageSize];
    switch (parse_command_line(argc, argv, options, message)) {
    case ParseResult::Run:
        break;
    case ParseResult::Usage:
        usage(state.console);
        if (alone) console_write(state.console, kDropHint, sizeof kDropHint - 1);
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
        console_write_japanese(state.console, kInsertDisc, sizeof kInsertDisc - 1);
        return fail(state);
    }

    if (alone) {
        // Dropped onto the program in Explorer: into a folder beside the disc, not into the
        // folder Explorer started the program in.
        if (options.output_dir == nullptr && !options.list_only &&
            dropped_output_folder(options.disc, state.disc.kind, state.disc_number,
                                  program_folder(g_program_folder) ? g_program_folder : "",
                                  g_dropped_output))
            options.output_dir = g_dropped_output;
        console_message(state.console, "Tawn Hollow Rain disc %d, from %s\n", state.disc_number,
                        options.disc);
        if (!options.list_only)
            console_message(state.console, "The pictures go into %s\n",
                            options.output_dir != nullptr ? options.output_dir
                                                          : "the current folder");
    }

    state.format = options.format_given ? options.format : format_from_flag(options.flag);

    // Both buffers start zeroed, so a damaged first picture reads nothing uninitialised and
    // comes out the same on every run.
    state.record = page_buffer_alloc(kRecordBufferSize);
    state.image = page_buffer_alloc(kImageBufferSize);
    // A list writes no file; a run writes each on a worker where the machine has one to spare.
    const unsigned workers = options.list_only ? 0 : output_worker_count(state.format);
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

} // namespace

int run_converter(int argc, char** argv) {
    ConverterState& state = g_state;
    state = ConverterState{};
    console_init(state.console, false);
    // A window of the program's own closes the moment it ends: it stays until the last
    // message has been read.
    const bool alone = launched_alone();
    const int status = convert(state, argc, argv, alone);
    if (alone) {
        console_message(state.console, "\nPress Enter to close this window.");
        wait_for_enter();
    }
    return status;
}

} // namespace zidura
