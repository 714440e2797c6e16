#include <gtest/gtest.h>

#include "common/output_name.h"

namespace zidura {
namespace {

struct NameCase {
    int disc;
    std::uint32_t entry;
    const char* extension;
    const char* expected;
};

TEST(OutputName, FollowsDiscLetterAndHexadecimalEntry) {
    const NameCase cases[] = {
        {1, 0, ".BMP", "TAWNA000.BMP"},
        {1, 7, ".BMP", "TAWNA007.BMP"},
        {2, 10, ".BMP", "TAWNB00A.BMP"},
        {3, 0xABC, ".PIC", "TAWNCABC.PIC"},
        {4, 0xFFF, ".BMP", "TAWNDFFF.BMP"},
        // From the 4097th entry on the number takes the digits it needs, so no name repeats.
        {1, 0x1000, ".BMP", "TAWNA1000.BMP"},
        {4, 0xFFFFFFFF, ".PIC", "TAWNDFFFFFFFF.PIC"},
    };
    for (const NameCase& c : cases) {
        char prefix[6];
        output_prefix(prefix, c.disc);
        char name[kOutputNameSize];
        output_name(name, prefix, c.entry, c.extension);
        EXPECT_STREQ(name, c.expected) << "disc " << c.disc << " entry " << c.entry;
    }
}

} // namespace
} // namespace zidura
