// CHD images as chdman writes them: the same pictures and output as the disc folder, whatever
// the codecs and wherever the data track lies; a lost hunk costs the pictures in it alone; a
// broken container and one that needs its parent are refused with a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <libdeflate.h>
#include <map>
#include <string>
#include <vector>

#include "disc/chd/chd.h"
#include "disc/chd/chd_codec.h"
#include "support/disc_images.h"
#include "support/disc_run.h"
#include "support/run_program.h"
#include <zstd.h>

namespace {

namespace fs = std::filesystem;
using disc_images::DataMode;
using disc_images::IsoNames;
using Bytes = std::vector<std::uint8_t>;

constexpr bool kChdBuiltIn = true;

// Pictures of every kind, then filler, so that the archive spans many hunks.
const Bytes& archive_bytes() {
    static const Bytes bytes = testing_support::sample_archive({51, 60, 52, 5, 53});
    return bytes;
}

using testing_support::run_on;
using testing_support::RunResult;

bool chdman(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> all = {"-f"};
    all.insert(all.begin(), args.begin(), args.end());
    return testing_support::run_program(ZIDURA_CHDMAN, all, cwd).status == 0;
}

void write_text(const std::string& path, const std::string& text) {
    testing_support::write_file(path, Bytes(text.begin(), text.end()));
}

class ChdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kChdBuiltIn) GTEST_SKIP() << "built without the CHD codecs' libraries";
        if (std::string(ZIDURA_CHDMAN).empty()) {
            if (testing_support::tools_required())
                FAIL() << "chdman not found (Debian: mame-tools)";
            GTEST_SKIP() << "chdman not found";
        }
        if (disc_images::genisoimage_path()[0] == '\0' && disc_images::xorriso_path()[0] == '\0')
            GTEST_SKIP() << "neither genisoimage nor xorriso found";
        dir_ = testing_support::fresh_dir();
        folder_ = dir_ + "/folder";
        fs::create_directories(folder_);
        write_text(folder_ + "/DISK01", "DISK01\r\n");
        testing_support::write_file(folder_ + "/ROZURE.DEZ", archive_bytes());
        iso_ = dir_ + "/disc.iso";
        ASSERT_TRUE(disc_images::make_iso(folder_, iso_, IsoNames::Joliet));
    }

    // The run on the folder, every file and line the CHD's run must give.
    const RunResult& expected() {
        if (expected_.files.empty()) expected_ = run_on(dir_ + "/from_folder", {folder_});
        return expected_;
    }

    std::string dir_;
    std::string folder_;
    std::string iso_;
    RunResult expected_;
};

// ---- The same disc from a CHD ------------------------------------------------------------

enum class Source {
    Cue,        // a .bin of raw sectors and its cue sheet
    AudioAfter, // the same, Mode 2, an audio track with a stored pregap after the data track
    AudioFirst, // an audio track in a file of its own before the data track
    TrackFiles, // one file per track, two audio tracks after the data track
    Gaps,       // a pregap and a postgap the .bin does not store, chdman keeps as counts
    Iso,        // the .iso itself, createcd
    RawIso,     // the .iso as raw data, createraw with 2048-byte units
    DvdIso,     // the same, uncompressed, given the "DVD " tag createdvd gives its files
};

struct ChdCase {
    const char* name;
    Source source;
    std::vector<std::string> options; // chdman's, after the input and output
};

// Makes the image chdman is given and returns chdman's command and input.
std::vector<std::string> make_source(const std::string& dir, const std::string& iso,
                                     Source source) {
    const std::string cue = dir + "/disc.cue";
    switch (source) {
    case Source::Cue:
        EXPECT_TRUE(disc_images::make_bin_cue(iso, dir + "/disc.bin", cue, {}));
        return {"createcd", "-i", cue};
    case Source::AudioAfter:
        EXPECT_TRUE(disc_images::make_bin_cue(iso, dir + "/disc.bin", cue,
                                              {DataMode::Mode2Form1, 301, 150}));
        return {"createcd", "-i", cue};
    case Source::AudioFirst: {
        Bytes audio(2352 * 203);
        for (std::size_t i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<std::uint8_t>(i * 31 + i / 977);
        testing_support::write_file(dir + "/audio.bin", audio);
        EXPECT_TRUE(disc_images::make_raw_image(iso, dir + "/data.bin", DataMode::Mode1, 0));
        write_text(cue, "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                        "FILE \"data.bin\" BINARY\n  TRACK 02 MODE1/2352\n    INDEX 01 00:00:00\n");
        return {"createcd", "-i", cue};
    }
    case Source::Gaps:
        EXPECT_TRUE(disc_images::make_raw_image(iso, dir + "/data.bin", DataMode::Mode1, 0));
        write_text(cue, "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    PREGAP 00:02:00\n"
                        "    INDEX 01 00:00:00\n    POSTGAP 00:01:00\n");
        return {"createcd", "-i", cue};
    case Source::TrackFiles:
        EXPECT_TRUE(disc_images::make_track_files(iso, dir, "disc", cue, DataMode::Mode1, 2));
        return {"createcd", "-i", cue};
    case Source::Iso:
        return {"createcd", "-i", iso};
    case Source::RawIso:
    case Source::DvdIso:
        return {"createraw", "-i", iso, "-us", "2048", "-hs", "8192"};
    }
    return {};
}

class ChdMatchesFolder : public ChdTest, public ::testing::WithParamInterface<ChdCase> {};

TEST_P(ChdMatchesFolder, SamePicturesAndOutput) {
    const ChdCase& c = GetParam();
    std::vector<std::string> args = make_source(dir_, iso_, c.source);
    const std::string chd = dir_ + "/disc.chd";
    args.insert(args.end(), {"-o", chd});
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_TRUE(chdman(args, dir_));
    // The chdman of Debian 12 has no createdvd; its metadata is added to an uncompressed file,
    // the only kind chdman changes in place.
    if (c.source == Source::DvdIso) {
        ASSERT_TRUE(chdman({"addmeta", "-i", chd, "-t", "DVD ", "-vt", ""}, dir_));
    }

    const RunResult& want = expected();
    ASSERT_EQ(want.program.status, 0) << want.program.output;
    ASSERT_GE(want.files.size(), 10u);
    RunResult got = run_on(dir_ + "/from_chd", {chd});
    EXPECT_EQ(got.program.status, 0);
    EXPECT_EQ(got.program.output, want.program.output);
    EXPECT_EQ(got.program.errors, "");
    EXPECT_TRUE(got.files == want.files);

    // The list reads the same entries.
    RunResult listed_folder = run_on(dir_ + "/list_folder", {"--list", folder_});
    RunResult listed = run_on(dir_ + "/list_chd", {"--list", chd});
    EXPECT_EQ(listed.program.status, 0);
    EXPECT_EQ(listed.program.output, listed_folder.program.output);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, ChdMatchesFolder,
    ::testing::Values(ChdCase{"cue_default_codecs", Source::Cue, {}},
                      ChdCase{"cue_cdzl", Source::Cue, {"-c", "cdzl"}},
                      ChdCase{"cue_uncompressed", Source::Cue, {"-c", "none"}},
                      ChdCase{"mode2_audio_after", Source::AudioAfter, {}},
                      ChdCase{"audio_first", Source::AudioFirst, {}},
                      ChdCase{"track_files", Source::TrackFiles, {}},
                      ChdCase{"unstored_gaps", Source::Gaps, {}},
                      ChdCase{"createcd_of_iso", Source::Iso, {}},
                      ChdCase{"createraw_default_codecs", Source::RawIso, {}},
                      ChdCase{"createraw_uncompressed", Source::RawIso, {"-c", "none"}},
                      ChdCase{"createraw_zlib_lzma", Source::RawIso, {"-c", "zlib,lzma"}},
                      ChdCase{"dvd_metadata", Source::DvdIso, {"-c", "none"}}),
    [](const ::testing::TestParamInfo<ChdCase>& info) { return std::string(info.param.name); });

// ---- Older versions ----------------------------------------------------------------------

void put_be(Bytes& bytes, std::size_t at, std::uint64_t value, int count) {
    for (int i = count; i-- > 0; value >>= 8)
        bytes[at + i] = static_cast<std::uint8_t>(value);
}

std::uint64_t get_be(const Bytes& bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[at + i];
    return value;
}

// The binary track list of the oldest files (CHCD) for the CHT2 entries of a v5 file: the
// count, then each track's type, subcode type, sector and subcode bytes, frames and padding.
Bytes binary_tracks(const std::vector<std::string>& texts) {
    static const char* const kTypes[] = {"MODE1",       "MODE1_RAW",   "MODE2",
                                         "MODE2_FORM1", "MODE2_FORM2", "MODE2_FORM_MIX",
                                         "MODE2_RAW",   "AUDIO"};
    static const std::uint64_t kSizes[] = {2048, 2352, 2336, 2048, 2324, 2336, 2352, 2352};
    Bytes out(4 + texts.size() * 24);
    put_be(out, 0, texts.size(), 4);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        char type[32] = {};
        unsigned frames = 0;
        EXPECT_EQ(std::sscanf(texts[i].c_str(), "TRACK:%*u TYPE:%31s SUBTYPE:%*s FRAMES:%u", type,
                              &frames),
                  2);
        std::uint64_t kind = 0;
        while (kind < 8 && std::string(type) != kTypes[kind])
            ++kind;
        const std::size_t at = 4 + i * 24;
        put_be(out, at, kind, 4);
        put_be(out, at + 4, 2, 4); // no subcode
        put_be(out, at + 8, kSizes[kind % 8], 4);
        put_be(out, at + 16, frames, 4);
        put_be(out, at + 20, (4 - frames % 4) % 4, 4);
    }
    return out;
}

// A v3 or v4 CHD with the hunks and tracks of an uncompressed v5 one, as older chdman wrote
// them: sixteen bytes of map a hunk, its CRC-32, deflated hunks and stored ones taking turns,
// a hunk of zeros as a "mini" one, a hunk seen before as a copy of it. The v3 file lists its
// tracks in the binary form of its time.
Bytes older_chd(const Bytes& v5, int version) {
    const std::size_t header = version == 3 ? 120 : 108;
    const std::uint64_t logical = get_be(v5, 32, 8);
    const std::uint64_t map5 = get_be(v5, 40, 8);
    const auto hunk_bytes = static_cast<std::size_t>(get_be(v5, 56, 4));
    const std::uint64_t hunks = (logical + hunk_bytes - 1) / hunk_bytes;
    Bytes out(header + hunks * 16);
    std::memcpy(out.data(), "MComprHD", 8);
    put_be(out, 8, header, 4);
    put_be(out, 12, static_cast<std::uint64_t>(version), 4);
    put_be(out, 20, 1, 4); // zlib
    put_be(out, 24, hunks, 4);
    put_be(out, 28, logical, 8);
    put_be(out, version == 3 ? 76 : 44, hunk_bytes, 4);
    // The track entries, chained anew after the map.
    put_be(out, 36, out.size(), 8);
    std::vector<std::size_t> nexts;
    std::vector<std::string> texts;
    for (std::uint64_t at = get_be(v5, 48, 8); at != 0; at = get_be(v5, at + 8, 8)) {
        const auto length = static_cast<std::size_t>(get_be(v5, at + 5, 3));
        texts.emplace_back(v5.begin() + static_cast<long>(at + 16),
                           v5.begin() + static_cast<long>(at + 16 + length));
        if (version == 3) continue;
        if (!nexts.empty()) put_be(out, nexts.back(), out.size(), 8);
        nexts.push_back(out.size() + 8);
        out.insert(out.end(), v5.begin() + static_cast<long>(at),
                   v5.begin() + static_cast<long>(at + 16 + length));
        put_be(out, nexts.back(), 0, 8);
    }
    if (version == 3) {
        const Bytes tracks = binary_tracks(texts);
        Bytes entry(16);
        std::memcpy(entry.data(), "CHCD", 4);
        put_be(entry, 5, tracks.size(), 3);
        out.insert(out.end(), entry.begin(), entry.end());
        out.insert(out.end(), tracks.begin(), tracks.end());
    }
    libdeflate_compressor* deflater = libdeflate_alloc_compressor(6);
    std::map<Bytes, std::uint64_t> seen;
    for (std::uint64_t hunk = 0; hunk < hunks; ++hunk) {
        const std::uint64_t block = get_be(v5, map5 + hunk * 4, 4);
        Bytes data(hunk_bytes, 0);
        if (block != 0)
            std::copy(v5.begin() + static_cast<long>(block * hunk_bytes),
                      v5.begin() + static_cast<long>((block + 1) * hunk_bytes), data.begin());
        const std::size_t entry = header + hunk * 16;
        put_be(out, entry + 8, libdeflate_crc32(0, data.data(), data.size()), 4);
        if (std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; })) {
            out[entry + 15] = 3; // mini: the eight bytes of the offset field, repeated
            continue;
        }
        if (auto found = seen.find(data); found != seen.end()) {
            put_be(out, entry, found->second, 8);
            out[entry + 15] = 4; // a copy of an earlier hunk
            continue;
        }
        seen[data] = hunk;
        Bytes stored = data;
        if (hunk % 2 == 0) {
            stored.resize(hunk_bytes + 1024);
            stored.resize(libdeflate_deflate_compress(deflater, data.data(), data.size(),
                                                      stored.data(), stored.size()));
        }
        put_be(out, entry, out.size(), 8);
        put_be(out, entry + 12, stored.size() & 0xFFFF, 2);
        out[entry + 14] = static_cast<std::uint8_t>(stored.size() >> 16);
        out[entry + 15] = hunk % 2 == 0 ? 1 : 2;
        out.insert(out.end(), stored.begin(), stored.end());
    }
    libdeflate_free_compressor(deflater);
    return out;
}

class OlderChd : public ChdTest, public ::testing::WithParamInterface<int> {};

TEST_P(OlderChd, SamePicturesAsTheFolder) {
    const std::string v5 = dir_ + "/v5.chd";
    std::vector<std::string> args = make_source(dir_, iso_, Source::AudioAfter);
    args.insert(args.end(), {"-o", v5, "-c", "none"});
    ASSERT_TRUE(chdman(args, dir_));
    const std::string chd = dir_ + "/older.chd";
    testing_support::write_file(chd, older_chd(testing_support::read_file(v5), GetParam()));
    RunResult got = run_on(dir_ + "/from_chd", {chd});
    EXPECT_EQ(got.program.status, 0) << got.program.output;
    EXPECT_EQ(got.program.output, expected().program.output);
    EXPECT_TRUE(got.files == expected().files);
}

INSTANTIATE_TEST_SUITE_P(Versions, OlderChd, ::testing::Values(3, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "v" + std::to_string(info.param);
                         });

// ---- Damage ------------------------------------------------------------------------------

// The data track's block that holds the archive's first bytes.
std::uint64_t archive_block(const Bytes& iso) {
    const Bytes& archive = archive_bytes();
    for (std::size_t block = 16; (block + 1) * 2048 <= iso.size(); ++block)
        if (std::equal(archive.begin(), archive.begin() + 2048, iso.begin() + block * 2048))
            return block;
    ADD_FAILURE() << "archive not found in the .iso";
    return 0;
}

// Every file the damaged run wrote is the folder's, a few are missing, the loss is told and
// the run ends as a damaged disc.
void expect_partial(const RunResult& got, const RunResult& want, const std::string& chd) {
    EXPECT_EQ(got.program.status, 1);
    EXPECT_EQ(got.program.errors, "");
    const std::string& output = got.program.output;
    EXPECT_EQ(output.find("completed!"), std::string::npos) << output;
    EXPECT_NE(output.find("damaged disc![" + chd + ":/ROZURE.DEZ] unreadable sectors: "),
              std::string::npos)
        << output;
    EXPECT_GE(got.files.size(), 3u);
    EXPECT_LT(got.files.size(), want.files.size());
    for (const auto& [name, bytes] : got.files) {
        auto found = want.files.find(name);
        ASSERT_NE(found, want.files.end()) << name;
        EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
}

TEST_F(ChdTest, TruncatedChdWritesThePicturesBeforeTheCut) {
    const std::string chd = dir_ + "/cut.chd";
    ASSERT_TRUE(chdman({"createcd", "-i", iso_, "-o", chd, "-c", "none"}, dir_));
    // Uncompressed, the map comes first and the hunks in order, the archive's last: cutting
    // off half its frames keeps the map and loses the hunks after the cut.
    const std::uint64_t archive_frames = archive_bytes().size() / 2048;
    fs::resize_file(chd, fs::file_size(chd) - (archive_frames / 2) * 2448);
    expect_partial(run_on(dir_ + "/run", {chd}), expected(), chd);
}

TEST_F(ChdTest, CorruptHunkLosesOnlyThePicturesInIt) {
    const std::string chd = dir_ + "/harmed.chd";
    ASSERT_TRUE(chdman({"createcd", "-i", iso_, "-o", chd}, dir_));
    // A hunk inside the payload of entry 00B, the archive's sectors 105 to 137, all of whose
    // frames lie past the entry's header: found where the map places it.
    const std::uint64_t frame = archive_block(testing_support::read_file(iso_)) + 105 + 12;
    zidura::ChdFile* opened = nullptr;
    ASSERT_EQ(zidura::chd_open(chd.c_str(), opened), zidura::ChdOpen::Ok);
    const std::uint64_t hunk = frame * 2448 / opened->hunk_bytes;
    const zidura::ChdMapEntry entry = opened->map[hunk];
    zidura::chd_close(opened);
    ASSERT_LE(entry.kind, 4) << "the hunk is stored in the file";
    Bytes bytes = testing_support::read_file(chd);
    bytes[entry.offset + entry.length / 2] ^= 0x5A;
    testing_support::write_file(chd, bytes);

    RunResult got = run_on(dir_ + "/run", {chd});
    expect_partial(got, expected(), chd);
    EXPECT_NE(got.program.output.find("picture lost![TAWNA00B.BMP, entry 00B at 0x00034800]\n"),
              std::string::npos)
        << got.program.output;
    EXPECT_EQ(got.files.size() + 1, expected().files.size());
    EXPECT_EQ(got.files.count("TAWNA00B.BMP"), 0u);
}

// ---- Putting back -----------------------------------------------------------------------

// A CHD is put back as the image chdman extracts: unchanged pictures give back the .bin or
// .iso it was made from byte for byte, a changed one reads back as edited, a folder gets the
// cue sheet named after the CHD, and a .chd is refused.
TEST_F(ChdTest, PutBackAsCueOrIsoGivesTheImageItWasMadeFrom) {
    const std::string bin = dir_ + "/disc.bin";
    ASSERT_TRUE(
        disc_images::make_bin_cue(iso_, bin, dir_ + "/disc.cue", {DataMode::Mode2Form1, 301, 150}));
    const std::string chd = dir_ + "/disc.chd";
    ASSERT_TRUE(chdman({"createcd", "-i", dir_ + "/disc.cue", "-o", chd}, dir_));
    const std::string from_iso = dir_ + "/from_iso.chd";
    ASSERT_TRUE(
        chdman({"createraw", "-i", iso_, "-o", from_iso, "-us", "2048", "-hs", "8192"}, dir_));
    const std::string pictures = dir_ + "/pictures";
    fs::create_directories(pictures);
    ASSERT_EQ(testing_support::run_zidura({folder_}, pictures).status, 0);

    const RunResult cue =
        run_on(dir_ + "/run_cue", {"-r", pictures, "-o", dir_ + "/back.cue", chd});
    EXPECT_EQ(cue.program.status, 0) << cue.program.output;
    EXPECT_TRUE(testing_support::read_file(dir_ + "/back.bin") == testing_support::read_file(bin));
    const Bytes sheet = testing_support::read_file(dir_ + "/back.cue");
    // The audio track starts right after the data track's frames, its pregap stored.
    const std::uint64_t frames = fs::file_size(iso_) / 2048;
    auto msf = [](std::uint64_t f) {
        char text[16];
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(f / 4500),
                      static_cast<unsigned>(f / 75 % 60), static_cast<unsigned>(f % 75));
        return std::string(text);
    };
    EXPECT_EQ(std::string(sheet.begin(), sheet.end()),
              "FILE \"back.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    INDEX 00 " +
                  msf(frames) + "\n    INDEX 01 " + msf(frames + 150) + "\n");

    const std::string into = dir_ + "/into";
    fs::create_directories(into);
    EXPECT_EQ(run_on(dir_ + "/run_folder", {"-r", pictures, "-o", into, chd}).program.status, 0);
    EXPECT_TRUE(testing_support::read_file(into + "/disc.bin") == testing_support::read_file(bin));
    EXPECT_TRUE(fs::exists(into + "/disc.cue"));

    const RunResult iso =
        run_on(dir_ + "/run_iso", {"-r", pictures, "-o", dir_ + "/back.iso", from_iso});
    EXPECT_EQ(iso.program.status, 0) << iso.program.output;
    EXPECT_TRUE(testing_support::read_file(dir_ + "/back.iso") == testing_support::read_file(iso_));

    // One pixel of one picture changed: the new image gives it back as edited.
    Bytes edited = testing_support::read_file(pictures + "/TAWNA001.BMP");
    ASSERT_GT(edited.size(), 60u);
    edited[54] = 0xF8;
    edited[55] = 0x00;
    edited[56] = 0xF8;
    testing_support::write_file(pictures + "/TAWNA001.BMP", edited);
    const RunResult changed =
        run_on(dir_ + "/run_changed", {"-r", pictures, "-o", dir_ + "/changed.cue", chd});
    EXPECT_EQ(changed.program.status, 0) << changed.program.output;
    const RunResult again = run_on(dir_ + "/again", {dir_ + "/changed.cue"});
    EXPECT_EQ(again.program.status, 0);
    ASSERT_EQ(again.files.count("TAWNA001.BMP"), 1u);
    EXPECT_TRUE(again.files.at("TAWNA001.BMP") == edited);

    const RunResult refused =
        run_on(dir_ + "/run_chd", {"-r", pictures, "-o", dir_ + "/new.chd", chd});
    EXPECT_EQ(refused.program.status, 1);
    EXPECT_EQ(refused.program.output, "image kind not written![" + chd + "]\n");
    EXPECT_FALSE(fs::exists(dir_ + "/new.chd"));
}

// ---- Refused -----------------------------------------------------------------------------

struct Broken {
    const char* name;
    std::size_t at;           // byte changed, from the file's start
    std::uint8_t value;       // its new value
    bool from_map;            // `at` counts from the map's start instead
    std::uint64_t cut_to = 0; // the file cut to this many bytes first, when not 0
};

class ChdRefused : public ChdTest, public ::testing::WithParamInterface<Broken> {};

TEST_P(ChdRefused, NotAReadableDiscImage) {
    const Broken& c = GetParam();
    const std::string chd = dir_ + "/broken.chd";
    ASSERT_TRUE(chdman({"createcd", "-i", iso_, "-o", chd}, dir_));
    Bytes bytes = testing_support::read_file(chd);
    const std::uint64_t map = get_be(bytes, 40, 8);
    if (c.cut_to != 0) bytes.resize(c.cut_to == 1 ? map + 20 : c.cut_to);
    const std::size_t at = c.from_map ? map + c.at : c.at;
    if (c.at != 0) bytes[at] = c.value;
    testing_support::write_file(chd, bytes);
    RunResult got = run_on(dir_ + "/run", {chd});
    EXPECT_EQ(got.program.status, 1);
    EXPECT_EQ(got.program.output, "not a readable disc image![" + chd + "]\n");
    EXPECT_EQ(got.program.errors, "");
    EXPECT_TRUE(got.files.empty());
}

INSTANTIATE_TEST_SUITE_P(Container, ChdRefused,
                         ::testing::Values(Broken{"unknown_version", 15, 6, false},
                                           Broken{"header_length", 11, 0x7D, false},
                                           Broken{"hunk_size_zero", 58, 0, false},
                                           Broken{"unknown_codec", 16, 'x', false},
                                           Broken{"map_beyond_the_file", 40, 0x40, false},
                                           Broken{"map_length_beyond_the_file", 1, 0x7F, true},
                                           Broken{"map_crc", 10, 0x00, true},
                                           Broken{"map_bits_changed", 17, 0xFF, true},
                                           Broken{"map_cut_short", 0, 0, false, 1},
                                           Broken{"header_alone", 0, 0, false, 124},
                                           Broken{"metadata_beyond_the_file", 48, 0x40, false}),
                         [](const ::testing::TestParamInfo<Broken>& info) {
                             return std::string(info.param.name);
                         });

// A CHD that keeps only what differs from its parent cannot be read without it.
TEST_F(ChdTest, ChildOfAParentIsRefused) {
    const std::string parent = dir_ + "/parent.chd";
    const std::string child = dir_ + "/child.chd";
    ASSERT_TRUE(chdman({"createcd", "-i", iso_, "-o", parent}, dir_));
    ASSERT_TRUE(chdman({"createcd", "-i", iso_, "-o", child, "-op", parent}, dir_));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{child}, std::vector<std::string>{"--list", child}}) {
        RunResult got = run_on(dir_ + "/run", args);
        EXPECT_EQ(got.program.status, 1);
        EXPECT_EQ(got.program.output, "image needs its parent CHD![" + child + "]\n");
        EXPECT_TRUE(got.files.empty());
    }
}

// ---- Codecs chdman 0.251 does not write --------------------------------------------------

// A hunk of two CD frames: a Mode 1 sector whose sync and parity the compressor took out, and
// an audio frame, each with subcode.
Bytes cd_hunk(Bytes& stripped) {
    Bytes data(2048);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 5);
    Bytes hunk(2 * 2448);
    disc_images::encode_sector(DataMode::Mode1, 16, data.data(), hunk.data());
    for (std::size_t i = 2352; i < 2 * 2448; ++i)
        hunk[i] = static_cast<std::uint8_t>(i * 7);
    stripped = hunk;
    std::memset(stripped.data(), 0, 12);
    std::memset(stripped.data() + 2076, 0, 2352 - 2076);
    return hunk;
}

Bytes zstd_of(const std::uint8_t* bytes, std::size_t size) {
    Bytes out(ZSTD_compressBound(size));
    out.resize(ZSTD_compress(out.data(), out.size(), bytes, size, 3));
    return out;
}

// cdzs: the flags (frame 0 stripped), the sectors' length in two bytes, the sectors and the
// subcode each zstd-compressed; the sector comes back whole, sync and parity made anew.
TEST(ChdCodec, ZstdCdHunkComesBackWithItsCodes) {
    Bytes stripped;
    const Bytes hunk = cd_hunk(stripped);
    Bytes sectors, subcode;
    for (std::size_t frame = 0; frame < 2; ++frame) {
        const auto at = static_cast<long>(frame * 2448);
        sectors.insert(sectors.end(), stripped.begin() + at, stripped.begin() + at + 2352);
        subcode.insert(subcode.end(), stripped.begin() + at + 2352, stripped.begin() + at + 2448);
    }
    const Bytes base = zstd_of(sectors.data(), sectors.size());
    const Bytes sub = zstd_of(subcode.data(), subcode.size());
    Bytes stored = {0x01, static_cast<std::uint8_t>(base.size() >> 8),
                    static_cast<std::uint8_t>(base.size())};
    stored.insert(stored.end(), base.begin(), base.end());
    stored.insert(stored.end(), sub.begin(), sub.end());

    zidura::ChdCodecs* codecs = zidura::chd_codecs_create(hunk.size());
    ASSERT_NE(codecs, nullptr);
    Bytes out(hunk.size());
    EXPECT_TRUE(zidura::chd_decode(*codecs, zidura::chd_tag("cdzs"), stored.data(), stored.size(),
                                   out.data()));
    EXPECT_TRUE(out == hunk);
    // The generic codec over the whole hunk as it is.
    const Bytes plain = zstd_of(hunk.data(), hunk.size());
    std::fill(out.begin(), out.end(), 0);
    EXPECT_TRUE(zidura::chd_decode(*codecs, zidura::chd_tag("zstd"), plain.data(), plain.size(),
                                   out.data()));
    EXPECT_TRUE(out == hunk);
    // Cut short, or a length beyond what is stored: refused, nothing read past the input.
    for (std::size_t cut : {std::size_t{0}, std::size_t{2}, stored.size() - 1}) {
        Bytes shorter(stored.begin(), stored.begin() + static_cast<long>(cut));
        EXPECT_FALSE(zidura::chd_decode(*codecs, zidura::chd_tag("cdzs"), shorter.data(),
                                        shorter.size(), out.data()))
            << cut;
    }
    stored[1] = 0xFF;
    EXPECT_FALSE(zidura::chd_decode(*codecs, zidura::chd_tag("cdzs"), stored.data(), stored.size(),
                                    out.data()));
    zidura::chd_codecs_destroy(codecs);
}

} // namespace
