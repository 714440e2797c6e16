// The real program from its command line: the original forms, the options, the output folder,
// the listing and PNG files, each checked by exit status, messages and the files left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "fixture/fixture.h"
#include "support/disc_run.h"
#include "support/messages.h"
#include "support/png_reader.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::fresh_dir;
using testing_support::kInsertDisc;
// Held as a std::string because the refusal cases append it to a plain literal with +, which needs
// a string object on one side.
const std::string kUsage = testing_support::kUsage;
using testing_support::read_file;
using testing_support::run_zidura;

// The pictures of the small disc, so that a test can compare decoded files with them.
fixture::Picture small_picture(int index) {
    // The same index must give the same picture at every call: the PNG test builds the pictures
    // again and compares them with files made from an earlier call. Any index other than 0 and 1
    // gives the 8x8 picture.
    switch (index) {
    case 0:
        return fixture::make_picture(fixture::PictureKind::Shapes, 40, 30, 11);
    // 33 x 17 is 561 pixels, not far above the 512 that a picture needs to give a file. The 8x8
    // picture below, with 64, falls under that limit.
    case 1:
        return fixture::make_picture(fixture::PictureKind::Gradient, 33, 17, 12);
    default:
        return fixture::make_picture(fixture::PictureKind::Gradient, 8, 8, 13);
    }
}

// Two pictures that give files, one of each entry kind, and one too small to give one.
std::vector<std::uint8_t> small_archive() {
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    fixture::add_entry(
        builder, fixture::make_picture_entry(small_picture(0), fixture::EntryKind::Direct, 0x11));
    // The filler takes up room without counting as an entry: the list shows the pictures around it
    // at 0x800 and 0x2000, not in neighbouring sectors, yet numbers them 000 and 001.
    fixture::add_filler(builder, 2, 5);
    fixture::add_entry(
        builder, fixture::make_picture_entry(small_picture(1), fixture::EntryKind::Prefixed, 0x22));
    fixture::add_entry(
        builder, fixture::make_picture_entry(small_picture(2), fixture::EntryKind::Direct, 0x33));
    return builder.bytes;
}

// Under `root`: "disc", a disc 1 with the small archive; "-x", the same disc; "nodisc", an
// archive without a marker; "noarchive", a marker without an archive.
void make_discs(const std::string& root) {
    // ASSERT_TRUE can be used here only because the function returns void. A failure leaves this
    // function alone: the test is marked as failed, but its caller goes on.
    const std::vector<std::uint8_t> archive = small_archive();
    ASSERT_TRUE(fixture::write_disc_folder(root + "/disc", 1, archive));
    // A folder named like an option can be given as the disc only after "--". The options test
    // uses it both ways: `-q -- -x` decodes it, while `-x disc` is an unknown option.
    ASSERT_TRUE(fixture::write_disc_folder(root + "/-x", 1, archive));
    fs::create_directories(root + "/nodisc");
    testing_support::write_file(root + "/nodisc/ROZURE.DEZ", archive);
    // With the marker present the run gets past the disc check and stops at opening the archive,
    // so the two half-made discs give different messages.
    ASSERT_TRUE(fixture::write_disc_marker(root + "/noarchive", 1));
}

// Every file and folder under `root`, as paths relative to it.
std::set<std::string> snapshot(const std::string& root) {
    // Only names are kept, so a file whose contents change looks the same in two snapshots. A test
    // that cares about contents has to read the file itself.
    std::set<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(root))
        paths.insert(fs::relative(item.path(), root).generic_string());
    return paths;
}

// Gives the names in `after` that `before` lacks. A path that was removed or overwritten between
// the two does not show up here.
std::set<std::string> added(const std::set<std::string>& before,
                            const std::set<std::string>& after) {
    std::set<std::string> result;
    for (const std::string& p : after)
        if (!before.count(p)) result.insert(p);
    return result;
}

// The output without its progress lines, each of which ends in a carriage return.
std::string messages_of(const std::string& output, bool& had_progress) {
    // A piece such as " 50%( 1A)\r" matches. The pattern includes the carriage return because
    // pieces are cut with their ending still on them.
    static const std::regex progress(" *[0-9]+%\\( *[0-9A-F]+\\)\r");
    std::string messages;
    had_progress = false;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find_first_of("\r\n", start);
        // The ending character belongs to the piece, hence the + 1, and a last piece without an
        // ending runs to the end of the output. Either way the piece holds at least one character,
        // so back() has something to read and the loop moves forward.
        end = end == std::string::npos ? output.size() : end + 1;
        std::string piece = output.substr(start, end - start);
        if (piece.back() == '\r') {
            // Text that ends in a carriage return but is no progress line fails the test here,
            // since it is left out of the messages the caller compares.
            EXPECT_TRUE(std::regex_match(piece, progress)) << "not a progress line: " << piece;
            had_progress = true;
        } else {
            messages += piece;
        }
        start = end;
    }
    return messages;
}

// One run and what must come of it. There is no field for the error output, because check_commands
// wants it empty in every case: refusals too are expected in the normal output.
struct CommandCase {
    std::vector<std::string> args;
    int status;
    std::string messages;        // the output without progress lines
    bool progress;               // whether progress lines appear
    std::set<std::string> added; // files and folders the run leaves under the working folder
};

// The third picture of the small disc is missing from the set because it is too small to give a
// file.
const std::set<std::string> kBmpFiles = {"TAWNA000.BMP", "TAWNA001.BMP"};

// Runs each case in a folder of its own, numbered by its place in the table, so files left by one
// case cannot be counted in another.
void check_commands(const std::vector<CommandCase>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const CommandCase& c = cases[i];
        // Brackets keep empty arguments visible in a failure: {"", "p"} is shown as [][p], and a
        // run without arguments has an empty label.
        std::string label;
        for (const std::string& a : c.args)
            label += "[" + a + "]";
        std::string root = fresh_dir("." + std::to_string(i));
        make_discs(root);
        // Taken after the discs are made and before the program runs; otherwise the discs' own
        // files would count as added.
        std::set<std::string> before = snapshot(root);
        testing_support::ProgramResult result = run_zidura(c.args, root);
        bool had_progress = false;
        EXPECT_EQ(result.status, c.status) << label;
        // This call also sets had_progress, so it has to come before the check of that flag below.
        EXPECT_EQ(messages_of(result.output, had_progress), c.messages) << label;
        EXPECT_EQ(had_progress, c.progress) << label;
        EXPECT_EQ(result.errors, "") << label;
        // The sets must be equal, so an unexpected extra file or folder fails the case just as a
        // missing one does.
        EXPECT_EQ(added(before, snapshot(root)), c.added) << label;
    }
}

TEST(Command, OriginalFormsBehaveAsBefore) {
    // No argument at all gives the usage, while an empty one counts as a disc that is not there. A
    // flag such as x that does not begin with p means BMP, and arguments after the flag change
    // nothing.
    check_commands({
        {{}, 1, kUsage, false, {}},
        {{""}, 1, kInsertDisc, false, {}},
        {{"", "p"}, 1, kInsertDisc, false, {}},
        {{"disc"}, 0, "completed!\n", true, kBmpFiles},
        {{"disc/"}, 0, "completed!\n", true, kBmpFiles},
        {{"disc", "b"}, 0, "completed!\n", true, kBmpFiles},
        {{"disc", "B"}, 0, "completed!\n", true, kBmpFiles},
        {{"disc", "x", "more", "arguments"}, 0, "completed!\n", true, kBmpFiles},
        {{"nodisc"}, 1, kInsertDisc, false, {}},
        {{"noarchive", "p"}, 1, "file open error![noarchive/ROZURE.DEZ]\n", false, {}},
    });
}

TEST(Command, OptionsAndTheirRefusals) {
    // Options may stand before or after the disc, and a value may be separate, joined or after an
    // equals sign: -qoout/ is -q followed by -o with the value out/. A format given by -f wins
    // over the flag, so `disc p -f bmp` writes BMP files. Options without a disc get the plain
    // usage.
    check_commands({
        {{"-o", "out", "disc"},
         0,
         "completed!\n",
         true,
         {"out", "out/TAWNA000.BMP", "out/TAWNA001.BMP"}},
        {{"disc", "--output=a/b"},
         0,
         "completed!\n",
         true,
         {"a", "a/b", "a/b/TAWNA000.BMP", "a/b/TAWNA001.BMP"}},
        {{"-qoout/", "disc"},
         0,
         "completed!\n",
         false,
         {"out", "out/TAWNA000.BMP", "out/TAWNA001.BMP"}},
        {{"disc", "p", "-f", "bmp"}, 0, "completed!\n", true, kBmpFiles},
        {{"--quiet", "disc"}, 0, "completed!\n", false, kBmpFiles},
        {{"-q", "--", "-x"}, 0, "completed!\n", false, kBmpFiles},
        {{"--format", "png", "disc", "p"},
         0,
         "completed!\n",
         true,
         {"TAWNA000.PNG", "TAWNA001.PNG"}},
        {{"disc", "PNG"}, 0, "completed!\n", true, {"TAWNA000.PNG", "TAWNA001.PNG"}},
        // A list writes nothing, not even the folder it was given.
        {{"-l", "-o", "out", "disc"},
         0,
         "000  0x00000800  direct          40x30  TAWNA000.BMP, 1852 bytes free\n"
         "001  0x00002000  prefixed        33x17  TAWNA001.BMP, 1744 bytes free\n"
         "002  0x00002800  direct            8x8  no file: under 512 pixels, 1964 bytes free\n"
         "3 entries: 2 pictures, 1 too small, 0 refused\n"
         "completed!\n",
         false,
         {}},
        // Refused before the disc is looked at.
        {{"-x", "disc"}, 1, "unknown option![-x]\n" + kUsage, false, {}},
        {{"--frob", "disc"}, 1, "unknown option![--frob]\n" + kUsage, false, {}},
        {{"disc", "-o"}, 1, "option needs a value![-o]\n" + kUsage, false, {}},
        {{"--list=yes", "disc"}, 1, "option takes no value![--list]\n" + kUsage, false, {}},
        {{"-f", "gif", "disc"}, 1, "unknown format![gif]\n" + kUsage, false, {}},
        {{"-q", "-l"}, 1, kUsage, false, {}},
        // The disc comes first: no folder is made for a run that cannot start.
        {{"-o", "made", ""}, 1, kInsertDisc, false, {}},
        {{"-o", "made", "nodisc"}, 1, kInsertDisc, false, {}},
        {{"-o", "made", "noarchive"}, 1, "file open error![noarchive/ROZURE.DEZ]\n", false, {}},
    });
}

TEST(Command, HelpAndVersion) {
    std::string root = fresh_dir();
    for (const char* option : {"-h", "--help"}) {
        // -x alone would be refused as an unknown option; after a help option it must not matter.
        testing_support::ProgramResult result = run_zidura({option, "-x"}, root);
        EXPECT_EQ(result.status, 0);
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the output begins with the usage line.
        EXPECT_EQ(result.output.rfind("Usage: zidura [OPTION]... DISC [FLAG]\n", 0), 0u);
        for (const char* text :
             {"-o, --output DIR", "-f, --format FORMAT", "-l, --list", "-q, --quiet", "-h, --help",
              "-V, --version", "p for PIC", "Examples:", "Exit status: 0"})
            EXPECT_NE(result.output.find(text), std::string::npos) << text;
    }
    for (const char* option : {"-V", "--version"}) {
        testing_support::ProgramResult result = run_zidura({option}, root);
        EXPECT_EQ(result.status, 0);
        // The whole output must match, but any three numbers will do, so a new version number
        // needs no change here.
        EXPECT_TRUE(
            std::regex_match(result.output, std::regex("zidura [0-9]+\\.[0-9]+\\.[0-9]+\n")))
            << result.output;
    }
}

// Each spelling of a format gives the same files, byte for byte, as every other spelling of it.
TEST(Command, EverySpellingOfAFormatGivesTheSameFiles) {
    // Three levels: a group for each format, the spellings in that group, and the arguments of
    // each spelling. Files are compared within a group, never between groups.
    const std::vector<std::vector<std::vector<std::string>>> groups = {
        {{"disc"}, {"disc", "b"}, {"disc", "x"}, {"-f", "bmp", "disc", "p"}, {"-fBMP", "disc"}},
        // Only the whole word png means PNG: any other flag that begins with p is PIC.
        {{"disc", "p"},
         {"disc", "P"},
         {"disc", "pic"},
         {"disc", "pn"},
         {"disc", "pngs"},
         {"-f", "pic", "disc", "b"},
         {"-f", "pic", "disc", "png"},
         {"--format=PIC", "disc"}},
        {{"-f", "png", "disc"}, {"disc", "png"}, {"disc", "PNG"}, {"disc", "Png"}},
    };
    std::string root = fresh_dir();
    make_discs(root);
    for (const auto& group : groups) {
        std::map<std::string, std::vector<std::uint8_t>> first;
        for (std::size_t i = 0; i < group.size(); ++i) {
            std::string work = root + "/work";
            // The discs are shared by all runs, but the working folder is emptied before each one,
            // so files of an earlier spelling cannot stand in for those of the current one.
            fs::remove_all(work);
            fs::create_directories(work);
            // A copy, so the table keeps its words while "disc" becomes "../disc": the program
            // runs in work, one level below the folder that holds the disc.
            std::vector<std::string> args = group[i];
            for (std::string& a : args)
                if (a == "disc") a = "../disc";
            ASSERT_EQ(run_zidura(args, work).status, 0);
            std::map<std::string, std::vector<std::uint8_t>> files =
                testing_support::files_in(work);
            // Without this count, spellings that all wrote nothing would compare as equal.
            EXPECT_EQ(files.size(), 2u);
            if (i == 0) {
                first = files;
            } else {
                EXPECT_EQ(files, first) << "spelling " << i;
            }
        }
    }
}

// `setup` runs after the discs are made and before the first snapshot, so what it creates is not
// part of `added`.
struct FolderCase {
    const char* what;
    std::function<void(const std::string& root)> setup;
    std::vector<std::string> args;
    int status;
    std::string messages;
    std::set<std::string> added;
};

TEST(Command, OutputFolderNewExistingAndUnwritable) {
    const std::vector<std::uint8_t> stale = {'o', 'l', 'd'};
    // The setups hold `stale` by reference, so it must outlive this table. In the case where a
    // folder already has the name TAWNA000.BMP, `added` is empty: the run stops at the first file
    // it cannot create and does not go on to TAWNA001.BMP.
    std::vector<FolderCase> cases = {
        {"existing folder: the old file of a name is replaced, others stay",
         [&](const std::string& root) {
             fs::create_directories(root + "/old");
             testing_support::write_file(root + "/old/TAWNA000.BMP", stale);
             testing_support::write_file(root + "/old/keep.txt", stale);
         },
         {"-o", "old", "disc"},
         0,
         "completed!\n",
         {"old/TAWNA001.BMP"}},
        {"a path under a regular file cannot be made, not even by root",
         [&](const std::string& root) { testing_support::write_file(root + "/file", stale); },
         {"-o", "file/sub", "disc"},
         1,
         "folder create error![file/sub]\n",
         {}},
        {"a regular file is no folder",
         [&](const std::string& root) { testing_support::write_file(root + "/file", stale); },
         {"--output", "file", "disc"},
         1,
         "not a folder![file]\n",
         {}},
        {"a file that cannot be created: the message shows the path tried",
         [&](const std::string& root) { fs::create_directories(root + "/out/TAWNA000.BMP"); },
         {"-o", "out", "disc"},
         1,
         "file create errror.[out/TAWNA000.BMP]\n",
         {}},
    };
    // Permissions do not stop root, so this case needs an ordinary user.
    if (geteuid() != 0)
        cases.push_back({"a folder without write permission",
                         [&](const std::string& root) {
                             fs::create_directories(root + "/ro");
                             // Reading and entering stay allowed, so snapshot can still walk the
                             // folder; only creating a file in it is refused.
                             fs::permissions(root + "/ro",
                                             fs::perms::owner_read | fs::perms::owner_exec);
                         },
                         {"-o", "ro", "disc"},
                         1,
                         "file create errror.[ro/TAWNA000.BMP]\n",
                         {}});

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FolderCase& c = cases[i];
        std::string root = fresh_dir("." + std::to_string(i));
        make_discs(root);
        c.setup(root);
        std::set<std::string> before = snapshot(root);
        testing_support::ProgramResult result = run_zidura(c.args, root);
        bool had_progress = false;
        EXPECT_EQ(result.status, c.status) << c.what;
        // messages_of needs somewhere to put had_progress, but these cases do not check it.
        EXPECT_EQ(messages_of(result.output, had_progress), c.messages) << c.what;
        EXPECT_EQ(added(before, snapshot(root)), c.added) << c.what;
        // Tied to the place of the existing-folder case, which must stay first in the table. A
        // replaced file is not a new name and so is missing from `added`; its contents have to be
        // compared here.
        if (i == 0) {
            EXPECT_NE(read_file(root + "/old/TAWNA000.BMP"), stale);
            EXPECT_EQ(read_file(root + "/old/keep.txt"), stale);
        }
        // Without write permission an ordinary user could not delete anything inside the folder,
        // so it is given back once the checks are done.
        if (fs::exists(root + "/ro")) fs::permissions(root + "/ro", fs::perms::owner_all);
    }
}

// Every way an entry can end, each on its own line, with the totals after them.
TEST(Command, ListNamesEveryEntryAndWhyItGivesNoFile) {
    using fixture::EntryKind;
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    const fixture::Picture picture = fixture::make_picture(fixture::PictureKind::Shapes, 40, 30, 1);
    // The same valid tokens go into several of the broken entries, so that the length or the
    // picture size is the only thing wrong with them.
    const std::vector<std::uint8_t> tokens = fixture::encode_tokens(picture);
    std::vector<std::uint64_t> offsets;
    auto add = [&](const std::vector<std::uint8_t>& entry) {
        offsets.push_back(fixture::add_entry(builder, entry));
    };
    // The free bytes in the list are what the entry leaves of its 2048-byte sector: this one uses
    // 2048 - 1888 = 160, and the prefixed one after it 12 more.
    add(fixture::make_picture_entry(picture, EntryKind::Direct, 0x5A));
    add(fixture::make_picture_entry(picture, EntryKind::Prefixed, 0xA5));
    add(fixture::make_picture_entry(fixture::make_picture(fixture::PictureKind::Noise, 31, 16, 2),
                                    EntryKind::Direct, 0x01)); // 496 pixels
    fixture::EntryOptions too_long;
    // 0x21000 is 135168, so the length is 135137, the figure in the expected line. With the 32
    // bytes before the payload it comes to 135169.
    too_long.length = 0x21000 - 32 + 1; // one byte more than the entry buffer holds
    // The entry still takes a single sector of the archive, whatever its length says, so the next
    // one starts at 0x2800.
    too_long.sectors = 1;
    add(fixture::make_entry(EntryKind::Direct, 0x02, fixture::make_image_block(40, 30, tokens),
                            too_long));
    fixture::EntryOptions too_short;
    // The listed 2009 free bytes follow from this length: 2048 - 32 - 7.
    too_short.length = 7; // the image block's header alone needs 8
    add(fixture::make_entry(EntryKind::Direct, 0x03, fixture::make_image_block(40, 30, tokens),
                            too_short));
    add(fixture::make_entry(EntryKind::Prefixed, 0x04, fixture::make_image_block(16, -1, tokens)));
    // 32 x 32 is 1024 pixels, enough to pass the size limit, so the entry is refused for its
    // tokens: the first one copies from before the first pixel. The payload is 8 + 2 bytes, which
    // leaves 2048 - 32 - 10 = 2006 free.
    add(fixture::make_entry(EntryKind::Direct, 0x05,
                            fixture::make_image_block(32, 32, {0x05, 0x80}))); // 8 pixels back
    add(fixture::make_picture_entry(picture, EntryKind::Direct, 0x06));
    // Must follow the last add, since it cuts inside the entry at offsets.back(). That entry needs
    // 160 bytes, as entry 000 does, so keeping 38 leaves the 122 missing bytes that the last
    // message reports.
    fixture::truncate(builder, offsets.back() + 38); // the probe and two more bytes
    // The expected listing spells these offsets out. If an entry grew past one sector, the test
    // would stop here and not at a long mismatch of text.
    ASSERT_EQ(offsets, (std::vector<std::uint64_t>{0x800, 0x1000, 0x1800, 0x2000, 0x2800, 0x3000,
                                                   0x3800, 0x4000}));

    std::string root = fresh_dir();
    // The disc number shows in the file names: disc 1 gives TAWNA, disc 3 gives TAWNC.
    ASSERT_TRUE(fixture::write_disc_folder(root + "/disc", 3, builder.bytes));
    std::set<std::string> before = snapshot(root);
    // The format changes nothing in a listing but the extension of the names.
    for (const char* format : {"b", "p"}) {
        const std::string extension = format[0] == 'b' ? ".BMP" : ".PIC";
        testing_support::ProgramResult result = run_zidura({"--list", "disc", format}, root);
        EXPECT_EQ(result.status, 1);
        // Compared whole, without messages_of, because a listing prints no progress lines. Refused
        // entries do not stop it: all eight are listed and counted before the message on the cut
        // archive, which stands where "completed!" would be.
        EXPECT_EQ(result.output,
                  "000  0x00000800  direct          40x30  TAWNC000" + extension +
                      ", 1888 bytes free\n" + "001  0x00001000  prefixed        40x30  TAWNC001" +
                      extension + ", 1876 bytes free\n" +
                      "002  0x00001800  direct          31x16  no file: under 512 pixels, 1016 "
                      "bytes free\n"
                      "003  0x00002000  direct              -  refused: payload of 135137 bytes "
                      "too long, 0 bytes free\n"
                      "004  0x00002800  direct              -  refused: payload of 7 bytes too "
                      "short, 2009 bytes free\n"
                      "005  0x00003000  prefixed        16x-1  refused: no such picture size, 1876 "
                      "bytes free\n"
                      "006  0x00003800  direct          32x32  refused: a copy from outside the "
                      "picture, 2006 bytes free\n"
                      "007  0x00004000  direct              -  refused: the archive ends inside "
                      "it, 1888 bytes free\n"
                      "8 entries: 2 pictures, 1 too small, 5 refused\n"
                      "archive cut short![disc/ROZURE.DEZ] TAWNC007" +
                      extension + ", entry 007 at 0x00004000 lacks 122 bytes\n");
    }
    EXPECT_EQ(snapshot(root), before);
}

// The PNG files of a whole run, decoded by libpng, give back the pictures the disc was made of.
TEST(Command, PngFilesHoldTheDiscPictures) {
    std::string root = fresh_dir();
    make_discs(root);
    ASSERT_EQ(run_zidura({"-q", "-f", "png", "-o", "png", "disc"}, root).status, 0);
    // Only the first two pictures give files; the third is too small.
    for (int i = 0; i < 2; ++i) {
        const fixture::Picture picture = small_picture(i);
        testing_support::DecodedPng png;
        std::string name = root + "/png/TAWNA00" + std::to_string(i) + ".PNG";
        ASSERT_TRUE(testing_support::decode_png(read_file(name), png)) << name;
        ASSERT_EQ(png.width, static_cast<std::uint32_t>(picture.width));
        ASSERT_EQ(png.height, static_cast<std::uint32_t>(picture.height));
        // Three bytes for each pixel. The loop below indexes png.rgb by the picture's pixel count,
        // so a wrong size has to end the test before it.
        ASSERT_EQ(png.rgb.size(), picture.pixels.size() * 3);
        for (std::size_t p = 0; p < picture.pixels.size(); ++p) {
            const unsigned v = picture.pixels[p];
            // A pixel holds five bits per channel with red lowest, and bit 15 is ignored. Each
            // level is widened to eight bits by repeating its top three bits at the bottom: 31
            // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. So 0x7C1F must decode to 255, 0,
            // 255.
            const unsigned levels[3] = {v & 31, v >> 5 & 31, v >> 10 & 31};
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(png.rgb[3 * p + c], levels[c] << 3 | levels[c] >> 2)
                    << name << " pixel " << p << " channel " << c;
        }
    }
}

} // namespace
