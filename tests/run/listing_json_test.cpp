// The listing as JSON, read back by python3's json module: the whole output is one document,
// the disc's archive path survives every character a folder name may hold, and every entry
// says what its text line says (python rebuilds the text listing from the document and it must
// equal the program's own).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/memory_walk.h"
#include "support/run_program.h"

namespace {

using fixture::EntryKind;

// An entry of every outcome the walk tells, as the text listing's test has them.
std::vector<std::uint8_t> every_outcome() {
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    const fixture::Picture picture = fixture::make_picture(fixture::PictureKind::Shapes, 40, 30, 1);
    const std::vector<std::uint8_t> tokens = fixture::encode_tokens(picture);
    std::uint64_t last = 0;
    auto add = [&](const std::vector<std::uint8_t>& entry) {
        last = fixture::add_entry(builder, entry);
    };
    add(fixture::make_picture_entry(picture, EntryKind::Direct, 0x5A));
    add(fixture::make_picture_entry(picture, EntryKind::Prefixed, 0xA5));
    add(fixture::make_picture_entry(fixture::make_picture(fixture::PictureKind::Noise, 31, 16, 2),
                                    EntryKind::Direct, 0x01)); // too small
    fixture::EntryOptions too_long;
    too_long.length = 0x21000 - 32 + 1;
    too_long.sectors = 1;
    add(fixture::make_entry(EntryKind::Direct, 0x02, fixture::make_image_block(40, 30, tokens),
                            too_long));
    add(fixture::make_entry(EntryKind::Prefixed, 0x04, fixture::make_image_block(16, -1, tokens)));
    add(fixture::make_entry(EntryKind::Direct, 0x05,
                            fixture::make_image_block(32, 32, {0x05, 0x80})));
    add(fixture::make_picture_entry(picture, EntryKind::Direct, 0x06));
    fixture::truncate(builder, last + 38);
    return builder.bytes;
}

// Rebuilds the text listing from the document, then the disc and the first entry's size.
constexpr char kScript[] =
    "import json, sys\n"
    "doc = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))\n"
    "for e in doc['entries']:\n"
    "    size = '-' if e['width'] is None else '%dx%d' % (e['width'], e['height'])\n"
    "    fate = e['file'] if e['file'] is not None else e['why']\n"
    "    assert (e['file'] is None) != (e['why'] is None)\n"
    "    print('%03X  0x%08X  %-8s  %11s  %s, %d bytes free' % (e['number'], e['offset'],\n"
    "          e['kind'], size, fate, e['free']))\n"
    "t = doc['totals']\n"
    "print('%d entries: %d pictures, %d too small, %d refused' % (t['entries'], t['pictures'],\n"
    "      t['too_small'], t['refused']))\n"
    "d = doc['disc']\n"
    "print(d['number'], d['letter'], d['archive'].encode('utf-8').hex())\n"
    "print([e['size'] for e in doc['entries']][:1])\n";

std::string hex_of(const std::string& text) {
    std::string out;
    char pair[3];
    for (unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

TEST(ListingJson, ReadsBackAsTheTextListing) {
    if (std::string(ZIDURA_PYTHON3).empty()) GTEST_SKIP() << "no python3";
    const std::string root = testing_support::fresh_dir();
    std::ofstream(root + "/read.py") << kScript;
    // Quotes, a backslash, a tab, a control character, accents and Japanese, and a byte that
    // is no UTF-8 (which becomes U+FFFD).
    const std::string folder = "d\"q\\ \t\x01\xc3\xa9\xe6\x97\xa5\xff";
    const std::string shown = "d\"q\\ \t\x01\xc3\xa9\xe6\x97\xa5\xef\xbf\xbd/ROZURE.DEZ";
    // The archive of every outcome ends inside its last entry: a copy cut short, told at the
    // end with status 1, in the document as in the text.
    struct Disc {
        int number;
        std::vector<std::uint8_t> archive;
        std::string first_size;
        int status;
        const char* last_line;
    } discs[] = {{3, every_outcome(), "[160]", 1, "archive cut short!"},
                 {2, {}, "[]", 0, "completed!\n"}};
    for (Disc& disc : discs) {
        SCOPED_TRACE(disc.number);
        if (disc.archive.empty()) {
            fixture::ArchiveBuilder empty;
            fixture::start_archive(empty);
            disc.archive = empty.bytes;
        }
        ASSERT_TRUE(fixture::write_disc_folder(root + "/" + folder, disc.number, disc.archive));
        const testing_support::ProgramResult text =
            testing_support::run_zidura({"--list", folder}, root);
        const testing_support::ProgramResult json =
            testing_support::run_zidura({"--json", folder}, root);
        ASSERT_EQ(text.status, disc.status) << text.output;
        EXPECT_EQ(json.status, disc.status);
        EXPECT_EQ(json.output.rfind("{\"disc\": ", 0), 0u) << json.output;
        testing_support::write_file(
            root + "/out.json", std::vector<std::uint8_t>(json.output.begin(), json.output.end()));
        const testing_support::ProgramResult python = testing_support::run_program(
            ZIDURA_PYTHON3, {root + "/read.py", root + "/out.json"}, root);
        ASSERT_EQ(python.status, 0) << python.errors;
        const std::string listing = text.output.substr(0, text.output.rfind(disc.last_line));
        const char letter = static_cast<char>('A' + disc.number - 1);
        EXPECT_EQ(python.output, listing + std::to_string(disc.number) + " " + letter + " " +
                                     hex_of(shown) + "\n" + disc.first_size + "\n");
        // --list --json is the same document.
        EXPECT_EQ(testing_support::run_zidura({"-l", "--json", folder}, root).output, json.output);
        std::filesystem::remove_all(root + "/" + folder);
    }
}

// A damaged disc: a payload that cannot be read, a sector mended, a run of unreadable sectors
// where the walk looks for entries. The lost entry is there with its reason and no size, and
// the walk's lines go inside the document, as the text listing prints them, the damage last:
// the whole output is one document.
TEST(ListingJson, DamagedDiscKeepsTheDocumentWhole) {
    if (std::string(ZIDURA_PYTHON3).empty()) GTEST_SKIP() << "no python3";
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    const fixture::Picture picture = fixture::make_picture(fixture::PictureKind::Shapes, 40, 30, 1);
    const std::uint64_t mended =
        fixture::add_entry(builder, fixture::make_picture_entry(picture, EntryKind::Direct, 0x11));
    const std::uint64_t lost = fixture::add_entry(
        builder, fixture::make_picture_entry(picture, EntryKind::Prefixed, 0x22));
    const std::uint64_t filler = builder.bytes.size();
    fixture::add_filler(builder, 3, 7);
    testing_support::WalkOptions options;
    options.faults = {
        {mended + 100, mended + 101, 1, false, true},        // mended from its codes
        {lost + 100, lost + 101, 1000, false, false},        // inside the payload
        {filler + 2048, filler + 2049, 1000, false, false}}; // where entries are sought
    testing_support::WalkOptions text_options = options;
    text_options.list_only = true;
    options.json = true;
    const auto walk = testing_support::walk_memory(builder.bytes, options);
    const auto text = testing_support::walk_memory(builder.bytes, text_options);
    EXPECT_FALSE(walk->ok);
    const std::string damaged =
        "damaged disc![memory/ROZURE.DEZ] unreadable sectors: 2, pictures lost: 1\n";
    EXPECT_EQ(text->console.substr(text->console.size() - damaged.size()), damaged);
    // The walk's own lines, as the text listing has them.
    std::string told;
    for (std::size_t at = 0; at < text->console.size();) {
        const std::size_t end = text->console.find('\n', at);
        std::string line = text->console.substr(at, end - at);
        line = line.substr(line.rfind('\r') + 1); // after any progress line
        if (line.find("sector corrected!") != std::string::npos ||
            line.find("unreadable sectors!") != std::string::npos)
            told += line + "\n";
        at = end + 1;
    }
    EXPECT_EQ(
        told, "sector corrected![0x00000800]\nunreadable sectors![" + [&] {
            char range[32];
            std::snprintf(range, sizeof range, "0x%08llX-0x%08llX",
                          static_cast<unsigned long long>(filler + 2048),
                          static_cast<unsigned long long>(filler + 4095));
            return std::string(range);
        }() + "]\n");

    const std::string root = testing_support::fresh_dir();
    const std::string document = walk->console;
    testing_support::write_file(root + "/out.json",
                                std::vector<std::uint8_t>(document.begin(), document.end()));
    std::ofstream(root + "/read.py")
        << "import json, sys\n"
           "doc = json.load(open(sys.argv[1]))\n"
           "for e in doc['entries']:\n"
           "    print(e['number'], e['width'], e['height'], e['file'], e['why'])\n"
           "for line in doc['walk_lines']:\n"
           "    print(line)\n"
           "print(doc['walk_lines_left_out'], doc['totals'])\n";
    const testing_support::ProgramResult python =
        testing_support::run_program(ZIDURA_PYTHON3, {root + "/read.py", root + "/out.json"}, root);
    ASSERT_EQ(python.status, 0) << python.errors;
    EXPECT_EQ(python.output, "0 40 30 TAWNA000.BMP None\n"
                             "1 None None None lost: unreadable sectors\n" +
                                 told + damaged +
                                 "0 {'entries': 2, 'pictures': 1, 'too_small': 0, 'refused': "
                                 "0}\n");
}

} // namespace
