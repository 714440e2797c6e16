// Checking a dump against a datafile through the real program: a multi-track cue sheet image
// against Logiqx and clrmamepro datafiles whose hashes python3's hashlib and zlib computed, the
// dump as dumped, renamed, changed and incomplete, and the check before putting pictures back;
// the same dump as chdman, zip, 7z and gzip compress it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/disc_images.h"
#include "support/messages.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using testing_support::run_program;
using testing_support::run_zidura;

// Serves as the game's name in the datafiles, as the stem of the dump's file names and as what "G"
// expands to, so the three agree by construction. Its spaces and parentheses are why the
// clrmamepro form has to quote it; it holds none of the characters XML must escape.
const std::string kGame = "Tawn Hollow Rain (Japan) (Disc 1)";
// With the characters XML must escape, so that the description is read back through them.
const std::string kDescription = "Tawn Hollow Rain <Disc 1> & \"more\"";

// Kept as the text Python printed, the size in decimal and the hashes in lower-case hexadecimal,
// so that they go into a datafile without being converted by code under test.
struct Hashes {
    std::string size, crc, md5, sha1;
};

// The hashes of each file, by python3 (hashlib, zlib) rather than by the program.
std::map<std::string, Hashes> python_hashes(const std::string& dir,
                                            const std::vector<std::string>& names) {
    const std::string script = dir + "/hashes.py";
    std::ofstream(script)
        << "import hashlib, sys, zlib\n"
           "for path in sys.argv[1:]:\n"
           "    data = open(path, 'rb').read()\n"
           "    print(len(data), '%08x' % zlib.crc32(data),\n"
           "          hashlib.md5(data).hexdigest(), hashlib.sha1(data).hexdigest())\n";
    // One Python process hashes all the files. Each path is an argument of its own, so the spaces
    // and parentheses in the names need no quoting.
    std::vector<std::string> args = {script};
    for (const std::string& name : names)
        args.push_back(dir + "/" + name);
    const testing_support::ProgramResult result = run_program(ZIDURA_PYTHON3, args, dir);
    // The function returns a value, so it can't use ASSERT: a failed script is recorded and the
    // run goes on, leaving the hashes it couldn't read as empty strings.
    EXPECT_EQ(result.status, 0) << result.errors;
    std::map<std::string, Hashes> hashes;
    std::istringstream lines(result.output);
    // The script prints one line per path in the order given, which is the order of `names`, so
    // the two are walked together. The names themselves aren't printed: their spaces would split
    // under >>, while the four fields hold none.
    for (const std::string& name : names) {
        Hashes& h = hashes[name];
        lines >> h.size >> h.crc >> h.md5 >> h.sha1;
    }
    return hashes;
}

// One <rom> or rom ( ) entry. The order of the entries in the vector is their order in the
// datafile.
struct Rom {
    std::string name;
    Hashes hashes;
};

// Goes over the input once and appends to a separate string, so the & of an entity just written
// isn't escaped again: <Disc 1> & becomes &lt;Disc 1&gt; &amp; and not &amp;lt;Disc 1. The last
// branch is a std::string so that the literals of different lengths convert to one type.
std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '&'   ? "&amp;"
               : c == '<' ? "&lt;"
               : c == '>' ? "&gt;"
               : c == '"' ? "&quot;"
                          : std::string(1, c);
    return out;
}

// A Logiqx datafile as the preservation groups publish them: declaration, DOCTYPE, header,
// another game before ours; upper-case hashes in ours, as some tools write them. With `shared`,
// the disc's sister before it too, holding the same audio track as one of its own, as the
// discs of one game often do.
std::string logiqx(const std::vector<Rom>& roms, const Rom* shared = nullptr) {
    // The DOCTYPE only points to an outside DTD and declares nothing itself. Such a datafile has
    // to be accepted, while one that declares entities in its DOCTYPE is refused, as the bomb.dat
    // case checks.
    std::string dat = "<?xml version=\"1.0\"?>\r\n"
                      "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
                      "\"http://www.logiqx.com/Dats/datafile.dtd\">\r\n"
                      "<datafile>\r\n\t<header>\r\n\t\t<name>Test - Discs</name>\r\n"
                      "\t\t<description>Test - Discs (2027)</description>\r\n\t</header>\r\n"
                      "\t<game name=\"Another Game\">\r\n\t\t<description>Another Game"
                      "</description>\r\n\t\t<rom name=\"Another Game.cue\" size=\"5\" "
                      "crc=\"01234567\" sha1=\"0123456789012345678901234567890123456789\"/>\r\n"
                      "\t</game>\r\n";
    // The sister disc's second track gets the size, crc and sha1 of `shared` but another name, and
    // its first track matches nothing in the dump. As this game comes before ours, a check that
    // settled on the first game with a matching hash would pick the wrong disc.
    if (shared != nullptr)
        dat += "\t<game name=\"Tawn Hollow Rain (Japan) (Disc 2)\">\r\n"
               "\t\t<rom name=\"Tawn Hollow Rain (Japan) (Disc 2) (Track 1).bin\" size=\"4704\" "
               "crc=\"76543210\"/>\r\n\t\t<rom name=\"Tawn Hollow Rain (Japan) (Disc 2) (Track 2)"
               ".bin\" size=\"" +
               shared->hashes.size + "\" crc=\"" + shared->hashes.crc + "\" sha1=\"" +
               shared->hashes.sha1 + "\"/>\r\n\t</game>\r\n";
    // With no roms our game is left out altogether, and "Another Game" is the only one in the
    // file. That is the "1 games" of the message for a dump in no game.
    if (!roms.empty()) {
        dat += "\t<game name=\"" + xml_escaped(kGame) +
               "\">\r\n\t\t<category>Games</category>"
               "\r\n\t\t<description>" +
               xml_escaped(kDescription) + "</description>\r\n";
        for (const Rom& rom : roms) {
            // Only the sha1 is turned to upper case; crc and md5 stay as Python printed them, so a
            // single entry mixes both cases and the comparison must ignore case. The cast to
            // unsigned char is needed because toupper is undefined for negative values.
            std::string sha1 = rom.hashes.sha1;
            for (char& c : sha1)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            dat += "\t\t<rom name=\"" + xml_escaped(rom.name) + "\" size=\"" + rom.hashes.size +
                   "\" crc=\"" + rom.hashes.crc + "\" md5=\"" + rom.hashes.md5 + "\" sha1=\"" +
                   sha1 + "\" status=\"verified\"/>\r\n";
        }
        dat += "\t</game>\r\n";
    }
    return dat + "</datafile>\r\n";
}

// The same in clrmamepro's text form.
std::string clrmamepro(const std::vector<Rom>& roms) {
    // The description repeats the game's name here, and the expected line for this form is "disc
    // verified![G]" with no description after it, unlike the Logiqx cases, where the two differ.
    // Names are quoted, sizes and hashes are bare words.
    std::string dat = "clrmamepro (\n\tname \"Test - Discs\"\n\tversion 2027\n)\n\n"
                      "game (\n\tname \"" +
                      kGame + "\"\n\tdescription \"" + kGame + "\"\n";
    for (const Rom& rom : roms)
        dat += "\trom ( name \"" + rom.name + "\" size " + rom.hashes.size + " crc " +
               rom.hashes.crc + " md5 " + rom.hashes.md5 + " sha1 " + rom.hashes.sha1 + " )\n";
    return dat + ")\n";
}

// What is done to the files after the datafile was made from them, so that each value but None
// makes the dump depart from its datafile.
enum class Change { None, Renamed, TrackChanged, SheetChanged, RenamedAndChanged, TrackGone };
// Which datafile is written: its text form, or for the last three what it holds besides or instead
// of the dump's own entries.
enum class Dat { Logiqx, Clrmamepro, ExtraRom, OtherGamesOnly, SharedTrack };

struct VerifyCase {
    const char* label;
    Change change;
    Dat dat;
    int status;
    std::string messages; // "G" stands for the game's name, "D" for its description
};

// Goes over the template one character at a time and never looks at what it has inserted, so the D
// of "(Disc 1)" in the game's name isn't expanded again. Every capital G or D in a template is a
// placeholder, so text that needs one of these letters for itself has to be added after expansion.
std::string expand(std::string text) {
    std::string out;
    for (char c : text)
        out += c == 'G' ? kGame : c == 'D' ? kDescription : std::string(1, c);
    return out;
}

// A single picture is enough, since the tests compare whole files by their hashes and the replace
// test is given no edited pictures.
std::vector<std::uint8_t> small_archive() {
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    fixture::add_entry(builder, fixture::make_picture_entry(
                                    fixture::make_picture(fixture::PictureKind::Shapes, 40, 30, 11),
                                    fixture::EntryKind::Direct, 0x11));
    return builder.bytes;
}

// The disc as a preservation set stores it in `folder`: its data track (mastered into
// `dir`/disc.iso first) and `audio_tracks` audio tracks, each in its own file, each audio
// track's pregap in it, and the sheet. Returns their names, the sheet's last.
std::vector<std::string> make_track_set(const std::string& dir, const std::string& folder,
                                        int audio_tracks) {
    // The steps build on one another: the folder is mastered into disc.iso, and the track files
    // are cut from that. A failure is recorded by EXPECT but doesn't stop the function, as it must
    // return a value.
    EXPECT_TRUE(fixture::write_disc_folder(dir + "/source", 1, small_archive()));
    EXPECT_TRUE(
        disc_images::make_iso(dir + "/source", dir + "/disc.iso", disc_images::IsoNames::Plain));
    EXPECT_TRUE(disc_images::make_track_files(dir + "/disc.iso", folder, kGame,
                                              folder + "/" + kGame + ".cue",
                                              disc_images::DataMode::Mode1, audio_tracks));
    // The names are put together here again and have to follow the pattern make_track_files uses.
    // With two audio tracks the result is Track 1, Track 2, Track 3 and the sheet at index 3;
    // callers rely on these positions, index 1 being the first audio track.
    std::vector<std::string> names;
    for (int t = 1; t <= 1 + audio_tracks; ++t)
        names.push_back(kGame + " (Track " + std::to_string(t) + ").bin");
    names.push_back(kGame + ".cue");
    return names;
}

// The dump as a preservation set stores it: a data track and an audio track, each in its own
// file, and the sheet; the datafile made from them before any change. Returns the sheet's name.
std::string make_dump(const std::string& dir, const VerifyCase& c) {
    // Here `names` is the data track, the audio track and the sheet, at 0, 1 and 2. They are
    // hashed before anything is altered below, so the datafile describes the untouched dump
    // whatever the case does to it.
    const std::vector<std::string> names = make_track_set(dir, dir, 1);
    std::map<std::string, Hashes> hashes = python_hashes(dir, names);
    std::vector<Rom> roms;
    for (const std::string& name : names)
        roms.push_back({name, hashes[name]});
    // A third track that is in the datafile but was never written to disk, with made-up hashes, so
    // it can only be reported as missing.
    if (c.dat == Dat::ExtraRom)
        roms.push_back({kGame + " (Track 3).bin",
                        {"4704", "89abcdef", std::string(32, '1'), std::string(40, '2')}});
    // `shared` points at the audio track inside `roms`, which isn't changed while logiqx reads it.
    // An empty list makes a datafile without our game.
    std::string dat = c.dat == Dat::Clrmamepro       ? clrmamepro(roms)
                      : c.dat == Dat::OtherGamesOnly ? logiqx({})
                      : c.dat == Dat::SharedTrack    ? logiqx(roms, &roms[1])
                                                     : logiqx(roms);
    std::ofstream(dir + "/game.dat", std::ios::binary) << dat;

    std::string sheet = kGame + ".cue";
    // This comes before the renaming below, while the track still has the name in `names`.
    // Flipping a bit keeps the file's size, so only the hashes can show the change.
    if (c.change == Change::TrackChanged || c.change == Change::RenamedAndChanged) {
        std::vector<std::uint8_t> track = testing_support::read_file(dir + "/" + names[1]);
        track[track.size() / 2] ^= 0x01; // one bit of the audio
        testing_support::write_file(dir + "/" + names[1], track);
    }
    // The sheet isn't touched and goes on naming the file, so the check meets a FILE line with
    // nothing behind it.
    if (c.change == Change::TrackGone) fs::remove(dir + "/" + names[1]);
    // A REM line is a comment in a cue sheet: the disc it describes stays the same, but the
    // sheet's bytes no longer match the datafile.
    if (c.change == Change::SheetChanged) {
        std::ofstream(dir + "/" + sheet, std::ios::app | std::ios::binary) << "REM EDITED\r\n";
    }
    if (c.change == Change::Renamed || c.change == Change::RenamedAndChanged) {
        // Files renamed after dumping, and the sheet's FILE lines with them.
        std::vector<std::uint8_t> text = testing_support::read_file(dir + "/" + sheet);
        std::string cue(text.begin(), text.end());
        // Each search starts from the beginning again, and the loop ends because "disc1" doesn't
        // contain the game's name. "G (Track 2).bin" in a FILE line becomes "disc1 (Track 2).bin",
        // the very name the file is given below.
        for (std::size_t at; (at = cue.find(kGame)) != std::string::npos;)
            cue.replace(at, kGame.size(), "disc1");
        // The old sheet is deleted, so that the renamed one is the only sheet in the folder.
        fs::remove(dir + "/" + sheet);
        sheet = "disc1.cue";
        std::ofstream(dir + "/" + sheet, std::ios::binary) << cue;
        for (int t = 1; t <= 2; ++t)
            fs::rename(dir + "/" + names[t - 1],
                       dir + "/disc1 (Track " + std::to_string(t) + ").bin");
    }
    return sheet;
}

TEST(Verify, DumpsAgainstTheirDatafile) {
    if (!disc_images::have_mastering_tool())
        GTEST_SKIP() << "neither genisoimage nor xorriso found";
    if (std::string(ZIDURA_PYTHON3).empty()) GTEST_SKIP() << "no python3";
    // "renamed and changed" counts two on each side: Track 1 is still known by its hashes, but
    // Track 2 has a flipped bit, so neither its name nor its hashes lead to an entry, and the
    // sheet can't be vouched for by its tracks. Both are reported against every file of the game,
    // and the two entries nobody matched as missing. For "in no game" the 3 files are two tracks
    // and the sheet.
    const std::vector<VerifyCase> cases = {
        {"as dumped", Change::None, Dat::Logiqx, 0, "disc verified![G] D\n"},
        {"clrmamepro", Change::None, Dat::Clrmamepro, 0, "disc verified![G]\n"},
        {"a track shared with an earlier game", Change::None, Dat::SharedTrack, 0,
         "disc verified![G] D\n"},
        {"renamed", Change::Renamed, Dat::Logiqx, 0,
         "sheet differs only in its file names![disc1.cue] the tracks are the dat's\n"
         "disc verified![G] D\n"},
        {"a track changed", Change::TrackChanged, Dat::Logiqx, 1,
         "file differs![G (Track 2).bin] from G (Track 2).bin of G\n"
         "disc not verified![G] files that differ: 1, missing: 0\n"},
        {"the sheet changed", Change::SheetChanged, Dat::Logiqx, 1,
         "file differs![G.cue] from G.cue of G\n"
         "disc not verified![G] files that differ: 1, missing: 0\n"},
        {"renamed and changed", Change::RenamedAndChanged, Dat::Logiqx, 1,
         "file differs![disc1 (Track 2).bin] from every file of G\n"
         "file differs![disc1.cue] from every file of G\n"
         "file not in the image![G (Track 2).bin] of G\n"
         "file not in the image![G.cue] of G\n"
         "disc not verified![G] files that differ: 2, missing: 2\n"},
        {"a track the sheet names is gone", Change::TrackGone, Dat::Logiqx, 1,
         "file not in the image![G (Track 2).bin] of G\n"
         "disc not verified![G] files that differ: 0, missing: 1\n"},
        {"a track the sheet names is gone, another the dat has", Change::TrackGone, Dat::ExtraRom,
         1,
         "file not in the image![G (Track 2).bin] of G\n"
         "file not in the image![G (Track 3).bin] of G\n"
         "disc not verified![G] files that differ: 0, missing: 2\n"},
        {"a track missing", Change::None, Dat::ExtraRom, 1,
         "file not in the image![G (Track 3).bin] of G\n"
         "disc not verified![G] files that differ: 0, missing: 1\n"},
        {"in no game", Change::None, Dat::OtherGamesOnly, 1,
         "disc not in the dat![game.dat] none of its 3 files is in any of its 1 games\n"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const VerifyCase& c = cases[i];
        SCOPED_TRACE(c.label);
        // Each case gets a folder of its own, since make_dump renames, alters and deletes files
        // that another case would need intact.
        const std::string dir = testing_support::fresh_dir("." + std::to_string(i));
        const std::string sheet = make_dump(dir, c);
        // The program runs inside the case's folder and is given bare names, so its messages hold
        // no temporary path and can be compared whole.
        const testing_support::ProgramResult result =
            run_zidura({"--verify", "game.dat", sheet}, dir);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, expand(c.messages));
    }
}

// The check comes before the new image is made, and stops it unless told to go on.
TEST(Verify, ReplaceStopsOnADumpThatDiffers) {
    if (!disc_images::have_mastering_tool())
        GTEST_SKIP() << "neither genisoimage nor xorriso found";
    if (std::string(ZIDURA_PYTHON3).empty()) GTEST_SKIP() << "no python3";
    const std::string differs = expand("file differs![G (Track 2).bin] from G (Track 2).bin of G\n"
                                       "disc not verified![G] files that differ: 1, missing: 0\n");
    // All counts are 0 because the folder of edited pictures is empty; what matters is that this
    // line appears at all, after the check's own lines.
    const std::string replaced =
        "completed! pictures replaced: 0, showing replaced pixels: 0, unchanged: 0; "
        "their tokens: 0 before, 0 now\n";
    // `messages` is the whole output in its order, the check's lines first; `written` tells
    // whether the new sheet may exist afterwards. The same changed track is run with and without
    // --no-verify-stop, so that option alone decides between the first two cases.
    struct ReplaceCase {
        Change change;
        bool go_on;
        int status;
        std::string messages;
        bool written;
    } cases[] = {
        {Change::TrackChanged, false, 1,
         differs + "replace stopped![" + kGame +
             ".cue] not the dat's dump; --no-verify-stop goes "
             "on\n",
         false},
        {Change::TrackChanged, true, 0, differs + replaced, true},
        {Change::None, false, 0, expand("disc verified![G] D\n") + replaced, true},
    };
    int i = 0;
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(i);
        // The number is raised only here, after SCOPED_TRACE has taken it, so the trace and the
        // folder carry the same one.
        const std::string dir = testing_support::fresh_dir("." + std::to_string(i++));
        // make_dump reads only the change and the datafile kind; the label, status and messages
        // are filled in just to complete the struct.
        const std::string sheet = make_dump(dir, {"", c.change, Dat::Logiqx, 0, ""});
        fs::create_directories(dir + "/edited");
        std::vector<std::string> args = {"-q",          "-r",       "edited",   "-o",
                                         "new/out.cue", "--verify", "game.dat", sheet};
        // Put in front of the other options; behind the sheet's name it would come after the
        // input.
        if (c.go_on) args.insert(args.begin(), "--no-verify-stop");
        fs::create_directories(dir + "/new");
        const testing_support::ProgramResult result = run_zidura(args, dir);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.messages);
        // In the stopped case the output folder was there and the file still isn't, which shows
        // that the check ran before anything was written under that name.
        EXPECT_EQ(fs::exists(dir + "/new/out.cue"), c.written);
    }
}

// Refused before any disc is read, each with its line and the usage text.
TEST(Verify, OptionsItDoesNotGoWith) {
    // One folder serves all the cases, as nothing is written to it. Neither x.dat nor disc exists
    // there, so a program that opened its files before checking its options would answer with
    // another message.
    const std::string root = testing_support::fresh_dir();
    const std::string usage = testing_support::kUsage;
    // --no-verify-stop depends on two other options and has a message for each: without --verify
    // it is "only with a verify", and with --verify but no -r it is "only with a replace". The
    // last case has no --verify and holds the replace mode to its own rule about --json.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--verify", "x.dat", "--list", "disc"}, "option not with a verify![--list]\n"},
        {{"--verify", "x.dat", "--json", "disc"}, "option not with a verify![--json]\n"},
        {{"--verify", "x.dat", "-o", "out", "disc"}, "option not with a verify![-o]\n"},
        {{"--no-verify-stop", "disc"}, "option only with a verify![--no-verify-stop]\n"},
        {{"--verify", "x.dat", "--no-verify-stop", "disc"},
         "option only with a replace![--no-verify-stop]\n"},
        {{"--verify"}, "option needs a value![--verify]\n"},
        {{"-r", "pics", "-o", "out", "--json", "disc"}, "option not with a replace![--json]\n"},
    };
    for (const auto& c : cases) {
        const testing_support::ProgramResult result = run_zidura(c.args, root);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_EQ(result.output, c.message + usage);
    }
}

// What the datafile cannot help with: a disc folder, a datafile refused or missing.
TEST(Verify, WhatCannotBeChecked) {
    if (!disc_images::have_mastering_tool())
        GTEST_SKIP() << "neither genisoimage nor xorriso found";
    // The cases can share a folder because they only read from it. Python isn't needed, since no
    // case gets as far as comparing hashes. disc.iso is a proper image, so a refusal of it can
    // only come from the datafile.
    const std::string dir = testing_support::fresh_dir();
    ASSERT_TRUE(fixture::write_disc_folder(dir + "/folder", 1, small_archive()));
    ASSERT_TRUE(
        disc_images::make_iso(dir + "/folder", dir + "/disc.iso", disc_images::IsoNames::Plain));
    std::ofstream(dir + "/bomb.dat")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE datafile [\n"
           "<!ENTITY a \"aaaaaaaaaa\">\n<!ENTITY b \"&a;&a;&a;\">\n]>\n"
           "<datafile>&b;</datafile>\n";
    std::ofstream(dir + "/broken.dat") << "<datafile>\n<game name=\"x\">\n</datafile>\n";
    std::ofstream(dir + "/catalog.dat") << "<catalog>\n</catalog>\n";
    std::ofstream(dir + "/unfinished.dat")
        << "clrmamepro (\n\tname \"x\"\n)\ngame (\n\tname \"x\"\n";
    const std::string rom_open = "<datafile>\n<game name=\"x\">\n<rom name=\"a\" ";
    const std::string rom_close = "/>\n</game>\n</datafile>\n";
    // The value begins with digits, so a parser that stopped at the first other character would
    // take it as 12; the whole text has to be a number.
    std::ofstream(dir + "/size.dat") << rom_open + "size=\"12x\" crc=\"00000000\"" + rom_close;
    std::ofstream(dir + "/crc.dat") << rom_open + "size=\"1\" crc=\"xyz\"" + rom_close;
    std::string deep = "<datafile>";
    for (int i = 0; i < 17; ++i)
        deep += "<a>";
    for (int i = 0; i < 17; ++i)
        deep += "</a>";
    std::ofstream(dir + "/deep.dat") << deep + "</datafile>\n";
    // 600 bytes, over the limit of fewer than 512 for a name.
    std::ofstream(dir + "/long.dat")
        << "<datafile>\n<game name=\"" + std::string(600, 'n') + "\">\n</game>\n</datafile>\n";
    std::string many = "<datafile>\n<game name=\"g\">\n";
    for (int i = 0; i < 257; ++i)
        many += "<rom name=\"r" + std::to_string(i) + "\" size=\"1\" crc=\"00000000\"/>\n";
    std::ofstream(dir + "/many.dat") << many + "</game>\n</datafile>\n";
    // bomb.dat appears twice: with the image its entity is reported, with the folder only the
    // folder is. A disc folder is thus turned down before the datafile's content matters. These
    // runs print their one line without the usage text, as the options themselves are in order.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--verify", "bomb.dat", "disc.iso"},
         "dat refused![bomb.dat] line 3: an entity declaration, which no dat needs\n"},
        {{"--verify", "broken.dat", "disc.iso"},
         "not a readable dat![broken.dat] line 3: mismatched tag\n"},
        {{"--verify", "none.dat", "disc.iso"}, "file open error![none.dat]\n"},
        {{"--verify", "bomb.dat", "folder"},
         "nothing to verify![folder] only a disc image's files are in a dat\n"},
        {{"--verify", "catalog.dat", "disc.iso"},
         "not a readable dat![catalog.dat] line 1: neither a Logiqx datafile nor a clrmamepro "
         "dat\n"},
        {{"--verify", "unfinished.dat", "disc.iso"},
         "not a readable dat![unfinished.dat] line 6: it ends inside a game, a quote or "
         "parentheses\n"},
        {{"--verify", "size.dat", "disc.iso"},
         "not a readable dat![size.dat] line 3: the size is not a decimal number\n"},
        {{"--verify", "crc.dat", "disc.iso"},
         "not a readable dat![crc.dat] line 3: the crc is not 8 hexadecimal digits\n"},
        {{"--verify", "deep.dat", "disc.iso"},
         "dat refused![deep.dat] line 1: nested deeper than 16 levels\n"},
        {{"--verify", "long.dat", "disc.iso"},
         "dat refused![long.dat] line 2: a name or description of 512 bytes or more\n"},
        {{"--verify", "many.dat", "disc.iso"},
         "dat refused![many.dat] line 259: a game of more than 256 files\n"},
    };
    for (const auto& c : cases) {
        const testing_support::ProgramResult result = run_zidura(c.args, dir);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_EQ(result.output, c.message);
    }
}

// A cdrdao table of contents renamed with its file: compared again under the datafile's name,
// as a cue sheet is.
TEST(Verify, TocRenamedWithItsFile) {
    if (!disc_images::have_mastering_tool())
        GTEST_SKIP() << "neither genisoimage nor xorriso found";
    if (std::string(ZIDURA_PYTHON3).empty()) GTEST_SKIP() << "no python3";
    // In the changed case the .bin still matches, which leaves one file and one entry over, and
    // the message sets disc1.toc against G.toc. The added comment stays in the text when the name
    // is put back, so the hashes still differ.
    const struct {
        const char* label;
        bool changed; // a line added to the renamed table of contents too
        bool joined;  // the track and its file in one line, as cdrdao allows
        int status;
        std::string messages;
    } cases[] = {
        {"renamed", false, false, 0,
         "sheet differs only in its file names![disc1.toc] the tracks are the dat's\n"
         "disc verified![G] D\n"},
        {"renamed and changed", true, false, 1,
         "file differs![disc1.toc] from G.toc of G\n"
         "disc not verified![G] files that differ: 1, missing: 0\n"},
        {"renamed, its statements sharing a line", false, true, 0,
         "sheet differs only in its file names![disc1.toc] the tracks are the dat's\n"
         "disc verified![G] D\n"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string dir = testing_support::fresh_dir("." + std::to_string(i++));
        ASSERT_TRUE(fixture::write_disc_folder(dir + "/source", 1, small_archive()));
        ASSERT_TRUE(disc_images::make_iso(dir + "/source", dir + "/disc.iso",
                                          disc_images::IsoNames::Plain));
        ASSERT_TRUE(disc_images::make_bin_toc(dir + "/disc.iso", dir + "/" + kGame + ".bin",
                                              dir + "/" + kGame + ".toc",
                                              disc_images::DataMode::Mode1));
        const std::vector<std::string> names = {kGame + ".bin", kGame + ".toc"};
        if (c.joined) {
            std::vector<std::uint8_t> made = testing_support::read_file(dir + "/" + names[1]);
            std::string joined(made.begin(), made.end());
            // The line break before DATAFILE becomes a space, which puts it on the TRACK line
            // without changing the length. This is done before hashing, so the datafile describes
            // the joined form and the renaming is the only difference left.
            const std::size_t file = joined.find("\nDATAFILE");
            ASSERT_NE(file, std::string::npos);
            joined[file] = ' ';
            std::ofstream(dir + "/" + names[1], std::ios::binary | std::ios::trunc) << joined;
        }
        std::map<std::string, Hashes> hashes = python_hashes(dir, names);
        // Written before the renaming below, so the entries carry the original names and the
        // hashes of the original text.
        std::ofstream(dir + "/game.dat", std::ios::binary)
            << logiqx({{names[0], hashes[names[0]]}, {names[1], hashes[names[1]]}});
        std::vector<std::uint8_t> text = testing_support::read_file(dir + "/" + names[1]);
        std::string toc(text.begin(), text.end());
        // Only the first mention of the file is replaced, and the assertion before the replacement
        // keeps npos from being used as a position.
        const std::size_t at = toc.find(names[0]);
        ASSERT_NE(at, std::string::npos);
        toc.replace(at, names[0].size(), "disc1.bin");
        if (c.changed) toc += "// edited\n";
        // The renamed table of contents is a new file and the old one stays beside it, while the
        // .bin is moved. The program is given disc1.toc by name.
        std::ofstream(dir + "/disc1.toc", std::ios::binary) << toc;
        fs::rename(dir + "/" + names[0], dir + "/disc1.bin");
        const testing_support::ProgramResult result =
            run_zidura({"--verify", "game.dat", "disc1.toc"}, dir);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, expand(c.messages));
    }
}

// A cdrdao table of contents that names a file which is gone: the files it names that are
// there are checked, found by the words the reader finds them by, and only the one gone is
// told missing. cdrdao lets statements share a line and comments follow them.
TEST(Verify, TocWithAFileGone) {
    if (std::string(ZIDURA_PYTHON3).empty()) GTEST_SKIP() << "no python3";
    // The files named in the comments of the last case, old.bin and c.bin, don't exist and aren't
    // in the datafile. A reader that took comments for statements would report them too, or miss
    // b.bin; every case expects b.bin alone.
    const struct {
        const char* label;
        std::string toc;
    } cases[] = {
        {"a statement a line",
         "CD_ROM\nTRACK MODE1_RAW\nDATAFILE \"a.bin\" 0\nTRACK AUDIO\nAUDIOFILE \"b.bin\" 0\n"},
        {"the file on the track's line",
         "CD_ROM\nTRACK MODE1_RAW DATAFILE \"a.bin\" 0\nTRACK AUDIO AUDIOFILE \"b.bin\" 0\n"},
        {"comments naming other files",
         "CD_ROM\n// DATAFILE \"old.bin\"\nTRACK MODE1_RAW\nDATAFILE \"a.bin\" 0 // FILE \"c.bin\" "
         "0\nTRACK AUDIO\nAUDIOFILE \"b.bin\" 0\n"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string dir = testing_support::fresh_dir("." + std::to_string(i++));
        // Two raw sectors of 2352 bytes for the data track and one for the audio track. Their
        // content is plain filler, as only the hashes are compared, and so no mastering tool is
        // needed.
        testing_support::write_file(dir + "/a.bin", std::vector<std::uint8_t>(2 * 2352, 0x5A));
        testing_support::write_file(dir + "/b.bin", std::vector<std::uint8_t>(2352, 0xA5));
        std::ofstream(dir + "/d.toc", std::ios::binary) << c.toc;
        const std::vector<std::string> names = {"a.bin", "b.bin", "d.toc"};
        std::map<std::string, Hashes> hashes = python_hashes(dir, names);
        std::vector<Rom> roms;
        for (const std::string& name : names)
            roms.push_back({name, hashes[name]});
        std::ofstream(dir + "/game.dat", std::ios::binary) << logiqx(roms);
        // Removed only after it was hashed, so the datafile has its entry and the table of
        // contents its name, but the file is gone.
        fs::remove(dir + "/b.bin");
        const testing_support::ProgramResult result =
            run_zidura({"--verify", "game.dat", "d.toc"}, dir);
        EXPECT_EQ(result.status, 1);
        // a.bin and d.toc match and get no line of their own; the output is compared whole, so any
        // word about them would fail the case.
        EXPECT_EQ(result.output,
                  expand("file not in the image![b.bin] of G\n"
                         "disc not verified![G] files that differ: 0, missing: 1\n"));
    }
}

// A failure is recorded with the tool's own output and then left to the caller. make_packed
// doesn't use the result, so it goes on, and the test fails in any case through the expectation
// here.
bool run_tool(const std::string& tool, const std::vector<std::string>& args,
              const std::string& dir) {
    const testing_support::ProgramResult result = run_program(tool, args, dir);
    EXPECT_EQ(result.status, 0) << tool << ": " << result.output << result.errors;
    return result.status == 0;
}

// How the dump reaches the check.
enum class Packed {
    ChdOfTracks,       // chdman createcd of the set's own sheet
    ChdDamaged,        // the same, two bytes in its middle changed: a hunk that fails its check
    ChdOfOneBin,       // chdman createcd of the same disc as one .bin, its pregaps in it
    ChdOfPregapLine,   // chdman createcd of a sheet whose audio pregaps are PREGAP lines, unstored
    ChdOfIso,          // chdman createraw of the data track's .iso, a game of that one file
    Zip,               // zip of the set
    SevenZip,          // 7z of the set
    ZipTrackGone,      // zip of the set but its second track, which its sheet names
    SevenZipTrackGone, // the same by 7z
    ZipRenamed,        // zip of the set renamed, the sheet's FILE lines with it
    Gzip,              // the data track alone as gzip compresses it, a game of that one file
};

// `changed` can go with any way of packing, as the change is made to the files before they are
// compressed. ChdDamaged is different: it alters the finished CHD itself.
struct PackedCase {
    const char* label;
    Packed packed;
    bool changed; // one bit of the first audio track changed before it is compressed
    const char* tool;
    int status;
    std::string messages; // "G" stands for the game's name, "D" for its description
};

// GoogleTest finds this by the argument's type and uses it to print a case's parameter; without it
// the struct would be shown as raw bytes.
void PrintTo(const PackedCase& c, std::ostream* os) {
    *os << c.label;
}

// Put before the other lines as they are expanded, for the "D" in its own words.
constexpr const char* kNoSheet = "N";

class VerifyPacked : public ::testing::TestWithParam<PackedCase> {};

// The set as a preservation group publishes it, a data track and two audio tracks each with
// its pregap in its file, its datafile made first; then compressed as the case says. Returns
// what the check is given.
std::string make_packed(const std::string& dir, const PackedCase& c, const std::string& tool) {
    // The set lies in a folder of its own and the packed image one level above it, so the program,
    // run in `dir`, is given the image without the loose tracks beside it.
    const std::string set = dir + "/set";
    fs::create_directories(set);
    std::vector<std::string> names = make_track_set(dir, set, 2);
    // Cut down before hashing, so the datafile's game has just this file and no sheet that could
    // be missing.
    if (c.packed == Packed::Gzip) names = {kGame + " (Track 1).bin"};
    if (c.packed == Packed::ChdOfIso) {
        fs::copy_file(dir + "/disc.iso", set + "/" + kGame + ".iso");
        names = {kGame + ".iso"};
    }
    std::map<std::string, Hashes> hashes = python_hashes(set, names);
    std::vector<Rom> roms;
    for (const std::string& name : names)
        roms.push_back({name, hashes[name]});
    std::ofstream(dir + "/game.dat", std::ios::binary) << logiqx(roms);
    // After the datafile is written, so the change shows as a difference. A set of one file has
    // its only file changed, the others Track 2 at index 1. The byte is 1000 from the end, in the
    // last sector, and the size stays as it was.
    if (c.changed) {
        const std::string track = set + "/" + names[names.size() == 1 ? 0 : 1];
        std::vector<std::uint8_t> bytes = testing_support::read_file(track);
        bytes[bytes.size() - 1000] ^= 0x01;
        testing_support::write_file(track, bytes);
    }
    // What goes into the archive, as against `names`, which the datafile was made from. Index 1 is
    // Track 2; the sheet stays in and still names it.
    std::vector<std::string> all = names;
    if (c.packed == Packed::ZipTrackGone || c.packed == Packed::SevenZipTrackGone)
        all.erase(all.begin() + 1);
    switch (c.packed) {
    case Packed::ChdOfTracks:
    case Packed::ChdDamaged:
        run_tool(tool, {"createcd", "-i", set + "/" + kGame + ".cue", "-o", kGame + ".chd"}, dir);
        // XOR with 0xFF changes both bytes whatever they were. The case expects a read error and
        // nothing about hashes: data that can't be unpacked isn't a dump that differs.
        if (c.packed == Packed::ChdDamaged) {
            std::vector<std::uint8_t> chd = testing_support::read_file(dir + "/" + kGame + ".chd");
            chd[chd.size() / 2] ^= 0xFF;
            chd[chd.size() / 2 + 1] ^= 0xFF;
            testing_support::write_file(dir + "/" + kGame + ".chd", chd);
        }
        return kGame + ".chd";
    case Packed::ChdOfIso:
        // The unit is one 2048-byte sector of the .iso, and a hunk of 4096 holds two of them.
        run_tool(tool,
                 {"createraw", "-i", set + "/" + names[0], "-o", kGame + ".chd", "-hs", "4096",
                  "-us", "2048"},
                 dir);
        return kGame + ".chd";
    case Packed::ChdOfOneBin:
    case Packed::ChdOfPregapLine: {
        // The tracks one after another, each INDEX where its file began in the set, or with
        // each audio track's two seconds of silence left to a PREGAP line.
        const bool line = c.packed == Packed::ChdOfPregapLine;
        std::vector<std::uint8_t> one;
        std::string cue = "FILE \"one.bin\" BINARY\r\n";
        for (int t = 0; t < 3; ++t) {
            std::vector<std::uint8_t> track = testing_support::read_file(set + "/" + names[t]);
            // 150 frames of 2352 bytes, 352800 bytes, are the two seconds at 75 frames a second
            // that the PREGAP line then stands for. The data track has none and is left whole.
            if (line && t > 0) track.erase(track.begin(), track.begin() + 150 * 2352);
            // Where this track starts in one.bin, so it must be taken before the track is appended
            // at the end of the loop.
            const std::size_t frame = one.size() / 2352;
            // Minutes, seconds and frames, with 75 frames to a second and 4500 to a minute: frame
            // 4651 is 1 minute, 62 % 60 = 2 seconds and 1 frame, "01:02:01".
            auto msf = [](std::size_t f) {
                char text[32];
                std::snprintf(text, sizeof text, "%02zu:%02zu:%02zu", f / 4500, f / 75 % 60,
                              f % 75);
                return std::string(text);
            };
            cue +=
                "  TRACK 0" + std::to_string(t + 1) + (t == 0 ? " MODE1/2352" : " AUDIO") + "\r\n";
            if (t > 0 && line) cue += "    PREGAP 00:02:00\r\n";
            // If the data track had 1000 sectors, the second track would get INDEX 00 at 00:13:25
            // and INDEX 01 150 frames later at 00:15:25. With PREGAP lines it would get INDEX 01
            // at 00:13:25, as the silence takes no room in the file. The first track has only
            // INDEX 01 at 00:00:00.
            if (t > 0 && !line) cue += "    INDEX 00 " + msf(frame) + "\r\n";
            cue += "    INDEX 01 " + msf(t > 0 && !line ? frame + 150 : frame) + "\r\n";
            one.insert(one.end(), track.begin(), track.end());
        }
        testing_support::write_file(dir + "/one.bin", one);
        std::ofstream(dir + "/one.cue", std::ios::binary) << cue;
        run_tool(tool, {"createcd", "-i", "one.cue", "-o", "one.chd"}, dir);
        // The CHD is named after neither the game nor its tracks, which is why the changed case
        // speaks of "one (Track 2).bin" and yet compares it with the game's Track 2.
        return "one.chd";
    }
    case Packed::Zip:
    case Packed::ZipTrackGone: {
        // zip runs inside the set's folder with bare names, so the members carry no folder part,
        // while the archive's full path puts it outside the set.
        std::vector<std::string> args = {"-q", dir + "/set.zip"};
        args.insert(args.end(), all.begin(), all.end());
        run_tool(tool, args, set);
        return "set.zip";
    }
    case Packed::SevenZip:
    case Packed::SevenZipTrackGone: {
        // The same arrangement as for zip; -bd only turns off the progress indicator.
        std::vector<std::string> args = {"a", "-bd", dir + "/set.7z"};
        args.insert(args.end(), all.begin(), all.end());
        run_tool(tool, args, set);
        return "set.7z";
    }
    case Packed::ZipRenamed: {
        // Index 3 is the sheet, after the three tracks. The original sheet stays in the folder but
        // isn't among the arguments, so the archive holds only the renamed one.
        std::vector<std::uint8_t> text = testing_support::read_file(set + "/" + names[3]);
        std::string cue(text.begin(), text.end());
        for (std::size_t at; (at = cue.find(kGame)) != std::string::npos;)
            cue.replace(at, kGame.size(), "disc1");
        std::ofstream(set + "/disc1.cue", std::ios::binary) << cue;
        std::vector<std::string> args = {"-q", dir + "/set.zip", "disc1.cue"};
        for (int t = 1; t <= 3; ++t) {
            const std::string name = "disc1 (Track " + std::to_string(t) + ").bin";
            fs::rename(set + "/" + names[t - 1], set + "/" + name);
            args.push_back(name);
        }
        run_tool(tool, args, set);
        return "set.zip";
    }
    case Packed::Gzip:
        // gzip writes its result next to its input and removes the input, so moving the track
        // first puts the .gz in `dir` with no uncompressed copy left there.
        fs::rename(set + "/" + names[0], dir + "/" + names[0]);
        run_tool(tool, {names[0]}, dir);
        return names[0] + ".gz";
    }
    // Each kind of packing returns from its own case above; this only gives the function a value
    // on the path after the switch.
    return "";
}

TEST_P(VerifyPacked, IsCheckedAsTheFilesItWasMadeFrom) {
    const PackedCase& c = GetParam();
    if (!disc_images::have_mastering_tool())
        GTEST_SKIP() << "neither genisoimage nor xorriso found";
    if (std::string(ZIDURA_PYTHON3).empty()) GTEST_SKIP() << "no python3";
    // The programs that compress a dump: a case skips where one is missing, and fails instead
    // with ZIDURA_REQUIRE_TOOLS=1. chdman is the one the build found.
    const std::string tool =
        std::string(c.tool) == "chdman" ? ZIDURA_CHDMAN : testing_support::tool_path(c.tool);
    // Settled before make_packed runs, as run_tool would record a failure for a tool that isn't
    // there.
    TOOL_OR_SKIP(tool, c.tool);
    const std::string dir = testing_support::fresh_dir();
    const std::string image = make_packed(dir, c, tool);
    const testing_support::ProgramResult result = run_zidura({"--verify", "game.dat", image}, dir);
    EXPECT_EQ(result.status, c.status);
    std::string expected = expand(c.messages);
    // The marker counts only as the first character. It is replaced after expand has run, because
    // the D of "CHD" in this line would otherwise turn into the description.
    if (expected.compare(0, 1, kNoSheet) == 0)
        expected.replace(0, 1,
                         "sheet not held by a CHD![" + kGame +
                             ".cue] the tracks are checked without it\n");
    EXPECT_EQ(result.output, expected);
}

// The label becomes part of the test's name, so labels must be unique and made of letters, digits
// and underscores. A CHD made from a sheet expects the line about the sheet first; the one of an
// .iso has no sheet in its game, and the damaged one stops at the read error. The case with PREGAP
// lines must verify although each audio track's 352800 bytes of silence were left out of one.bin,
// so they have to be supplied when the track is hashed.
INSTANTIATE_TEST_SUITE_P(
    Verify, VerifyPacked,
    ::testing::Values(
        PackedCase{"chd_of_tracks", Packed::ChdOfTracks, false, "chdman", 0,
                   std::string(kNoSheet) + "disc verified![G] D\n"},
        PackedCase{"chd_of_one_bin", Packed::ChdOfOneBin, false, "chdman", 0,
                   std::string(kNoSheet) + "disc verified![G] D\n"},
        PackedCase{"chd_of_pregap_lines", Packed::ChdOfPregapLine, false, "chdman", 0,
                   std::string(kNoSheet) + "disc verified![G] D\n"},
        PackedCase{"chd_track_changed", Packed::ChdOfTracks, true, "chdman", 1,
                   std::string(kNoSheet) +
                       "file differs![G (Track 2).bin] from G (Track 2).bin of G\n"
                       "disc not verified![G] files that differ: 1, missing: 0\n"},
        PackedCase{"chd_of_one_bin_changed", Packed::ChdOfOneBin, true, "chdman", 1,
                   std::string(kNoSheet) +
                       "file differs![one (Track 2).bin] from G (Track 2).bin of G\n"
                       "disc not verified![G] files that differ: 1, missing: 0\n"},
        PackedCase{"chd_damaged", Packed::ChdDamaged, false, "chdman", 1,
                   "file read error![G.chd]\n"},
        PackedCase{"chd_of_iso", Packed::ChdOfIso, false, "chdman", 0, "disc verified![G] D\n"},
        PackedCase{"chd_of_iso_changed", Packed::ChdOfIso, true, "chdman", 1,
                   "file differs![G.iso] from G.iso of G\n"
                   "disc not verified![G] files that differ: 1, missing: 0\n"},
        PackedCase{"zip", Packed::Zip, false, "zip", 0, "disc verified![G] D\n"},
        PackedCase{"7z", Packed::SevenZip, false, "7z", 0, "disc verified![G] D\n"},
        PackedCase{"zip_member_changed", Packed::Zip, true, "zip", 1,
                   "file differs![G (Track 2).bin] from G (Track 2).bin of G\n"
                   "disc not verified![G] files that differ: 1, missing: 0\n"},
        PackedCase{"7z_member_changed", Packed::SevenZip, true, "7z", 1,
                   "file differs![G (Track 2).bin] from G (Track 2).bin of G\n"
                   "disc not verified![G] files that differ: 1, missing: 0\n"},
        PackedCase{"zip_track_gone", Packed::ZipTrackGone, false, "zip", 1,
                   "file not in the image![G (Track 2).bin] of G\n"
                   "disc not verified![G] files that differ: 0, missing: 1\n"},
        PackedCase{"7z_track_gone", Packed::SevenZipTrackGone, false, "7z", 1,
                   "file not in the image![G (Track 2).bin] of G\n"
                   "disc not verified![G] files that differ: 0, missing: 1\n"},
        PackedCase{"zip_renamed", Packed::ZipRenamed, false, "zip", 0,
                   "sheet differs only in its file names![disc1.cue] the tracks are the dat's\n"
                   "disc verified![G] D\n"},
        PackedCase{"gzip", Packed::Gzip, false, "gzip", 0, "disc verified![G] D\n"},
        PackedCase{"gzip_changed", Packed::Gzip, true, "gzip", 1,
                   "file differs![G (Track 1).bin] from G (Track 1).bin of G\n"
                   "disc not verified![G] files that differ: 1, missing: 0\n"}),
    [](const ::testing::TestParamInfo<PackedCase>& info) { return std::string(info.param.label); });

} // namespace
