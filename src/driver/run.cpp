#include "driver/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/disc_marker.h"
#include "disc/disc_image.h"
#include "disc/wrapped.h"
#include "driver/command_line.h"
#include "driver/dropped.h"
#include "driver/messages.h"
#include "driver/replace_run.h"
#include "driver/verify_run.h"
#include "platform/host_file.h"
#include "platform/launch.h"
#include "platform/page_buffer.h"
#include "run/listing.h"
#include "run/listing_json.h"
#include "run/picture_output.h"
#include "run/walk.h"

namespace zidura {
namespace {

constexpr const char kArchiveName[] = "ROZURE.DEZ";

// After the usage text, in a window of the program's own: how it is meant to be used there.
constexpr const char kDropHint[] =
    "\n\n"
    "To convert a disc, drop its image (.cue or .iso), its folder or its drive\n"
    "onto zidura.exe: the pictures go into a new folder beside it. Several\n"
    "discs dropped at once are converted one after the other. To put edited\n"
    "pictures back, drop their folder together with the disc.\n"
    "Or run zidura in a command prompt; zidura --help tells more.\n";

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

// What one run of the program holds, made once when it starts and passed down: the state of
// the disc being converted, and what converting the items dropped together keeps. On the
// heap, for the path buffers alone would be too much for some stacks.
struct ProgramRun {
    ConverterState state;
    char dropped_output[kPathSize];
    char program_folder[kPathSize];
    char fallback_output[kPathSize];
    ListTotals totals;
    JsonListing json; // the walk's lines it holds, and the archive's path as JSON
    // A folder of pictures dropped with their disc: the new image and the patch beside it.
    char edited_image[kPathSize];
    char edited_patch[kPathSize];
    // Whether each disc dropped together was completed, for the summary at the end. A command
    // line of Windows holds at most 32,767 characters, so fewer operands than this.
    bool completed[16384];
};

} // namespace

int find_disc(Disc& disc) {
    for (int n = 1; n <= 4; ++n) {
        char marker[7];
        disc_marker_name(n, marker);
        if (disc_has_file(disc, marker)) return n;
    }
    return 0;
}

namespace {

// The folder a dropped disc's pictures go into when the one beside it cannot be made: one of
// the same name in the user's Pictures folder. False when there is none to give.
bool fallback_folder(const char* wanted, char (&folder)[kPathSize]) {
    char pictures[kPathSize];
    if (!pictures_folder(pictures)) return false;
    const char* name = wanted;
    for (const char* c = wanted; *c != '\0'; ++c)
        if (*c == '\\' || *c == '/') name = c + 1;
    const int written = std::snprintf(folder, sizeof folder, "%s%s", pictures, name);
    return *name != '\0' && written > 0 && static_cast<std::size_t>(written) < sizeof folder;
}

// Makes the output folder; a folder of the program's own choosing for a dropped disc that
// cannot be made moves into the Pictures folder. False after the message.
bool make_output_folder(ProgramRun& run, const char*& folder, bool chosen) {
    ConverterState& state = run.state;
    OutputFolder made = output_make_folder(folder);
    if (made == OutputFolder::CannotCreate && chosen) {
        if (fallback_folder(folder, run.fallback_output) &&
            output_make_folder(run.fallback_output) == OutputFolder::Ok) {
            say(state,
                {.said = Said::PicturesGoIntoOther, .path = run.fallback_output, .detail = folder});
            folder = run.fallback_output;
            return true;
        }
    }
    switch (made) {
    case OutputFolder::Ok:
        if (chosen) say(state, {.said = Said::PicturesGoInto, .path = folder});
        return true;
    case OutputFolder::NotAFolder:
        say(state, {.said = Said::NotAFolder, .path = folder});
        return false;
    case OutputFolder::CannotCreate:
        say(state, {.said = Said::FolderCreateError, .path = folder});
        return false;
    }
    return false;
}

// Which of the two runs that put back a folder of pictures dropped with its disc a conversion
// is: first the patch, which tells nothing of the pictures, then the new image, which does.
// The patch comes first so that the run's last line is its usual one.
enum class DroppedPass : std::uint8_t { None, Patch, Image };

// The extension of the image a put-back writes, where it is not the dropped image's own: a
// CHD is written as a sheet and its .bin, a wrapped image as the image inside it.
const char* written_extension(const ConverterState& state) {
    const ImageLayout* layout = disc_image_layout(state.disc);
    if (state.disc.kind != DiscKind::Image || layout == nullptr) return nullptr;
    if (layout->kind == ImageKind::Chd) return ".cue";
    if (wrap_kind(state.disc.root) == WrapKind::None) return nullptr;
    const char* inner = layout->sheet_name[0] != '\0'                        ? layout->sheet_name
                        : layout->sheet[0] == '\0' && layout->file_count > 0 ? layout->files[0].name
                                                                             : "";
    const char* dot = std::strrchr(inner, '.');
    return dot != nullptr && dot != inner ? dot : nullptr;
}

// One pass of putting back the pictures dropped with their disc, once the disc and its archive
// are open. `refused` is set when the patch is one that cannot be made from such a disc.
int put_back_dropped(ProgramRun& run, const Options& options, DroppedPass pass, bool& refused) {
    ConverterState& state = run.state;
    if (!dropped_edited_names(state.disc.root, state.disc.kind, written_extension(state),
                              state.disc_number,
                              program_folder(run.program_folder) ? run.program_folder : "",
                              run.edited_image, run.edited_patch)) {
        say(state, {.said = Said::FileCreateError, .path = state.disc.root});
        return kExitFailure;
    }
    Options put = options;
    if (pass == DroppedPass::Patch) {
        say(state, {.said = Said::EditedPicturesGoInto,
                    .path = options.replace_dir,
                    .detail = run.edited_image});
        refused = !patch_possible(state);
        put.output_dir = run.edited_patch;
        const int status = replace_pictures(state, put, false);
        if (status == kExitOk)
            say(state, {.said = Said::EditedPatchGoesInto, .path = run.edited_patch});
        return status;
    }
    // A folder's or a drive's new archive goes into a folder of its own, as its pictures would.
    if (state.disc.kind != DiscKind::Image) {
        const char* folder = run.edited_image;
        if (!make_output_folder(run, folder, false)) return kExitFailure;
    }
    put.output_dir = run.edited_image;
    return replace_pictures(state, put, true);
}

// One disc, `argument`, with the options of the command line; `alone` when the program has a
// console window of its own; `pass` and `refused` as for put_back_dropped. The state starts
// afresh and is released at the end.
int convert(ProgramRun& run, const Options& options, const char* argument, bool alone,
            DroppedPass pass, bool& refused) {
    ConverterState& state = run.state;
    // A list is read, not watched: progress lines would only clutter it.
    state.console.quiet = options.quiet || options.list_only;

    DiscOpen opened = disc_open(state.disc, argument);
    if (opened == DiscOpen::BadImage) {
        say(state, {.said = Said::NotADiscImage, .path = argument});
        return fail(state);
    }
    if (opened == DiscOpen::NeedsParent) {
        say(state, {.said = Said::NeedsParentChd, .path = argument});
        return fail(state);
    }
    if (opened == DiscOpen::MissingFile) {
        // A check tells the files that are there from those that are not.
        if (options.verify_dat != nullptr && options.replace_dir == nullptr &&
            !state.disc.missing_not_a_file && verify_takes_incomplete(argument)) {
            const int checked = verify_incomplete_disc(state, options.verify_dat, argument);
            release(state);
            return checked;
        }
        say(state, {.said = state.disc.missing_not_a_file ? Said::NotAFile : Said::ImageFileMissing,
                    .path = state.disc.missing});
        return fail(state);
    }
    if (opened == DiscOpen::TooLarge) {
        say(state, {.said = Said::ImageTooLarge, .path = state.disc.missing});
        return fail(state);
    }
    if (opened == DiscOpen::Damaged) {
        say(state, {.said = Said::ImageDamaged, .path = state.disc.missing});
        return fail(state);
    }
    if (opened == DiscOpen::ScratchFailed) {
        say(state, {.said = Said::ScratchWriteError, .path = state.disc.missing});
        return fail(state);
    }
    // The image is checked before anything is made from it, and needs no marker to be.
    if (options.verify_dat != nullptr) {
        const int checked = verify_disc(state, options.verify_dat, argument);
        if (options.replace_dir == nullptr) {
            release(state);
            return checked;
        }
        if (checked != kExitOk && !options.no_verify_stop) {
            say(state, {.said = Said::ReplaceStopped, .path = argument});
            return fail(state);
        }
    }
    state.disc_number = find_disc(state.disc);
    if (state.disc_number == 0) {
        say(state, {.said = Said::InsertDisc});
        // A mistyped path is otherwise read as a drive letter and told as a missing disc.
        if (state.disc.named_nothing) say(state, {.said = Said::PathNotFound, .path = argument});
        // In a window of its own, the line alone would not say which of the items dropped is
        // no disc: a folder dropped by mistake, or the wrong one of several.
        else if (alone)
            say(state, {.said = Said::NoDiscFound, .path = argument});
        return fail(state);
    }

    const char* output_dir = options.output_dir;
    // Dropped onto the program in Explorer: into a folder beside the disc, not into the folder
    // Explorer started the program in.
    const bool chosen =
        alone && output_dir == nullptr && !options.list_only &&
        dropped_output_folder(state.disc.root, state.disc.kind, state.disc_number,
                              program_folder(run.program_folder) ? run.program_folder : "",
                              run.dropped_output);
    if (chosen) output_dir = run.dropped_output;
    if (alone && pass != DroppedPass::Image) {
        say(state, {.said = Said::DiscFrom,
                    .path = argument,
                    .count = static_cast<std::uint64_t>(state.disc_number)});
        if (!options.list_only && options.replace_dir == nullptr && output_dir == nullptr)
            say(state, {.said = Said::PicturesGoIntoHere});
    }

    state.format = options.format_given ? options.format : format_from_flag(options.flag);

    // Both buffers start zeroed, so a damaged first picture reads nothing uninitialised and
    // comes out the same on every run.
    state.record = page_buffer_alloc(kRecordBufferSize);
    state.image = page_buffer_alloc(kImageBufferSize);
    // A list writes no file; a run writes each on a worker where the machine has one to spare.
    const unsigned workers =
        options.list_only || options.replace_dir != nullptr ? 0 : output_worker_count(state.format);
    bool output_ok = outputs_start(state, workers);
    if (state.record == nullptr || state.image == nullptr || !output_ok) {
        say(state, {.said = Said::NoMemory});
        return fail(state);
    }

    disc_path(state.disc, kArchiveName, state.archive_path);
    if (!disc_open_archive(state.disc, kArchiveName, state.archive)) {
        say(state, {.said = Said::FileOpenError, .path = state.archive_path});
        return fail(state);
    }

    if (options.replace_dir != nullptr) {
        const int status = pass == DroppedPass::None
                               ? replace_pictures(state, options, true)
                               : put_back_dropped(run, options, pass, refused);
        release(state);
        return status;
    }

    // Made only now, so that a wrong disc or a missing archive leaves no empty folder behind.
    if (output_dir != nullptr && !options.list_only) {
        if (!make_output_folder(run, output_dir, chosen)) return fail(state);
        state.output_dir = output_dir;
    } else if (alone && output_dir != nullptr && !options.list_only) {
        say(state, {.said = Said::PicturesGoInto, .path = output_dir});
    }

    output_install_signal_handlers();
    const WalkConsumer consumer = options.json        ? listing_json_consumer(run.json)
                                  : options.list_only ? listing_consumer(run.totals)
                                                      : extraction_consumer();
    if (!scan_archive(state, consumer)) return fail(state);

    release(state);
    // A JSON document is all a script reads from standard output: the exit status tells the rest.
    if (!options.json) say(state, {.said = Said::Completed});
    return kExitOk;
}

// Whether an operand names a file or folder that is there.
bool names_a_path(const char* operand) {
    return operand != nullptr && operand[0] != '\0' && host_kind(operand) != HostKind::None;
}

// Everything before the first disc: the command line and what it asks for alone. Run when the
// discs are to be converted; otherwise the exit status is in `status`.
bool read_command_line(ConverterState& state, int argc, char** argv, bool alone, Options& options,
                       int& status) {
    char message[kCommandMessageSize];
    status = kExitFailure;
    switch (parse_command_line(argc, argv, options, message)) {
    case ParseResult::Run:
        return true;
    case ParseResult::Usage:
        usage(state.console);
        if (alone) console_write(state.console, kDropHint, sizeof kDropHint - 1);
        return false;
    case ParseResult::Help:
        help(state.console);
        status = kExitOk;
        return false;
    case ParseResult::Version:
        version(state.console);
        status = kExitOk;
        return false;
    case ParseResult::Error:
        console_message(state.console, "%s", message);
        usage(state.console);
        return false;
    }
    return false;
}

// Each disc starts from a state of its own; the console goes on.
void start_afresh(ConverterState& state) {
    const Console console = state.console;
    state = ConverterState{};
    state.console = console;
    messages_attach(state);
}

// A folder of pictures dropped with its disc: the patch, then the new image. A patch that
// cannot be made from such a disc (a CHD, a zip) leaves the image to be made all the same, its
// refusal told; a run that fails otherwise makes nothing more.
int put_back_dropped_pictures(ProgramRun& run, const Options& options, const char* pictures,
                              const char* disc) {
    Options put = options;
    put.replace_dir = pictures;
    put.flag = nullptr;
    bool refused = false;
    const int patched = convert(run, put, disc, true, DroppedPass::Patch, refused);
    if (patched != kExitOk && !refused) return patched;
    start_afresh(run.state);
    return convert(run, put, disc, true, DroppedPass::Image, refused);
}

} // namespace

int run_converter(int argc, char** argv) {
    launch_start();
    program_arguments(argc, argv);
    auto* run = new (std::nothrow) ProgramRun{};
    if (run == nullptr) {
        Console console;
        console_init(console, false);
        // No state to say it through: the table's line, printed here.
        char line[kConsoleMessageSize];
        message_line({.said = Said::NoMemory}, line, sizeof line);
        console_message(console, "%s\n", line);
        console_flush(console);
        return kExitFailure;
    }
    ConverterState& state = run->state;
    console_init(state.console, false);
    messages_attach(state);
    // A window of the program's own closes the moment it ends: it stays until the last
    // message has been read.
    const bool alone = launched_alone();
    Options options;
    int status = kExitFailure;
    if (read_command_line(state, argc, argv, alone, options, status)) {
        // Items dropped together onto the program come as operands, each one a path that is
        // there: every one is a disc, and never the format flag. An operand that names nothing
        // stays the flag, as a shortcut's "zidura.exe Q: p" has it.
        int discs = 1;
        if (alone) {
            const char* flag = nullptr;
            for (int i = 1; i < options.operand_count; ++i) {
                if (names_a_path(options.operands[i]))
                    options.operands[discs++] = options.operands[i];
                else if (i == 1)
                    flag = options.operands[i];
            }
            options.flag = flag;
        } else if (names_a_path(options.flag)) {
            // A script's "zidura DISC FLAG" keeps its meaning, but a second disc given the same
            // way would be lost without a word.
            say(state, {.said = Said::TakenAsFlag, .path = options.flag});
        }
        // A command line holds fewer arguments than there are entries here.
        if (discs > static_cast<int>(sizeof run->completed)) discs = sizeof run->completed;
        // Dropped is what Explorer gives: items and nothing else, no option among them.
        const bool dropped = alone && argc - 1 == options.operand_count;
        int pictures = 0;
        int disc = 0;
        if (dropped && dropped_with_pictures(options.operands, discs, pictures, disc)) {
            status = put_back_dropped_pictures(*run, options, options.operands[pictures],
                                               options.operands[disc]);
            discs = 0;
        } else {
            status = kExitOk;
        }
        for (int d = 0; d < discs; ++d) {
            if (d > 0) {
                start_afresh(state);
                console_message(state.console, "\n");
            }
            bool refused = false;
            if (dropped && holds_pictures(options.operands[d])) {
                say(state, {.said = Said::PicturesNeedTheirDisc, .path = options.operands[d]});
                run->completed[d] = false;
            } else {
                run->completed[d] = convert(*run, options, options.operands[d], alone,
                                            DroppedPass::None, refused) == kExitOk;
            }
            if (!run->completed[d]) status = kExitFailure;
        }
        if (discs > 1) {
            console_message(state.console, "\n");
            for (int d = 0; d < discs; ++d)
                say(state,
                    {.said = run->completed[d] ? Said::DiscCompleted : Said::DiscNotCompleted,
                     .path = options.operands[d]});
        }
    }
    if (alone) {
        console_message(state.console, "\nPress Enter to close this window.");
        wait_for_enter();
    }
    delete run;
    return status;
}

} // namespace zidura
