// The folder a disc dropped onto the program in Explorer gives its pictures: beside the dropped
// item, never the item's own name, and for a drive a disc-numbered folder beside the program.
#include <gtest/gtest.h>

#include <string>

#include "driver/dropped.h"

namespace zidura {
namespace {

TEST(DroppedOutputFolder, LiesBesideTheDroppedItemUnderANameItDoesNotHave) {
    struct Case {
        const char* dropped;
        DiscKind kind;
        int disc;
        const char* program;
        const char* expected; // null: no folder can be given
    };
    const Case cases[] = {
        // Images: the name without its extension, only the last one.
        {"C:\\discs\\disc1.cue", DiscKind::Image, 1, "C:\\zidura\\", "C:\\discs\\disc1"},
        {"C:\\discs\\Tawn.Hollow.iso", DiscKind::Image, 2, "", "C:\\discs\\Tawn.Hollow"},
        {"D:\\ディスク 3.bin", DiscKind::Image, 3, "", "D:\\ディスク 3"},
        // A dot in a folder's name above the image is no extension of the image.
        {"C:\\v1.2\\image", DiscKind::Image, 1, "", "C:\\v1.2\\image pictures"},
        // A dot that starts the name is none either.
        {"C:\\discs\\.iso", DiscKind::Image, 1, "", "C:\\discs\\.iso pictures"},
        {"disc4.cue", DiscKind::Image, 4, "", "disc4"},
        // Folders: their name cannot be taken, so a word is added; trailing separators go.
        {"C:\\discs\\Disc 1", DiscKind::Folder, 1, "", "C:\\discs\\Disc 1 pictures"},
        {"C:\\discs\\disc1.copy\\", DiscKind::Folder, 1, "", "C:\\discs\\disc1.copy pictures"},
        {"E:\\名前/", DiscKind::Folder, 2, "", "E:\\名前 pictures"},
        // Drives, however named: beside the program, by the disc found in them.
        {"Q", DiscKind::DriveLetter, 3, "C:\\tools\\zidura\\", "C:\\tools\\zidura\\disc3"},
        {"Q:\\", DiscKind::DriveLetter, 1, "C:\\z\\", "C:\\z\\disc1"},
        {"Q:\\", DiscKind::Folder, 2, "C:\\z\\", "C:\\z\\disc2"},
        {"Q:", DiscKind::Folder, 4, "C:\\z\\", "C:\\z\\disc4"},
        // A drive with no program folder known, and nothing named at all.
        {"Q:", DiscKind::DriveLetter, 1, "", nullptr},
        {"Q:", DiscKind::DriveLetter, 1, nullptr, nullptr},
        {"\\\\", DiscKind::Folder, 1, "", nullptr},
        {"", DiscKind::Image, 1, "", nullptr},
        {nullptr, DiscKind::Image, 1, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped != nullptr ? c.dropped : "(null)");
        char folder[kPathSize];
        folder[0] = 'x';
        bool given = dropped_output_folder(c.dropped, c.kind, c.disc, c.program, folder);
        EXPECT_EQ(given, c.expected != nullptr);
        EXPECT_EQ(std::string(folder), c.expected != nullptr ? c.expected : "");
    }
}

TEST(DroppedOutputFolder, ANameThatWouldNotFitGivesNone) {
    // Room for the name itself but not for the word after it.
    std::string dropped = "C:\\" + std::string(kPathSize - 8, 'a');
    char folder[kPathSize];
    EXPECT_FALSE(dropped_output_folder(dropped.c_str(), DiscKind::Folder, 1, "", folder));
    EXPECT_STREQ(folder, "");
    std::string program(kPathSize - 3, 'p');
    EXPECT_FALSE(dropped_output_folder("Q:", DiscKind::DriveLetter, 1, program.c_str(), folder));
    EXPECT_STREQ(folder, "");
}

} // namespace
} // namespace zidura
