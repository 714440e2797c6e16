/*
 * Turns the program's arguments into an Options and a ParseResult, and writes the usage, help and
 * version texts to a console. Parsing goes in two stages: a walk over the arguments looks options
 * up in one table and applies them one at a time, then a run of checks refuses combinations that
 * contradict each other. Errors leave through one helper, which fills the caller's message buffer.
 * The strings kept in Options are pointers into argv, so argv must outlive them. FLAG is stored as
 * typed and turned into a format by a separate call.
 */
#include "driver/command_line.h"

#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "driver/messages.h"

#if !defined(ZIDURA_VERSION)
#error "ZIDURA_VERSION must come from the build"
#endif

namespace zidura {
namespace {

// Ends without a newline, so whatever is printed after it continues on the same line.
constexpr const char kUsage[] = "zidura <CD-DRIVE> <FLAG>\n    flag:b|p";

// Written by hand and tied to neither kOptions nor apply: a new option needs its lines here as
// well as a row in the table and a case in apply.
constexpr const char kHelp[] =
    "Usage: zidura [OPTION]... DISC [FLAG]\n"
    "       zidura -r DIR -o OUT [--grow] [--verify DAT [--no-verify-stop]] [-q] DISC\n"
    "       zidura --verify DAT DISC\n"
    "Copies every picture of the archive ROZURE.DEZ on one disc of Tawn Hollow Rain into\n"
    "image files named TAWNxNNN.BMP, .PIC or .PNG: x is the disc letter, A to D, and NNN the\n"
    "entry number in hexadecimal.\n"
    "\n"
    "DISC is the disc: a drive letter on Windows (D, D: and D:\\ are the same), the folder\n"
    "where the disc is mounted, a folder holding a copy of its files,\n"
    "an image of it (.iso; .cue or .toc with its .bin; .nrg; .img with its .ccd; .mdf with\n"
    "its .mds; .cdi; .b6t or .b00; readcd's NAME.toc with NAME; a raw .bin alone; a .chd;\n"
    "any of these in a .zip or .7z, or as .ecm, .gz, .xz or .bz2; an .isz), or a drive's\n"
    "device on Linux (/dev/sr0), read without mounting.\n"
    "FLAG is the format: png for PNG, otherwise only its first letter\n"
    "counts: p for PIC, b or anything else for BMP, the default.\n"
    "\n"
    "Options:\n"
    "  -o, --output DIR     write the files into DIR, created if missing, instead of the\n"
    "                       current folder\n"
    "  -f, --format FORMAT  bmp, pic or png; overrides FLAG\n"
    "  -l, --list           write no file: list every picture entry (number, byte offset,\n"
    "                       kind, width x height, the file it would give or why it gives\n"
    "                       none, and the bytes its sectors leave free), then a summary; no\n"
    "                       progress line\n"
    "  --json               the listing of --list as one JSON document, for scripts\n"
    "  -q, --quiet          no progress line\n"
    "  -r, --replace DIR    put the pictures of DIR (TAWNxNNN.PNG or .BMP, as zidura names\n"
    "                       them) back into the archive: needs -o OUT, the new ROZURE.DEZ\n"
    "                       (inside OUT when it is a folder) or, for an image, the new image\n"
    "                       of the same kind; the disc itself is only read\n"
    "  --grow               with -r and a disc folder: a picture may take more sectors than\n"
    "                       its entry has, moving the entries after it\n"
    "  --verify DAT         check every file of the disc image against the datafile DAT\n"
    "                       (Logiqx XML or clrmamepro), matched by their hashes; alone it\n"
    "                       writes nothing, with -r it stops unless the image is the dat's\n"
    "  --no-verify-stop     with -r and --verify: put the pictures back even so\n"
    "  -h, --help           print this help and exit\n"
    "  -V, --version        print the version and exit\n"
    "  --                   end of the options: DISC and FLAG follow, even if they begin\n"
    "                       with '-'\n"
    "\n"
    "Examples:\n"
    "  zidura D:                     BMP files from drive D: into the current folder\n"
    "  zidura D: p                   PIC files\n"
    "  zidura -f png -o disc1 D:     PNG files into the folder disc1\n"
    "  zidura --list /media/cdrom    list the pictures of the disc mounted there\n"
    "  zidura --verify redump.dat disc1.cue\n"
    "                                whether disc1.cue and its tracks are the dump the\n"
    "                                datafile lists\n"
    "  zidura -r edited -o new.iso disc1.iso\n"
    "                                the pictures of the folder edited put back into a\n"
    "                                copy of disc1.iso\n"
    "\n"
    "Exit status: 0 once the whole archive has been walked, 1 on any failure (a wrong command\n"
    "line, no disc, unreadable sectors or a disc that has gone, a file or folder that cannot\n"
    "be written). With --verify alone: 0 when the image is a dump the datafile lists, else 1.\n";

// One option as the lookups see it: long_name is held without its leading dashes, and a short_name
// of '\0' marks an option that has a long form only. takes_value decides whether the parser
// consumes an argument for it.
struct OptionInfo {
    char short_name;
    const char* long_name;
    bool takes_value;
};

// The lookups return the first row that matches, so names must stay unique. A row that apply has
// no case for would be accepted and change nothing.
constexpr OptionInfo kOptions[] = {
    {'o', "output", true},
    {'f', "format", true},
    {'l', "list", false},
    {'q', "quiet", false},
    {'h', "help", false},
    {'V', "version", false},
    {'r', "replace", true},
    {'\0', "grow", false},
    {'\0', "json", false},
    {'\0', "verify", true},
    {'\0', "no-verify-stop", false},
};

// The '\0' test comes first because the rows without a short name hold '\0' themselves; without
// it, such a lookup would return the row for "grow".
const OptionInfo* find_short(char name) {
    if (name == '\0') return nullptr;
    for (const OptionInfo& option_info : kOptions)
        if (option_info.short_name == name) return &option_info;
    return nullptr;
}

// `name` is the text after "--" up to '=' or the end, `length` characters.
const OptionInfo* find_long(const char* name, std::size_t length) {
    // Comparing lengths before characters makes the match exact: "out" does not find "output",
    // while the first 6 characters of "output=dir" do. Case counts.
    for (const OptionInfo& option_info : kOptions)
        if (std::strlen(option_info.long_name) == length &&
            std::strncmp(option_info.long_name, name, length) == 0)
            return &option_info;
    return nullptr;
}

// The table's line for the option or value named, `name_length` characters of `name` (an
// option typed with '=' is named without its value), and the newline the usage text follows.
ParseResult fail(char (&message)[kCommandMessageSize], Said said, const char* name,
                 std::size_t name_length) {
    // The precision bounds the read, so `name` need not end in a null; the two-character name
    // built for a short option does not. A name too long for the buffer is cut.
    char named[kCommandMessageSize];
    std::snprintf(named, sizeof named, "%.*s", static_cast<int>(name_length), name);
    // The size passed is one less than the buffer's, which keeps a byte back for the newline
    // appended next.
    message_line({.said = said, .path = named}, message, sizeof message - 1);
    std::strcat(message, "\n");
    return ParseResult::Error;
}

// Applies one option; `value` is its value when it takes one. Run means "go on".
ParseResult apply(const OptionInfo& option_info, const char* value, Options& options,
                  char (&message)[kCommandMessageSize]) {
    // Options with a short name are told apart by it, the others by their long name. A repeated
    // option overwrites the earlier value: "-f bmp -f png" leaves Png.
    switch (option_info.short_name) {
    case 'o':
        options.output_dir = value;
        break;
    case 'f':
        if (same_ignoring_case(value, "bmp")) {
            options.format = OutputFormat::Bmp;
        } else if (same_ignoring_case(value, "pic")) {
            options.format = OutputFormat::Pic;
        } else if (same_ignoring_case(value, "png")) {
            options.format = OutputFormat::Png;
        } else {
            return fail(message, Said::UnknownFormat, value, std::strlen(value));
        }
        // Records that the format was typed, which the format value alone cannot show when it
        // equals the default.
        options.format_given = true;
        break;
    case 'l':
        options.list_only = true;
        break;
    case 'q':
        options.quiet = true;
        break;
    case 'r':
        options.replace_dir = value;
        break;
    case '\0': // the options without a short name
        if (std::strcmp(option_info.long_name, "grow") == 0) options.grow = true;
        if (std::strcmp(option_info.long_name, "json") == 0) options.json = true;
        if (std::strcmp(option_info.long_name, "verify") == 0) options.verify_dat = value;
        if (std::strcmp(option_info.long_name, "no-verify-stop") == 0)
            options.no_verify_stop = true;
        break;
    case 'h':
        // Help and Version are not Run, so the walk stops here: later arguments go unread and the
        // combination checks are skipped.
        return ParseResult::Help;
    case 'V':
        return ParseResult::Version;
    }
    return ParseResult::Run;
}

} // namespace

ParseResult parse_command_line(int argc, char** argv, Options& options,
                               char (&message)[kCommandMessageSize]) {
    options = Options{};
    message[0] = '\0';
    bool options_ended = false;
    int operands = 0;
    // Operands are gathered in place at the front of argv, which reorders it: for "zidura -q D:
    // p", "D:" moves from argv[2] to argv[1] and "p" from argv[3] to argv[2]. Option values
    // already stored are unaffected, since they point at the strings and not at the slots.
    options.operands = argc > 0 ? argv + 1 : argv;

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // An empty argument does not begin with '-' and so counts as an operand. Operands past the
        // second are kept in the list and counted, not refused here.
        if (options_ended || arg[0] != '-') {
            if (operands == 0) options.disc = arg;
            if (operands == 1) options.flag = arg;
            // The slot it goes into lies at or before this one.
            options.operands[operands++] = argv[i];
            options.operand_count = operands;
            continue;
        }
        // The first "--" is dropped; a second one comes after options_ended is set and is an
        // operand. Directly after an option that still needs its value, "--" is taken as that
        // value.
        if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
            continue;
        }

        ParseResult result = ParseResult::Run;
        if (arg[1] == '-') {
            const char* name = arg + 2;
            // The first '=' splits name from value, so "--output=a=b" gives the value "a=b". Error
            // calls add 2 to name_length to take in the leading dashes.
            const char* equals = std::strchr(name, '=');
            std::size_t name_length =
                equals ? static_cast<std::size_t>(equals - name) : std::strlen(name);
            const OptionInfo* option_info = find_long(name, name_length);
            if (option_info == nullptr)
                return fail(message, Said::UnknownOption, arg, name_length + 2);
            const char* value = nullptr;
            if (option_info->takes_value) {
                // The next argument is taken whatever it begins with, and ++i keeps the walk from
                // reading it again: "--output -q" names a folder "-q".
                value = equals ? equals + 1 : i + 1 < argc ? argv[++i] : nullptr;
                // An empty folder or format would only fail later, and less clearly.
                if (value == nullptr || value[0] == '\0')
                    return fail(message, Said::OptionNeedsValue, arg, name_length + 2);
            } else if (equals) {
                return fail(message, Said::OptionTakesNoValue, arg, name_length + 2);
            }
            result = apply(*option_info, value, options, message);
        } else if (arg[1] == '\0') {
            // A lone "-" is refused as an unknown option; to pass it as an operand, put "--"
            // before it.
            return fail(message, Said::UnknownOption, arg, 1);
        } else {
            // Letters may be run together: "-lq" applies both, and "-qoout" sets quiet and then
            // the folder "out". The loop ends at the first result other than Run, so "-hx" gives
            // Help without looking at 'x'.
            for (const char* c = arg + 1; *c != '\0' && result == ParseResult::Run; ++c) {
                const OptionInfo* option_info = find_short(*c);
                const char name[] = {'-', *c};
                if (option_info == nullptr) return fail(message, Said::UnknownOption, name, 2);
                if (!option_info->takes_value) {
                    result = apply(*option_info, nullptr, options, message);
                    continue;
                }
                // The value is the rest of this argument, or else the next one.
                const char* value = c[1] != '\0' ? c + 1 : i + 1 < argc ? argv[++i] : nullptr;
                if (value == nullptr || value[0] == '\0')
                    return fail(message, Said::OptionNeedsValue, name, 2);
                result = apply(*option_info, value, options, message);
                // The value used up the rest of this argument, so its characters must not be read
                // as further options.
                break;
            }
        }
        if (result != ParseResult::Run) return result;
    }
    // Putting pictures back writes one new archive or image, and nothing else.
    if (options.replace_dir != nullptr && options.output_dir == nullptr)
        return fail(message, Said::ReplaceNeedsOutput, "-o", 2);
    if (options.replace_dir != nullptr && options.list_only)
        return fail(message, Said::OptionNotWithReplace, "--list", 6);
    if (options.grow && options.replace_dir == nullptr)
        return fail(message, Said::OptionOnlyWithReplace, "--grow", 6);
    // A JSON document is the listing's other form; a check writes nothing of its own but lines.
    if (options.json && options.replace_dir != nullptr)
        return fail(message, Said::OptionNotWithReplace, "--json", 6);
    if (options.verify_dat != nullptr && options.list_only)
        return fail(message, Said::OptionNotWithVerify, "--list", 6);
    if (options.verify_dat != nullptr && options.json)
        return fail(message, Said::OptionNotWithVerify, "--json", 6);
    // Without -r a check has no output for -o to name. With -r, -o is required by the earlier
    // check and passes here.
    if (options.verify_dat != nullptr && options.replace_dir == nullptr &&
        options.output_dir != nullptr)
        return fail(message, Said::OptionNotWithVerify, "-o", 2);
    if (options.no_verify_stop && options.verify_dat == nullptr)
        return fail(message, Said::OptionOnlyWithVerify, "--no-verify-stop", 16);
    if (options.no_verify_stop && options.replace_dir == nullptr)
        return fail(message, Said::OptionOnlyWithReplace, "--no-verify-stop", 16);
    // Set after the checks, so that "--json --verify DAT" is refused under the name typed,
    // "--json", and not as "--list". json stays set beside list_only to tell the two forms apart.
    if (options.json) options.list_only = true;
    // A missing disc is looked for last, so "zidura --grow" reports the misplaced option, while
    // "zidura" alone gives Usage with an empty message.
    return options.disc != nullptr ? ParseResult::Run : ParseResult::Usage;
}

// The full word "png" must be tested before the first letter, or it would give Pic. "pn" and
// "pngs" do give Pic; an empty flag gives Bmp.
OutputFormat format_from_flag(const char* flag) {
    if (flag == nullptr) return OutputFormat::Bmp;
    if (same_ignoring_case(flag, "png")) return OutputFormat::Png;
    return flag[0] == 'p' || flag[0] == 'P' ? OutputFormat::Pic : OutputFormat::Bmp;
}

void usage(Console& console) {
    // The size less one leaves out the literal's terminating null.
    console_write(console, kUsage, sizeof kUsage - 1);
}

void help(Console& console) {
    console_write(console, kHelp, sizeof kHelp - 1);
}

// ZIDURA_VERSION has to be defined as a string, since it fills a %s.
void version(Console& console) {
    console_message(console, "zidura %s\n", ZIDURA_VERSION);
}

} // namespace zidura
