// The command line: options, then the disc and the format flag as the program always took them.
//
// An argument that begins with '-' is an option, wherever it stands, until "--"; the first other
// argument names the disc, the second is the flag, and any further ones are ignored (but for
// the discs dropped together onto the program, which the run reads from `operands`). Short
// options may be bundled ("-lq") and take their value attached or as the next argument ("-oDIR",
// "-o DIR"); long ones take it after '=' or as the next argument.
#pragma once

#include <cstddef>

#include "io/console.h"
#include "run/state.h"

namespace zidura {

struct Options {
    const char* disc;        // first operand, or null when there is none
    const char* flag;        // second operand, or null
    const char* output_dir;  // -o: null for the current folder; with -r, the new archive or image
    const char* replace_dir; // -r: the folder of pictures to put back, or null for an extraction
    bool format_given;       // -f was given: `format` overrides the flag
    OutputFormat format;
    bool list_only;         // -l
    bool quiet;             // -q
    bool grow;              // --grow: a replaced picture may take more sectors than its entry has
    bool json;              // --json: the listing as one JSON document (list_only is set with it)
    const char* verify_dat; // --verify: the datafile the disc image's files are checked against
    bool no_verify_stop;    // --no-verify-stop: a replace goes on after a failed check
    // Every operand in order, the disc and the flag among them: the parse gathers them at the
    // front of argv, after the program's name, in slots whose arguments it has already read.
    char** operands;
    int operand_count;
};

enum class ParseResult : std::uint8_t {
    Run,     // options and operands are in place
    Usage,   // no disc named: only the usage text
    Help,    // -h
    Version, // -V
    Error,   // `message` names what is wrong; the usage text follows it
};

inline constexpr std::size_t kCommandMessageSize = 256;

ParseResult parse_command_line(int argc, char** argv, Options& options,
                               char (&message)[kCommandMessageSize]);

// The format the second operand asks for, when no -f is given. "png", in any case, is PNG: a
// user who types it means it, and its first letter alone would give PIC. Otherwise only the
// first letter counts, as it always did: p for PIC, anything else (or no flag) BMP.
OutputFormat format_from_flag(const char* flag);

// "zidura <CD-DRIVE> <FLAG>\n    flag:b|p", with no newline after it.
void usage(Console& console);
// Every option, the flag letters, examples and exit statuses.
void help(Console& console);
void version(Console& console);

} // namespace zidura
