// How the command line splits into options, the disc and the flag, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/command_line.h"

namespace zidura {
namespace {

struct ParseCase {
    std::vector<std::string> args; // after the program name
    ParseResult result;
    const char* disc; // expected operands and options when the result is Run
    const char* flag;
    const char* output_dir;
    bool format_given;
    OutputFormat format;
    bool list_only;
    bool quiet;
    const char* message; // expected message when the result is Error
};

// The options point into `args`, which must outlive them.
ParseResult parse(std::vector<std::string>& args, Options& options,
                  char (&message)[kCommandMessageSize]) {
    std::vector<char*> argv;
    static char program[] = "zidura";
    argv.push_back(program);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(args.size() + 1), argv.data(), options, message);
}

// The arguments as a test's label shows them: "[-o][x][disc]".
std::string label_of(const std::vector<std::string>& args) {
    std::string label;
    for (const std::string& a : args)
        label += "[" + a + "]";
    return label;
}

const char* or_null(const char* s) {
    return s != nullptr ? s : "(null)";
}

TEST(CommandLine, SplitsOptionsDiscAndFlag) {
    using enum ParseResult;
    constexpr OutputFormat Bmp = OutputFormat::Bmp, Pic = OutputFormat::Pic;
    // clang-format off
    const ParseCase cases[] = {
        // The original forms: disc, then flag, further arguments ignored.
        {{"D:"}, Run, "D:", nullptr, nullptr, false, Bmp, false, false, ""},
        {{"D:", "p"}, Run, "D:", "p", nullptr, false, Bmp, false, false, ""},
        {{"D:", "b", "extra", "more"}, Run, "D:", "b", nullptr, false, Bmp, false, false, ""},
        {{""}, Run, "", nullptr, nullptr, false, Bmp, false, false, ""},
        {{"", "p"}, Run, "", "p", nullptr, false, Bmp, false, false, ""},
        // Options anywhere, in every spelling; the last of a repeated one wins.
        {{"-o", "out", "D:"}, Run, "D:", nullptr, "out", false, Bmp, false, false, ""},
        {{"D:", "--output=a/b", "p"}, Run, "D:", "p", "a/b", false, Bmp, false, false, ""},
        {{"--output", "x", "-oy", "D:"}, Run, "D:", nullptr, "y", false, Bmp, false, false, ""},
        {{"-f", "pic", "D:", "b"}, Run, "D:", "b", nullptr, true, Pic, false, false, ""},
        {{"--format=BMP", "D:", "p"}, Run, "D:", "p", nullptr, true, Bmp, false, false, ""},
        {{"-lq", "D:"}, Run, "D:", nullptr, nullptr, false, Bmp, true, true, ""},
        {{"-qlo", "out", "D:"}, Run, "D:", nullptr, "out", false, Bmp, true, true, ""},
        {{"--list", "--quiet", "D:"}, Run, "D:", nullptr, nullptr, false, Bmp, true, true, ""},
        // A value is taken as it stands, even one that looks like an option.
        {{"-o", "-q", "D:"}, Run, "D:", nullptr, "-q", false, Bmp, false, false, ""},
        // "--" ends the options: what follows is the disc and the flag.
        {{"-q", "--", "-x", "-p"}, Run, "-x", "-p", nullptr, false, Bmp, false, true, ""},
        {{"--", "--"}, Run, "--", nullptr, nullptr, false, Bmp, false, false, ""},
        // No disc named: the usage text alone.
        {{}, Usage, nullptr, nullptr, nullptr, false, Bmp, false, false, ""},
        {{"-q", "--list"}, Usage, nullptr, nullptr, nullptr, false, Bmp, false, false, ""},
        {{"--"}, Usage, nullptr, nullptr, nullptr, false, Bmp, false, false, ""},
        // Help and version win over what follows them, not over an error before them.
        {{"D:", "-h", "-x"}, Help, nullptr, nullptr, nullptr, false, Bmp, false, false, ""},
        {{"--version", "D:"}, Version, nullptr, nullptr, nullptr, false, Bmp, false, false, ""},
        {{"-qV"}, Version, nullptr, nullptr, nullptr, false, Bmp, false, false, ""},
        {{"-x", "-h"}, Error, nullptr, nullptr, nullptr, false, Bmp, false, false, "unknown option![-x]\n"},
        // Refusals, each naming the option.
        {{"-qz", "D:"}, Error, nullptr, nullptr, nullptr, false, Bmp, false, false, "unknown option![-z]\n"},
        {{"--outputs=x", "D:"}, Error, nullptr, nullptr, nullptr, false, Bmp, false, false, "unknown option![--outputs]\n"},
        {{"-", "D:"}, Error, nullptr, nullptr, nullptr, false, Bmp, false, false, "unknown option![-]\n"},
        {{"D:", "-o"}, Error, nullptr, nullptr, nullptr, false, Bmp, false, false, "option needs a value![-o]\n"},
        {{"D:", "-lqf"}, Error, nullptr, nullptr, nullptr, false, Bmp, false, false, "option needs a value![-f]\n"},
        {{"--output=", "D:"}, Error, nullptr, nullptr, nullptr, false, Bmp, false, false, "option needs a value![--output]\n"},
        {{"-o", "", "D:"}, Error, nullptr, nullptr, nullptr, false, Bmp, false, false, "option needs a value![-o]\n"},
        {{"--quiet=yes", "D:"}, Error, nullptr, nullptr, nullptr, false, Bmp, false, false, "option takes no value![--quiet]\n"},
        {{"-f", "gif", "D:"}, Error, nullptr, nullptr, nullptr, false, Bmp, false, false, "unknown format![gif]\n"},
        {{"--format=pngx", "D:"}, Error, nullptr, nullptr, nullptr, false, Bmp, false, false, "unknown format![pngx]\n"},
    };
    // clang-format on
    for (const ParseCase& c : cases) {
        const std::string label = label_of(c.args);
        Options options;
        char message[kCommandMessageSize];
        std::vector<std::string> args = c.args;
        ParseResult result = parse(args, options, message);
        ASSERT_EQ(result, c.result) << label;
        if (result == Error) {
            EXPECT_STREQ(message, c.message) << label;
        }
        if (result != Run) continue;
        EXPECT_STREQ(or_null(options.disc), or_null(c.disc)) << label;
        EXPECT_STREQ(or_null(options.flag), or_null(c.flag)) << label;
        EXPECT_STREQ(or_null(options.output_dir), or_null(c.output_dir)) << label;
        EXPECT_EQ(options.format_given, c.format_given) << label;
        if (c.format_given) {
            EXPECT_EQ(options.format, c.format) << label;
        }
        EXPECT_EQ(options.list_only, c.list_only) << label;
        EXPECT_EQ(options.quiet, c.quiet) << label;
    }
}

// Putting pictures back: the folder, --grow, and the output it always needs.
TEST(CommandLine, ReplaceTakesAFolderAndNeedsAnOutput) {
    struct Case {
        std::vector<std::string> args;
        ParseResult result;
        const char* replace_dir;
        bool grow;
        const char* message;
    };
    // clang-format off
    const Case cases[] = {
        {{"-r", "edited", "-o", "new.iso", "disc.iso"}, ParseResult::Run, "edited", false, ""},
        {{"--replace=edited", "--grow", "-onew", "disc"}, ParseResult::Run, "edited", true, ""},
        {{"-qredited", "disc", "--output", "out"}, ParseResult::Run, "edited", false, ""},
        {{"-r", "edited", "disc"}, ParseResult::Error, nullptr, false, "replace needs an output![-o]\n"},
        {{"-r", "edited", "-l", "-o", "x", "disc"}, ParseResult::Error, nullptr, false, "option not with a replace![--list]\n"},
        {{"--grow", "-o", "x", "disc"}, ParseResult::Error, nullptr, false, "option only with a replace![--grow]\n"},
        {{"--grow=yes", "disc"}, ParseResult::Error, nullptr, false, "option takes no value![--grow]\n"},
        {{"disc", "-r"}, ParseResult::Error, nullptr, false, "option needs a value![-r]\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string label = label_of(c.args);
        Options options;
        char message[kCommandMessageSize];
        std::vector<std::string> args = c.args;
        ASSERT_EQ(parse(args, options, message), c.result) << label;
        if (c.result == ParseResult::Error) {
            EXPECT_STREQ(message, c.message) << label;
            continue;
        }
        EXPECT_STREQ(options.replace_dir, c.replace_dir) << label;
        EXPECT_EQ(options.grow, c.grow) << label;
    }
}

// The check against a datafile and the JSON listing: their values, and that --json is a listing.
TEST(CommandLine, VerifyAndJsonOptions) {
    struct Case {
        std::vector<std::string> args;
        const char* verify_dat;
        bool no_verify_stop;
        bool json;
        bool list_only;
        const char* replace_dir;
    };
    // clang-format off
    const Case cases[] = {
        {{"--verify", "redump.dat", "disc.cue"}, "redump.dat", false, false, false, nullptr},
        {{"disc.cue", "--verify=a b.dat"}, "a b.dat", false, false, false, nullptr},
        {{"-r", "edited", "-o", "new.cue", "--verify", "d.dat", "--no-verify-stop", "disc.cue"}, "d.dat", true, false, false, "edited"},
        {{"--json", "disc"}, nullptr, false, true, true, nullptr},
        {{"-l", "--json", "disc"}, nullptr, false, true, true, nullptr},
        {{"--list", "disc"}, nullptr, false, false, true, nullptr},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string label = label_of(c.args);
        Options options;
        char message[kCommandMessageSize];
        std::vector<std::string> args = c.args;
        ASSERT_EQ(parse(args, options, message), ParseResult::Run) << label << message;
        EXPECT_STREQ(or_null(options.verify_dat), or_null(c.verify_dat)) << label;
        EXPECT_EQ(options.no_verify_stop, c.no_verify_stop) << label;
        EXPECT_EQ(options.json, c.json) << label;
        EXPECT_EQ(options.list_only, c.list_only) << label;
        EXPECT_STREQ(or_null(options.replace_dir), or_null(c.replace_dir)) << label;
    }
}

// Every operand in order, for the discs dropped together: the values of options between them
// (attached or in the next argument) and everything after "--" are told apart.
TEST(CommandLine, GathersEveryOperandInOrder) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> operands;
    } cases[] = {
        {{"a.cue", "P:\\b.cue", "c"}, {"a.cue", "P:\\b.cue", "c"}},
        {{"-o", "out", "a", "-q", "b", "--format=png", "c"}, {"a", "b", "c"}},
        {{"a", "-lo", "x y", "--", "-b", "--"}, {"a", "-b", "--"}},
        {{"-q"}, {}},
    };
    for (const auto& c : cases) {
        Options options;
        char message[kCommandMessageSize];
        // The operands are gathered in argv itself, which must outlive them.
        std::vector<std::string> args = c.args;
        std::vector<char*> argv{const_cast<char*>("zidura")};
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        parse_command_line(static_cast<int>(argv.size() - 1), argv.data(), options, message);
        std::vector<std::string> got(options.operands, options.operands + options.operand_count);
        EXPECT_EQ(got, c.operands) << c.args.front();
    }
}

TEST(CommandLine, PngFormatExistsOnlyWhereBuilt) {
    Options options;
    char message[kCommandMessageSize];
    std::vector<std::string> args = {"-f", "png", "D:"};
    ParseResult result = parse(args, options, message);
    ASSERT_EQ(result, ParseResult::Run);
    EXPECT_TRUE(options.format_given);
    EXPECT_EQ(options.format, OutputFormat::Png);
}

} // namespace
} // namespace zidura
