// The datafile reader on its own: both forms read into the same games, a datafile read in
// pieces as a file is, and a table of hostile or broken datafiles, each refused with its fault
// and the line it was met on.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/hex.h"
#include "verify/dat.h"

namespace {

using zidura::DatFault;
using zidura::DatGame;
using zidura::DatResult;

// Feeds datafiles held in memory to dat_read_bytes and compares what comes out. read() passes
// collect() as the callback and the caller's vector as its context, and collect() flattens each
// game into strings, so one comparison covers a file's size and all its hashes. Two tests compare
// the games delivered; the last runs a table of inputs, some built by small generators to sit
// exactly at a limit or just past it, and compares fault and line. All of them go through one
// shared reader.
struct SeenRom {
    std::string name;
    std::string hashes; // "size crc md5 sha1", "-" for each one not given
};

struct SeenGame {
    std::string name, description;
    std::vector<SeenRom> roms;
};

using testing_support::hex;

// Everything kept is copied into strings, because read() lends the same scratch game to every
// call.
bool collect(void* context, const DatGame& game) {
    auto& games = *static_cast<std::vector<SeenGame>*>(context);
    SeenGame seen{game.name, game.description, {}};
    for (std::size_t r = 0; r < game.rom_count; ++r) {
        const zidura::DatRom& rom = game.roms[r];
        // Eight hex digits and the terminating zero. %08x keeps leading zeros, so a crc of 1 shows
        // as 00000001.
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(rom.crc));
        // The has_ flags decide and not the values, so a size given as 0 shows as "0" and a
        // missing one as "-".
        seen.roms.push_back(
            {rom.name, (rom.has_size ? std::to_string(rom.size) : "-") + " " +
                           (rom.has_crc ? crc : "-") + " " +
                           (rom.has_md5 ? hex(rom.md5, zidura::kMd5Size) : "-") + " " +
                           (rom.has_sha1 ? hex(rom.sha1, zidura::kSha1Size) : "-")});
    }
    games.push_back(seen);
    return true;
}

DatResult read(const std::string& text, std::vector<SeenGame>& games) {
    // Both statics live through all calls, so a datafile is often read right after a refused one,
    // and state left behind by the refusal would show up as a wrong result in the next read.
    static DatGame scratch;
    static zidura::DatReader* reader = zidura::dat_reader_new();
    return zidura::dat_read_bytes(*reader, reinterpret_cast<const std::uint8_t*>(text.data()),
                                  text.size(), scratch, collect, &games);
}

// Lowercase, because the expected strings are compared with the output of hex() character by
// character.
const std::string kMd5 = "0123456789abcdef0123456789abcdef";
const std::string kSha1 = "00112233445566778899aabbccddeeff00112233";

TEST(Dat, BothFormsGiveTheSameGames) {
    // Covers a byte order mark, a document type without entity declarations, escaped characters
    // and a header whose name must not become a game. The first sha1 is in capitals yet has to
    // come back in lowercase.
    const std::string xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
        "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
        "<datafile>\n<header><name>h</name><description>not a game</description></header>\n"
        "<game name=\"A &amp; B\"><description>First &lt;1&gt;</description>\n"
        "<rom name=\"a.cue\" size=\"100\" crc=\"DEADBEEF\" md5=\"" +
        kMd5 + "\" sha1=\"" +
        "00112233445566778899AABBCCDDEEFF00112233\"/>\n"
        "<rom name=\"a.bin\" size=\"0\" sha1=\"" +
        kSha1 +
        "\"/>\n</game>\n"
        "<game name=\"Second\"><rom name=\"b.iso\" crc=\"00000001\"/></game>\n</datafile>\n";
    // The same games with bare and quoted words, parentheses with and without blanks around them,
    // and one CR LF line end. Here & and < stand for themselves, with no escapes.
    const std::string text = "clrmamepro (\n\tname \"h\"\n\tdescription \"not a game\"\n)\n\n"
                             "game (\n\tname \"A & B\"\n\tdescription \"First <1>\"\n"
                             "\trom ( name a.cue size 100 crc DEADBEEF md5 " +
                             kMd5 + " sha1 " + kSha1 + " )\n\trom (name \"a.bin\" size 0 sha1 " +
                             kSha1 + ")\n)\r\ngame(name Second rom(name b.iso crc 00000001))\n";
    for (const std::string& dat : {xml, text}) {
        std::vector<SeenGame> games;
        const DatResult result = read(dat, games);
        EXPECT_EQ(result.fault, DatFault::None) << result.line << " " << result.detail;
        EXPECT_EQ(result.games, 2u);
        ASSERT_EQ(games.size(), 2u);
        EXPECT_EQ(games[0].name, "A & B");
        EXPECT_EQ(games[0].description, "First <1>");
        ASSERT_EQ(games[0].roms.size(), 2u);
        EXPECT_EQ(games[0].roms[0].name, "a.cue");
        EXPECT_EQ(games[0].roms[0].hashes, "100 deadbeef " + kMd5 + " " + kSha1);
        EXPECT_EQ(games[0].roms[1].name, "a.bin");
        EXPECT_EQ(games[0].roms[1].hashes, "0 - - " + kSha1);
        EXPECT_EQ(games[1].name, "Second");
        EXPECT_EQ(games[1].description, "");
        ASSERT_EQ(games[1].roms.size(), 1u);
        EXPECT_EQ(games[1].roms[0].hashes, "- 00000001 - -");
    }
}

// Larger than one read, so that names, hashes and words fall across the pieces.
TEST(Dat, ReadInPiecesAsAFileIs) {
    std::string xml = "<datafile>";
    std::string text;
    for (int g = 0; g < 3000; ++g) {
        // At most four digits, so 8 - n.size() cannot wrap below zero. The padding is needed
        // because a crc must have all eight digits. Game 42 gets size 42 and crc 00000042, which
        // is read and printed in hexadecimal and so keeps its digits.
        const std::string n = std::to_string(g);
        xml += "<game name=\"Game " + n + "\"><description>Game number " + n +
               "</description><rom name=\"" + n + ".iso\" size=\"" + n + "\" crc=\"" +
               std::string(8 - n.size(), '0') + n + "\"/></game>\n";
        text += "game ( name \"Game " + n + "\" description \"Game number " + n + "\" rom ( name " +
                n + ".iso size " + n + " crc " + std::string(8 - n.size(), '0') + n + " ) )\n";
    }
    xml += "</datafile>";
    // Guards the point of the test: with a larger read size the input could fit into one piece and
    // nothing would fall across a boundary.
    ASSERT_GT(xml.size(), 3 * zidura::kDatReadSize);
    for (const std::string& dat : {xml, text}) {
        std::vector<SeenGame> games;
        const DatResult result = read(dat, games);
        EXPECT_EQ(result.fault, DatFault::None) << result.line;
        ASSERT_EQ(games.size(), 3000u);
        for (int g = 0; g < 3000; ++g) {
            const std::string n = std::to_string(g);
            ASSERT_EQ(games[g].name, "Game " + n);
            ASSERT_EQ(games[g].description, "Game number " + n);
            ASSERT_EQ(games[g].roms.size(), 1u);
            ASSERT_EQ(games[g].roms[0].hashes,
                      n + " " + std::string(8 - n.size(), '0') + n + " - -");
        }
    }
}

struct Refused {
    const char* label;
    std::string dat;
    DatFault fault;
    // Counted from 1, and compared only when a fault is expected; the accepted rows carry 0.
    unsigned long line;
};

std::string nested(int depth) {
    std::string text = "<datafile>\n";
    for (int i = 1; i < depth; ++i)
        text += "<a>";
    for (int i = 1; i < depth; ++i)
        text += "</a>";
    return text + "</datafile>";
}

// The file with index i stands on line i + 2, so the first one over the limit, index kMaxGameRoms,
// is met on line kMaxGameRoms + 2.
std::string roms(std::size_t count) {
    std::string text = "<datafile><game name=\"g\">\n";
    for (std::size_t i = 0; i < count; ++i)
        text += "<rom name=\"" + std::to_string(i) + "\" crc=\"00000000\"/>\n";
    return text + "</game></datafile>";
}

std::string named(std::size_t length) {
    return "<datafile>\n<game name=\"" + std::string(length, 'n') + "\"/></datafile>";
}

TEST(Dat, HostileAndBrokenDatafilesAreRefused) {
    // The longest name accepted is one byte short of kDatNameSize.
    const std::size_t longest = zidura::kDatNameSize - 1;
    const Refused cases[] = {
        {"deepest allowed", nested(zidura::kMaxDatDepth), DatFault::None, 0},
        {"one level deeper", nested(zidura::kMaxDatDepth + 1), DatFault::TooDeep, 2},
        {"longest name", named(longest), DatFault::None, 0},
        {"name a byte longer", named(longest + 1), DatFault::NameTooLong, 2},
        {"description too long",
         "<datafile><game name=\"g\">\n<description>" + std::string(longest, 'd') + "&amp;" +
             "</description></game></datafile>",
         DatFault::NameTooLong, 2},
        {"an attribute larger than the parser's memory",
         "<datafile><game name=\"g\">\n<rom name=\"" + std::string(zidura::kDatParserMemory, 'x') +
             "\"/></game></datafile>",
         DatFault::PieceTooLarge, 2},
        {"most files in a game", roms(zidura::kMaxGameRoms), DatFault::None, 0},
        {"one file more", roms(zidura::kMaxGameRoms + 1), DatFault::TooManyRoms,
         zidura::kMaxGameRoms + 2},
        {"billion laughs",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n<!ENTITY a \"aaaaaaaa\">\n"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n<datafile>&b;</datafile>",
         DatFault::Entities, 3},
        {"an external entity",
         "<!DOCTYPE datafile [\n<!ENTITY e SYSTEM \"file:///etc/passwd\">\n]><datafile>&e;"
         "</datafile>",
         DatFault::Entities, 2},
        {"a short crc", "<datafile><game name=\"g\">\n\n<rom name=\"r\" crc=\"1234567\"/>",
         DatFault::BadNumber, 3},
        {"a sha1 not hexadecimal",
         "<datafile><game name=\"g\"><rom name=\"r\" sha1=\"" + std::string(39, '0') + "g\"/>",
         DatFault::BadNumber, 1},
        {"a negative size", "game ( name g rom ( name r size -1 crc 00000000 ) )",
         DatFault::BadNumber, 1},
        {"a size beyond 64 bits",
         "game ( name g rom ( name r size 99999999999999999999 crc 00000000 ) )",
         DatFault::BadNumber, 1},
        {"another XML document", "<html><body/></html>", DatFault::NotADat, 1},
        {"nothing", "", DatFault::NotADat, 1},
        {"blanks only", " \r\n\t\n", DatFault::NotADat, 3},
        {"cut short", "<datafile>\n<game name=\"g\">\n", DatFault::NotWellFormed, 3},
        {"tags crossed", "<datafile><game name=\"g\">\n</datafile></game>", DatFault::NotWellFormed,
         2},
        {"text cut short", "game (\n name \"g\"\n", DatFault::Unfinished, 3},
        {"a quote to the line's end", "game ( name \"g\n)", DatFault::Unfinished, 1},
        {"a value without its key's block", "game ( name g ) )", DatFault::NotADat, 1},
        {"parentheses without a name", "( name g )", DatFault::NotADat, 1},
        {"text nested too deep",
         [] {
             std::string text;
             // Runs to kMaxDatDepth inclusive and so opens one block more than allowed.
             for (int i = 0; i <= zidura::kMaxDatDepth; ++i)
                 text += "a (";
             return text;
         }(),
         DatFault::TooDeep, 1},
        {"a text word too long", "game ( name " + std::string(longest + 1, 'w') + " )",
         DatFault::NameTooLong, 1},
    };
    for (const Refused& c : cases) {
        std::vector<SeenGame> games;
        const DatResult result = read(c.dat, games);
        EXPECT_EQ(result.fault, c.fault) << c.label << ": " << result.detail;
        if (c.fault != DatFault::None) {
            EXPECT_EQ(result.line, c.line) << c.label;
        }
    }
}

} // namespace
