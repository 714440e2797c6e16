// A Windows command line read into arguments as the user meant them: the usual rules, but a
// quoted folder that ends in a backslash closes its argument instead of swallowing the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/arguments.h"

namespace {

std::vector<std::string> split(const std::string& line) {
    char text[512];
    char* arguments[17];
    const int count = zidura::split_command_line(line.c_str(), text, sizeof text, arguments, 16);
    std::vector<std::string> words;
    if (count < 0) return {"(does not fit)"};
    for (int i = 0; i < count; ++i)
        words.emplace_back(arguments[i]);
    EXPECT_EQ(arguments[count], nullptr) << line;
    return words;
}

struct LineCase {
    const char* what;
    const char* line;
    std::vector<std::string> arguments;
};

class CommandLineSplit : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLineSplit, GivesTheArgumentsTheUserMeant) {
    EXPECT_EQ(split(GetParam().line), GetParam().arguments);
}

const LineCase kLines[] = {
    // A quoted folder ending in its separator, as Tab completes it: the quote closes it.
    {"trailing_backslash_in_quotes",
     R"(zidura -o "D:\out dir\" D:)",
     {"zidura", "-o", R"(D:\out dir\)", "D:"}},
    {"trailing_backslash_at_the_end",
     R"(zidura D: -o "D:\out dir\")",
     {"zidura", "D:", "-o", R"(D:\out dir\)"}},
    {"attached_value", R"(zidura "-oD:\out dir\"	D:)", {"zidura", R"(-oD:\out dir\)", "D:"}},
    {"two_quoted_folders",
     R"(zidura -r "C:\edited pics\" -o "C:\new disc\" "D:\")",
     {"zidura", "-r", R"(C:\edited pics\)", "-o", R"(C:\new disc\)", R"(D:\)"}},
    {"doubled_trailing_backslash",
     R"(zidura -o "D:\out\\" D:)",
     {"zidura", "-o", R"(D:\out\)", "D:"}},
    {"three_trailing_backslashes",
     R"(zidura -o "D:\out\\\" D:)",
     {"zidura", "-o", R"(D:\out\\)", "D:"}},
    // The usual rules everywhere else.
    {"plain_words", "zidura  Q:\tp", {"zidura", "Q:", "p"}},
    {"quoted_spaces",
     R"(zidura "C:\my discs\disc 1.cue")",
     {"zidura", R"(C:\my discs\disc 1.cue)"}},
    {"backslashes_not_before_a_quote",
     R"(zidura \\server\share\disc4 Q:\)",
     {"zidura", R"(\\server\share\disc4)", R"(Q:\)"}},
    {"escaped_quote_inside_a_word", R"(zidura a\"b "c\"d e")", {"zidura", R"(a"b)", R"(c"d e)"}},
    {"escaped_quote_outside_quotes_before_a_blank", R"(zidura a\" b)", {"zidura", R"(a")", "b"}},
    {"even_backslashes_before_a_quote", R"(zidura a\\"b c")", {"zidura", R"(a\b c)"}},
    {"quotes_closing_in_the_middle",
     R"(zidura "C:\my discs"\disc1)",
     {"zidura", R"(C:\my discs\disc1)"}},
    {"two_quotes_inside_quotes", R"(zidura "a""b" c)", {"zidura", R"(a"b)", "c"}},
    {"empty_quoted_argument", R"(zidura "" p)", {"zidura", "", "p"}},
    {"unclosed_quote", R"(zidura "D:\a b)", {"zidura", R"(D:\a b)"}},
    {"trailing_blanks", "zidura Q:  \t", {"zidura", "Q:"}},
    // The program's name: up to its closing quote, backslashes as they are.
    {"quoted_program_name",
     R"("C:\Program Files\zidura\zidura.exe" Q:)",
     {R"(C:\Program Files\zidura\zidura.exe)", "Q:"}},
    {"name_alone", "zidura.exe", {"zidura.exe"}},
    {"empty_line", "", {""}},
    // UTF-8 passes through untouched.
    {"utf8_names",
     "zidura -o \"E:\\\xe7\xb5\xb5 \xf0\x9f\x8e\xa8\\\" Q:",
     {"zidura", "-o", "E:\\\xe7\xb5\xb5 \xf0\x9f\x8e\xa8\\", "Q:"}},
};

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineSplit, testing::ValuesIn(kLines),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.what);
                         });

TEST(CommandLineSplit, RefusesWhatDoesNotFit) {
    char text[8];
    char* arguments[3];
    // Seven bytes and a terminator fit; one more does not.
    EXPECT_EQ(zidura::split_command_line("a bcdef", text, sizeof text, arguments, 2), 2);
    EXPECT_EQ(zidura::split_command_line("a bcdefg", text, sizeof text, arguments, 2), -1);
    // Two arguments fit the pointers, a third does not.
    EXPECT_EQ(zidura::split_command_line("a b c", text, sizeof text, arguments, 2), -1);
}

} // namespace
