// The console: progress lines byte for byte as a formatted print gives them, in order with the
// messages between them.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "io/console.h"

namespace zidura {
namespace {

std::string printed(std::uint64_t percent, std::uint32_t entries) {
    char line[64];
    std::snprintf(line, sizeof line, "%3" PRIu64 "%%(%3X)\r", percent, entries);
    return line;
}

TEST(Console, ProgressLinesAreTheFormattedLineAndMessagesKeepTheirPlace) {
    struct Case {
        std::uint64_t percent;
        std::uint32_t entries;
    };
    const Case cases[] = {
        {0, 0},          {7, 0xA},        {51, 0xFF},       {99, 0x100},
        {100, 0xFFF},    {102, 0x1000},   {999, 0xABCDE},   {1000, 0xFFFFFFFF},
        {123456789, 42}, {UINT64_MAX, 1}, {10, 0x7FFFFFFF},
    };
    static Console console; // the pending buffer is large: keep it off the stack
    console_init(console, false);
    std::string expected;
    ::testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        console_progress(console, c.percent, c.entries);
        expected += printed(c.percent, c.entries);
    }
    console_message(console, "between %d\n", 1);
    expected += "between 1\n";
    // Enough lines to fill the pending buffer several times over.
    for (std::uint32_t i = 0; i < 5000; ++i) {
        console_progress(console, i % 150, i);
        expected += printed(i % 150, i);
    }
    console_write(console, "completed!\n", 11);
    expected += "completed!\n";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
}

// Outside Windows, Japanese text stays UTF-8, which terminals here show; a message too long for
// its buffer loses its end rather than running past it.
TEST(Console, JapaneseTextStaysUtf8AndALongMessageStaysInItsBuffer) {
    static Console console;
    console_init(console, false);
    const std::string japanese = "Tawn Hollow Rain\xe3\x81\xae"
                                 "DISK\xe3\x82\x92\xe5\x85\xa5\n";
    const std::string path(2 * kConsoleMessageSize, 'p');
    ::testing::internal::CaptureStdout();
    console_progress(console, 5, 1);
    console_write_japanese(console, japanese.data(), japanese.size());
    console_message(console, "[%s]\n", path.c_str());
    console_message(console, "after\n");
    const std::string expected =
        printed(5, 1) + japanese + "[" + path.substr(0, kConsoleMessageSize - 2) + "after\n";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
}

} // namespace
} // namespace zidura
