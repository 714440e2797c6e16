#include "driver/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "disc/disc_image.h"
#include "disc/wrapped.h"
#include "driver/command_line.h"
#include "driver/dropped.h"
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

// "Tawn Hollow RainのDISKを入れて下さい。\n", which the console layer writes in the encoding
// this system's consoles have always shown it in.
constexpr const char kInsertDisc[] = "Tawn Hollow Rain\xe3\x81\xae"
                                     "DISK\xe3\x82\x92\xe5\x85\xa5\xe3\x82\x8c\xe3\x81\xa6\xe4\xb8"
                                     "\x8b\xe3\x81\x95\xe3\x81\x84\xe3\x80\x82\n";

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
        char marker[] = "DISK0n";
        marker[5] = static_cast<char>('0' + n);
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
            console_message(state.console, "The pictures go into %s (%s cannot be made)\n",
                            run.fallback_output, folder);
            folder = run.fallback_output;
            return true;
        }
    }
    switch (made) {
    case OutputFolder::Ok:
        if (chosen) console_message(state.console, "The pictures go into %s\n", folder);
        return true;
    case OutputFolder::NotAFolder:
        console_message(state.console, "not a folder![%s]\n", folder);
        return false;
    case OutputFolder::CannotCreate:
        console_message(state.console, "folder create error![%s]\n", folder);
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
        console_message(state.console, "file create errror.[%s]\n", state.disc.root);
        return kExitFailure;
    }
    Options put = options;
    if (pass == DroppedPass::Patch) {
        console_message(state.console, "The pictures of %s go into %s\n", options.replace_dir,
                        run.edited_image);
        refused = !patch_possible(state);
        put.output_dir = run.edited_patch;
        const int status = replace_pictures(state, put, false);
        if (status == kExitOk)
            console_message(state.console, "The patch goes into %s\n", run.edited_patch);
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
        console_message(state.console, "not a readable disc image![%s]\n", argument);
        return fail(state);
    }
    if (opened == DiscOpen::NeedsParent) {
        console_message(state.console, "image needs its parent CHD![%s]\n", argument);
        return fail(state);
    }
    if (opened == DiscOpen::MissingFile) {
        if (state.disc.missing_not_a_file)
            console_message(state.console, "not a regular file![%s]\n", state.disc.missing);
        else
            console_message(state.console, "image file missing![%s]\n", state.disc.missing);
        return fail(state);
    }
    if (opened == DiscOpen::TooLarge) {
        console_message(state.console, "image larger than a CD![%s]\n", state.disc.missing);
        return fail(state);
    }
    if (opened == DiscOpen::Damaged) {
        console_message(state.console, "compressed image damaged![%s]\n", state.disc.missing);
        return fail(state);
    }
    if (opened == DiscOpen::ScratchFailed) {
        console_message(state.console, "scratch file write error![%s]\n", state.disc.missing);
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
            console_message(state.console,
                            "replace stopped![%s] not the dat's dump; --no-verify-stop goes on\n",
                            argument);
            return fail(state);
        }
    }
    state.disc_number = find_disc(state.disc);
    if (state.disc_number == 0) {
        console_write_japanese(state.console, kInsertDisc, sizeof kInsertDisc - 1);
        // A mistyped path is otherwise read as a drive letter and told as a missing disc.
        if (state.disc.named_nothing)
            console_message(state.console, "path not found![%s]\n", argument);
        // In a window of its own, the line alone would not say which of the items dropped is
        // no disc: a folder dropped by mistake, or the wrong one of several.
        else if (alone)
            console_message(state.console, "no disc found![%s]\n", argument);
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
        console_message(state.console, "Tawn Hollow Rain disc %d, from %s\n", state.disc_number,
                        argument);
        if (!options.list_only && options.replace_dir == nullptr && output_dir == nullptr)
            console_message(state.console, "The pictures go into the current folder\n");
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
        console_message(state.console, "insufficient memory!\n");
        return fail(state);
    }

    disc_path(state.disc, kArchiveName, state.archive_path);
    if (!disc_open_archive(state.disc, kArchiveName, state.archive)) {
        console_message(state.console, "file open error![%s]\n", state.archive_path);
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
        console_message(state.console, "The pictures go into %s\n", output_dir);
    }

    output_install_signal_handlers();
    ListTotals totals;
    JsonListing json;
    const WalkConsumer consumer = options.json        ? listing_json_consumer(json)
                                  : options.list_only ? listing_consumer(totals)
                                                      : extraction_consumer();
    if (!scan_archive(state, consumer)) return fail(state);

    release(state);
    // A JSON document is all a script reads from standard output: the exit status tells the rest.
    if (!options.json) console_message(state.console, "completed!\n");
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
        console_message(console, "insufficient memory!\n");
        console_flush(console);
        return kExitFailure;
    }
    ConverterState& state = run->state;
    console_init(state.console, false);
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
            console_message(state.console,
                            "taken as the format flag![%s] to convert several discs, run zidura "
                            "once per disc\n",
                            options.flag);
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
                console_message(state.console,
                                "pictures need their disc too![%s] drop the folder together with "
                                "the disc\n",
                                options.operands[d]);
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
                console_message(state.console, "%s[%s]\n",
                                run->completed[d] ? "completed!" : "not completed!",
                                options.operands[d]);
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
