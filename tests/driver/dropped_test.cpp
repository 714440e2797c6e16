// The folder a disc dropped onto the program in Explorer gives its pictures: beside the dropped
// item, never the item's own name, and for a drive a disc-numbered folder beside the program.
// A folder of pictures dropped with the disc: how the two are told apart, in either order, and
// the names of the new image and the patch beside the disc.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

TEST(DroppedEditedNames, BesideTheDiscOfItsKindAndThePatchBesideThem) {
    struct Case {
        const char* dropped;
        DiscKind kind;
        const char* extension; // of the image written, where not the dropped one's
        int disc;
        const char* program;
        const char* image; // null: no names can be given
        const char* patch;
    };
    const Case cases[] = {
        {"C:\\discs\\disc1.cue", DiscKind::Image, nullptr, 1, "C:\\z\\",
         "C:\\discs\\disc1 (edited).cue", "C:\\discs\\disc1 (edited).xdelta"},
        {"C:\\discs\\Tawn.Hollow.iso", DiscKind::Image, nullptr, 2, "",
         "C:\\discs\\Tawn.Hollow (edited).iso", "C:\\discs\\Tawn.Hollow (edited).xdelta"},
        {"D:\\ディスク 3.bin", DiscKind::Image, nullptr, 3, "", "D:\\ディスク 3 (edited).bin",
         "D:\\ディスク 3 (edited).xdelta"},
        // A CHD is written as a sheet and its .bin.
        {"C:\\discs\\disc1.chd", DiscKind::Image, ".cue", 1, "", "C:\\discs\\disc1 (edited).cue",
         "C:\\discs\\disc1 (edited).xdelta"},
        // A wrapped image as the image inside it, its own extension not doubled.
        {"C:\\discs\\disc1.zip", DiscKind::Image, ".cue", 1, "", "C:\\discs\\disc1 (edited).cue",
         "C:\\discs\\disc1 (edited).xdelta"},
        {"C:\\discs\\disc1.ISO.gz", DiscKind::Image, ".iso", 1, "", "C:\\discs\\disc1 (edited).iso",
         "C:\\discs\\disc1 (edited).xdelta"},
        {"C:\\d\\.iso.gz", DiscKind::Image, ".iso", 1, "", "C:\\d\\.iso (edited).iso",
         "C:\\d\\.iso (edited).xdelta"},
        // No extension to keep.
        {"C:\\v1.2\\image", DiscKind::Image, nullptr, 1, "", "C:\\v1.2\\image (edited)",
         "C:\\v1.2\\image (edited).xdelta"},
        // A folder: a folder beside it for the new archive; a dot in its name is no extension.
        {"C:\\discs\\Disc 1\\", DiscKind::Folder, nullptr, 1, "", "C:\\discs\\Disc 1 (edited)",
         "C:\\discs\\Disc 1 (edited).xdelta"},
        {"/home/t/disc.v2", DiscKind::Folder, nullptr, 1, "", "/home/t/disc.v2 (edited)",
         "/home/t/disc.v2 (edited).xdelta"},
        // A drive: beside the program, by the disc found, as its pictures go.
        {"Q:\\", DiscKind::DriveLetter, nullptr, 3, "C:\\z\\", "C:\\z\\disc3 (edited)",
         "C:\\z\\disc3 (edited).xdelta"},
        {"Q:", DiscKind::Folder, nullptr, 2, "C:\\z\\", "C:\\z\\disc2 (edited)",
         "C:\\z\\disc2 (edited).xdelta"},
        {"Q:", DiscKind::DriveLetter, nullptr, 1, "", nullptr, nullptr},
        {"", DiscKind::Image, nullptr, 1, "", nullptr, nullptr},
        {nullptr, DiscKind::Image, nullptr, 1, "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped != nullptr ? c.dropped : "(null)");
        char image[kPathSize] = "x";
        char patch[kPathSize] = "x";
        const bool given =
            dropped_edited_names(c.dropped, c.kind, c.extension, c.disc, c.program, image, patch);
        EXPECT_EQ(given, c.image != nullptr);
        EXPECT_EQ(std::string(image), c.image != nullptr ? c.image : "");
        EXPECT_EQ(std::string(patch), c.patch != nullptr ? c.patch : "");
    }
}

TEST(DroppedEditedNames, ANameWithNoRoomForThePatchGivesNeither) {
    // Room for " (edited).iso" but not for " (edited).xdelta".
    const std::string dropped = "C:\\" + std::string(kPathSize - 18, 'a') + ".iso";
    char image[kPathSize];
    char patch[kPathSize];
    EXPECT_FALSE(
        dropped_edited_names(dropped.c_str(), DiscKind::Image, nullptr, 1, "", image, patch));
    EXPECT_STREQ(image, "");
    EXPECT_STREQ(patch, "");
}

// A fresh folder under the test's temporary folder holding empty files of the names given.
std::string folder_of(const std::string& name, const std::vector<const char*>& files) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() /
        ("zidura-dropped-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + name);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    for (const char* file : files) {
        std::FILE* f = std::fopen((folder / file).string().c_str(), "wb");
        if (f != nullptr) std::fclose(f);
    }
    return folder.string();
}

TEST(HoldsPictures, AFolderOfPictureNamesAndNoDisc) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
        bool pictures;
    };
    const std::vector<Case> cases = {
        {"one_bmp", {"TAWNA000.BMP"}, true},
        {"png_any_case_and_others", {"tawnb012.png", "Thumbs.db", "notes.txt"}, true},
        {"no_picture_names", {"notes.txt", "TAWNA0007.PNG", "TAWNA007.PIC"}, false},
        {"empty", {}, false},
        // A disc folder holding pictures extracted into it stays a disc.
        {"with_the_archive", {"TAWNA000.BMP", "rozure.dez"}, false},
        {"with_a_marker", {"DISK02", "TAWNB000.BMP"}, false},
        {"with_a_marker_lower_case", {"TAWNC001.PNG", "disk03"}, false},
        // Not a disc's marker: a fifth disc, or a longer name.
        {"markers_of_no_disc", {"DISK05", "DISK011", "TAWND000.BMP"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = folder_of(c.name, c.files);
        EXPECT_EQ(holds_pictures(folder.c_str()), c.pictures);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A picture's file itself, and nothing at all.
    const std::string folder = folder_of("a_file", {"TAWNA000.BMP"});
    EXPECT_FALSE(holds_pictures((folder + "/TAWNA000.BMP").c_str()));
    EXPECT_FALSE(holds_pictures((folder + "/gone").c_str()));
    EXPECT_FALSE(holds_pictures(""));
    EXPECT_FALSE(holds_pictures(nullptr));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(DroppedWithPictures, TheFolderOfPicturesAndItsDiscInEitherOrder) {
    const std::string pictures = folder_of("pictures", {"TAWNA000.BMP", "TAWNA001.PNG"});
    const std::string other_pictures = folder_of("other_pictures", {"TAWNB000.BMP"});
    const std::string disc = folder_of("disc", {"DISK01", "ROZURE.DEZ"});
    const std::string image = disc + "/ROZURE.DEZ"; // any file stands for an image
    struct Case {
        const char* name;
        std::vector<std::string> items;
        bool put_back;
        int pictures;
        int disc;
    };
    const std::vector<Case> cases = {
        {"pictures, then the disc", {pictures, disc}, true, 0, 1},
        {"the disc, then the pictures", {disc, pictures}, true, 1, 0},
        {"an image, then the pictures", {image, pictures}, true, 1, 0},
        {"the pictures alone", {pictures}, false, -1, -1},
        {"two discs", {disc, image}, false, -1, -1},
        {"two folders of pictures", {pictures, other_pictures}, false, -1, -1},
        {"three items", {pictures, disc, image}, false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char*> items;
        for (const std::string& item : c.items)
            items.push_back(const_cast<char*>(item.c_str()));
        int at_pictures = -1;
        int at_disc = -1;
        EXPECT_EQ(dropped_with_pictures(items.data(), static_cast<int>(items.size()), at_pictures,
                                        at_disc),
                  c.put_back);
        EXPECT_EQ(at_pictures, c.pictures);
        EXPECT_EQ(at_disc, c.disc);
    }
    std::error_code ignored;
    for (const std::string& folder : {pictures, other_pictures, disc})
        std::filesystem::remove_all(folder, ignored);
}

} // namespace
} // namespace zidura
