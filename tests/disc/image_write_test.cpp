// Patched copies of disc images: the same kind of image, only the archive's given blocks
// changed, every other byte the input's, read back by the program's own disc reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "disc/archive_reader.h"
#include "disc/cd_sector.h"
#include "disc/disc.h"
#include "support/disc_images.h"
#include "support/fault_mount.h"
#include "support/run_program.h"

#include "disc/image_kinds.h"
#include "disc/image_layout.h"
#include "disc/image_write.h"
#include "disc/image_write_kinds.h"

namespace {

namespace fs = std::filesystem;
using disc_images::DataMode;
using zidura::CopyResult;

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kArchiveBlocks = 40;
constexpr std::size_t kBlock = disc_images::kBlockSize;

Bytes bytes_of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes random_bytes(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    std::mt19937 random(seed);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// The archive ends inside its last block, so that the block's tail beyond it shows too.
const Bytes& archive_bytes() {
    static const Bytes bytes = random_bytes(kArchiveBlocks * kBlock - 300, 1);
    return bytes;
}

// A disc folder: the marker, the archive, and files before and after it on the disc whose
// bytes must come through the copy unchanged.
std::string master_iso(const std::string& dir) {
    std::string source = dir + "/source";
    fs::create_directories(source);
    testing_support::write_file(source + "/DISK04", {'D', 'I', 'S', 'K', '0', '4', '\r', '\n'});
    testing_support::write_file(source + "/AAA.DAT", random_bytes(5 * kBlock + 17, 2));
    testing_support::write_file(source + "/ROZURE.DEZ", archive_bytes());
    testing_support::write_file(source + "/ZZZ.DAT", random_bytes(3 * kBlock, 3));
    std::string iso = dir + "/master.iso";
    EXPECT_TRUE(disc_images::make_iso(source, iso, disc_images::IsoNames::Plain));
    return iso;
}

// How the image is stored, all made from one .iso.
enum class Kind {
    Iso,
    Cue,         // a .bin of raw sectors and its cue sheet
    CueAudio,    // the same with an audio track after a pregap
    CueCooked,   // a .bin of 2048-byte blocks and its cue sheet
    Toc,         // a .bin of raw sectors and its cdrdao table of contents
    TocCooked,   // a .bin of 2048-byte blocks and its table of contents
    NeroTrack,   // a Nero image of 2048-byte blocks
    NeroDisc,    // a Nero image of raw sectors after a stored pregap
    BinAlone,    // raw sectors without a sheet
    Subchannel,  // raw sectors with 96 bytes of subchannel each, without a sheet
    TocTracks,   // a table of contents naming a data file and an audio file
    CueDataLate, // one file: an audio track, then the data track
    AlcoholStar, // a descriptor of one track naming its data file "*.mdf"
    AlcoholName, // a descriptor naming its data file "Image.mdf", not after its own stem
    AlcoholWide, // a name beyond ASCII, which the reader passes over for the .mdf of its stem
    CueTracks,   // a preservation set's sheet: one file per track, a byte-order mark, CRLF
    CloneCd,     // .ccd, .img and .sub
    CloneCdCase, // Disc4.ccd beside DISC4.IMG
    Alcohol,     // .MDS and .MDF with subchannel, in upper case as Alcohol writes them
    Cdi,         // a DiscJuggler image of raw sectors after a stored pregap, an audio track
    CdiCooked,   // a DiscJuggler 2.0 image of 2048-byte blocks
    Clone,       // readcd -clone: the binary disc.toc beside disc, 2448-byte sectors
    BlindWrite,  // disc.b6t naming disc.b00 and disc.b01, audio tracks in both
};

struct KindCase {
    const char* name;
    Kind kind;
    DataMode mode;
};

// An image of `kind` in `dir`: the path to open and every file it consists of.
struct MadeImage {
    std::string open;
    std::vector<std::string> files;   // the first holds the data track
    std::vector<std::string> outputs; // the name of each one's copy beside OUT ("new.<ext>")
    std::uint64_t block0;             // where block 0 lies in the first file
    std::size_t stride;
    bool raw;
};

// Alcohol's descriptor of one raw track at the start of its data file, whose name block gives
// `name`.
Bytes mds_bytes(DataMode mode, const std::string& name) {
    Bytes mds(88, 0);
    const std::string signature = "MEDIA DESCRIPTOR";
    std::copy(signature.begin(), signature.end(), mds.begin());
    auto put_le = [&](std::size_t at, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            mds[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put_le(80, 88, 4); // the session block
    mds.resize(88 + 24 + 80, 0);
    mds[88 + 10] = 1;        // one track block
    put_le(88 + 20, 112, 4); // at 112
    const std::size_t track = 112;
    mds[track] = mode == DataMode::Mode1 ? 0x0A : 0x0C;
    mds[track + 4] = 1;                // track 1
    put_le(track + 16, 2352, 2);       // sector size
    put_le(track + 40, 0, 8);          // first sector at byte 0
    put_le(track + 52, mds.size(), 4); // the name block
    const std::size_t footer = mds.size();
    mds.resize(footer + 8, 0);
    put_le(footer, mds.size(), 4); // the name
    mds.insert(mds.end(), name.begin(), name.end());
    mds.push_back(0);
    return mds;
}

MadeImage make_image(const std::string& dir, const KindCase& c) {
    const std::string iso = master_iso(dir);
    const std::string d = dir + "/";
    const DataMode mode = c.mode;
    const std::size_t raw = disc_images::kRawSectorSize;
    switch (c.kind) {
    case Kind::Iso:
        return {iso, {iso}, {"new.iso"}, 0, kBlock, false};
    case Kind::Cue:
    case Kind::CueAudio: {
        disc_images::RawLayout layout;
        layout.mode = mode;
        if (c.kind == Kind::CueAudio) {
            layout.audio_sectors = 300;
            layout.audio_pregap = 150;
        }
        EXPECT_TRUE(disc_images::make_bin_cue(iso, d + "disc.bin", d + "disc.cue", layout));
        return {
            d + "disc.cue", {d + "disc.bin", d + "disc.cue"}, {"new.bin", "new.cue"}, 0, raw, true};
    }
    case Kind::CueCooked:
    case Kind::TocCooked: {
        const bool toc = c.kind == Kind::TocCooked;
        const std::string sheet = d + (toc ? "disc.toc" : "disc.cue");
        EXPECT_TRUE(disc_images::make_cooked_bin(iso, d + "disc.bin", sheet, toc));
        return {sheet, {d + "disc.bin", sheet}, {"new.bin", toc ? "new.toc" : "new.cue"}, 0, kBlock,
                false};
    }
    case Kind::Toc:
        EXPECT_TRUE(disc_images::make_bin_toc(iso, d + "disc.bin", d + "disc.toc", mode));
        return {
            d + "disc.toc", {d + "disc.bin", d + "disc.toc"}, {"new.bin", "new.toc"}, 0, raw, true};
    case Kind::NeroTrack:
    case Kind::NeroDisc: {
        const bool track = c.kind == Kind::NeroTrack;
        EXPECT_TRUE(disc_images::make_nrg(iso, d + "disc.nrg",
                                          track ? disc_images::NeroLayout::TrackAtOnce
                                                : disc_images::NeroLayout::DiscAtOnce,
                                          mode));
        return {d + "disc.nrg",        {d + "disc.nrg"},     {"new.nrg"},
                track ? 0 : 150 * raw, track ? kBlock : raw, !track};
    }
    case Kind::BinAlone:
        EXPECT_TRUE(disc_images::make_raw_image(iso, d + "disc.bin", mode, 0));
        return {d + "disc.bin", {d + "disc.bin"}, {"new.bin"}, 0, raw, true};
    case Kind::Subchannel:
        EXPECT_TRUE(disc_images::make_raw_image(iso, d + "disc.mdf", mode, 96));
        return {d + "disc.mdf", {d + "disc.mdf"}, {"new.mdf"}, 0, raw + 96, true};
    case Kind::CueTracks: {
        // Track 1 the data, tracks 2 and 3 audio, each in a file of its own.
        const std::string set = "Tawn Hollow Rain (Japan) (Disc 4)";
        const std::string track[3] = {set + " (Track 1).bin", set + " (Track 2).bin",
                                      set + " (Track 3).bin"};
        testing_support::write_file(
            d + track[0], disc_images::raw_sectors(testing_support::read_file(iso), mode, 0));
        testing_support::write_file(d + track[1], random_bytes(200 * raw, 7));
        testing_support::write_file(d + track[2], random_bytes(75 * raw, 8));
        const char* data_mode = mode == DataMode::Mode1 ? "MODE1/2352" : "MODE2/2352";
        const std::string sheet =
            "\xEF\xBB\xBFREM GENRE Game\r\nFILE \"" + track[0] + "\" BINARY\r\n  TRACK 01 " +
            data_mode + "\r\n    INDEX 01 00:00:00\r\nFILE \"" + track[1] +
            "\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n"
            "    INDEX 01 00:02:00\r\nFILE \"" +
            track[2] + "\" BINARY\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:00:00\r\n";
        testing_support::write_file(d + set + ".cue", bytes_of(sheet));
        return {d + set + ".cue",
                {d + track[0], d + set + ".cue", d + track[1], d + track[2]},
                {"new (Track 1).bin", "new.cue", "new (Track 2).bin", "new (Track 3).bin"},
                0,
                raw,
                true};
    }
    case Kind::TocTracks: {
        EXPECT_TRUE(disc_images::make_raw_image(iso, d + "disc.bin", mode, 0));
        testing_support::write_file(d + "Audio Track.bin", random_bytes(100 * raw, 11));
        // CD-TEXT in braces and comments that name files, and two statements on one line: none
        // of those names is renamed but the statements' own.
        const std::string toc =
            std::string(mode == DataMode::Mode1 ? "CD_ROM\n" : "CD_ROM_XA\n") +
            "CD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"Tawn\"\n    FILE \"disc.bin\"\n  }\n}\n\n" +
            (mode == DataMode::Mode1 ? "TRACK MODE1_RAW\n" : "TRACK MODE2_FORM1_RAW\n") +
            "DATAFILE \"disc.bin\" // was FILE \"disc.bin\"\n\n"
            "// the music\nTRACK AUDIO AUDIOFILE \"Audio Track.bin\" 0\n";
        testing_support::write_file(d + "disc.toc", bytes_of(toc));
        return {d + "disc.toc",
                {d + "disc.bin", d + "disc.toc", d + "Audio Track.bin"},
                {"new.bin", "new.toc", "new (Track 02).bin"},
                0,
                raw,
                true};
    }
    case Kind::CueDataLate: {
        // 100 sectors of audio first: the data track's block 0 lies 1 s 25 frames in.
        Bytes bin = random_bytes(100 * raw, 12);
        const Bytes data = disc_images::raw_sectors(testing_support::read_file(iso), mode, 0);
        bin.insert(bin.end(), data.begin(), data.end());
        testing_support::write_file(d + "mixed.bin", bin);
        const std::string sheet =
            std::string("FILE \"mixed.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n") +
            (mode == DataMode::Mode1 ? "  TRACK 02 MODE1/2352\n" : "  TRACK 02 MODE2/2352\n") +
            "    INDEX 01 00:01:25\n";
        testing_support::write_file(d + "mixed.cue", bytes_of(sheet));
        return {d + "mixed.cue",
                {d + "mixed.bin", d + "mixed.cue"},
                {"new.bin", "new.cue"},
                100 * raw,
                raw,
                true};
    }
    case Kind::AlcoholStar:
    case Kind::AlcoholName:
    case Kind::AlcoholWide: {
        const bool named = c.kind == Kind::AlcoholName;
        const std::string data = named ? "Image.mdf" : "disc.mdf";
        EXPECT_TRUE(disc_images::make_raw_image(iso, d + data, mode, 0));
        const std::string given = c.kind == Kind::AlcoholStar ? "*.mdf"
                                  : named                     ? data
                                                              : "Imag\xE9.mdf";
        testing_support::write_file(d + "disc.mds", mds_bytes(mode, given));
        return {d + "disc.mds",
                {d + data, d + "disc.mds"},
                {named ? data : "new.mdf", "new.mds"},
                0,
                raw,
                true};
    }
    case Kind::CloneCdCase:
        EXPECT_TRUE(disc_images::make_raw_image(iso, d + "DISC4.IMG", mode, 0));
        testing_support::write_file(d + "Disc4.ccd", bytes_of("[CloneCD]\r\nVersion=3\r\n"));
        return {d + "Disc4.ccd",
                {d + "DISC4.IMG", d + "Disc4.ccd"},
                {"new.IMG", "new.ccd"},
                0,
                raw,
                true};
    case Kind::CloneCd:
        EXPECT_TRUE(disc_images::make_raw_image(iso, d + "disc.img", mode, 0));
        testing_support::write_file(d + "disc.ccd", bytes_of("[CloneCD]\r\nVersion=3\r\n"));
        testing_support::write_file(d + "disc.sub", random_bytes(96 * 40, 4));
        return {d + "disc.ccd",
                {d + "disc.img", d + "disc.ccd", d + "disc.sub"},
                {"new.img", "new.ccd", "new.sub"},
                0,
                raw,
                true};
    case Kind::Cdi:
    case Kind::CdiCooked: {
        disc_images::CdiOptions options;
        options.raw = c.kind == Kind::Cdi;
        options.audio_tracks = options.raw ? 1 : 0;
        options.version = options.raw ? disc_images::CdiVersion::V35 : disc_images::CdiVersion::V2;
        EXPECT_TRUE(disc_images::make_cdi(iso, d + "disc.cdi", mode, options));
        return {d + "disc.cdi",
                {d + "disc.cdi"},
                {"new.cdi"},
                150 * (options.raw ? raw : kBlock),
                options.raw ? raw : kBlock,
                options.raw};
    }
    case Kind::BlindWrite: {
        disc_images::B6tOptions options;
        options.audio_tracks = 2;
        EXPECT_TRUE(disc_images::make_b6t(iso, dir, "disc", mode, options));
        return {d + "disc.b6t",
                {d + "disc.b00", d + "disc.b01", d + "disc.b6t"},
                {"disc.b00", "disc.b01", "new.b6t"},
                150 * raw,
                raw,
                true};
    }
    case Kind::Clone:
        EXPECT_TRUE(disc_images::make_readcd_clone(iso, d + "disc", mode, 96));
        return {
            d + "disc.toc", {d + "disc", d + "disc.toc"}, {"new", "new.toc"}, 0, raw + 96, true};
    case Kind::Alcohol:
        EXPECT_TRUE(disc_images::make_raw_image(iso, d + "DISC.MDF", mode, 96));
        testing_support::write_file(d + "DISC.MDS", bytes_of("MEDIA DESCRIPTOR"));
        return {d + "DISC.MDS",
                {d + "DISC.MDF", d + "DISC.MDS"},
                {"new.MDF", "new.MDS"},
                0,
                raw + 96,
                true};
    }
    return {};
}

// Where the copy of each input file is expected, by the companion naming rule.
struct Expected {
    std::string input;
    std::string output;
};

std::vector<Expected> expected_outputs(const MadeImage& image, const std::string& out) {
    std::vector<Expected> files;
    const std::string folder = fs::path(out).parent_path().string();
    for (std::size_t i = 0; i < image.files.size(); ++i)
        files.push_back({image.files[i], folder + "/" + image.outputs[i]});
    return files;
}

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageWrite : public ::testing::TestWithParam<KindCase> {
  public:
    void SetUp() override {
        if (!disc_images::have_mastering_tool())
            GTEST_SKIP() << "neither genisoimage nor xorriso found";
        dir_ = testing_support::fresh_dir();
        image_ = make_image(dir_, GetParam());
        for (const std::string& file : image_.files)
            inputs_.push_back(testing_support::read_file(file));
        patch_ = std::make_unique<zidura::ImageCopy>();
        fs::create_directories(dir_ + "/out");
    }

    // Copies the image to `out`, the blocks of `blocks` given new bytes.
    CopyResult copy(const std::string& out, const std::set<std::uint64_t>& blocks, Bytes& archive) {
        zidura::Disc disc{};
        EXPECT_EQ(zidura::disc_open(disc, image_.open.c_str()), zidura::DiscOpen::Ok);
        char failed[zidura::kPathSize];
        CopyResult result =
            zidura::image_copy_begin(*patch_, disc, "ROZURE.DEZ", out.c_str(), failed);
        archive = archive_bytes();
        archive.resize(kArchiveBlocks * kBlock, 0);
        for (std::uint64_t block : blocks) {
            if (result != CopyResult::Ok) break;
            Bytes data = random_bytes(kBlock, static_cast<unsigned>(100 + block));
            std::copy(data.begin(), data.end(),
                      archive.begin() + static_cast<long>(block * kBlock));
            result = zidura::image_copy_block(*patch_, block, data.data());
            if (result != CopyResult::Ok) zidura::image_copy_abort(*patch_);
        }
        if (result == CopyResult::Ok) result = zidura::image_copy_finish(*patch_, failed);
        zidura::disc_close(disc);
        return result;
    }

    // The archive as the program's own reader finds it on the image at `path`.
    static Bytes read_back(const std::string& path) {
        zidura::Disc disc{};
        EXPECT_EQ(zidura::disc_open(disc, path.c_str()), zidura::DiscOpen::Ok);
        zidura::ArchiveReader reader{};
        Bytes bytes;
        if (zidura::disc_open_archive(disc, "ROZURE.DEZ", reader)) {
            bytes.resize(reader.size);
            bytes.resize(zidura::archive_read(reader, 0, bytes.data(), bytes.size()));
            zidura::archive_close(reader);
        }
        zidura::disc_close(disc);
        return bytes;
    }

    static std::uint32_t archive_first_block(const std::string& path) {
        zidura::Disc disc{};
        EXPECT_EQ(zidura::disc_open(disc, path.c_str()), zidura::DiscOpen::Ok);
        zidura::ArchiveReader reader{};
        std::uint32_t first = 0;
        if (zidura::disc_open_archive(disc, "ROZURE.DEZ", reader)) {
            first = reader.first_block;
            zidura::archive_close(reader);
        }
        zidura::disc_close(disc);
        return first;
    }

    void expect_inputs_untouched() {
        for (std::size_t i = 0; i < image_.files.size(); ++i)
            EXPECT_TRUE(testing_support::read_file(image_.files[i]) == inputs_[i])
                << image_.files[i];
    }

    std::string dir_;
    MadeImage image_;
    std::vector<Bytes> inputs_;
    std::unique_ptr<zidura::ImageCopy> patch_;
};

TEST_P(ImageWrite, NoBlockGivenCopiesEveryFileExactly) {
    const std::string out = dir_ + "/out/new" + fs::path(image_.open).extension().string();
    Bytes archive;
    ASSERT_EQ(copy(out, {}, archive), CopyResult::Ok);
    std::vector<Expected> files = expected_outputs(image_, out);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A sheet names the new files ("disc.bin" has become "new.bin"), and nothing else
        // changes.
        Bytes expected = inputs_[i];
        const std::string extension = fs::path(files[i].input).extension().string();
        // readcd's TOC is the drive's, in binary: it names no file.
        if ((extension == ".cue" || extension == ".toc") && GetParam().kind != Kind::Clone) {
            std::string text(expected.begin(), expected.end());
            for (std::size_t k = 0; k < files.size(); ++k) {
                if (k == i) continue;
                const std::string from = "\"" + fs::path(files[k].input).filename().string() + "\"";
                // The statement's name, not one in braces or a comment before it.
                std::size_t at = std::string::npos;
                for (const std::string keyword : {"DATAFILE ", "AUDIOFILE ", "\nFILE "}) {
                    std::size_t found = text.find(keyword + from);
                    if (found < at) at = found + keyword.size();
                }
                if (text.starts_with("FILE " + from)) at = 5;
                ASSERT_NE(at, std::string::npos) << from;
                text.replace(at, from.size(), "\"" + image_.outputs[k] + "\"");
            }
            expected = bytes_of(text);
        }
        EXPECT_TRUE(testing_support::read_file(files[i].output) == expected) << files[i].output;
    }
    EXPECT_EQ(testing_support::list_files(dir_ + "/out").size(), files.size());
    expect_inputs_untouched();
}

TEST_P(ImageWrite, GivenBlocksReadBackAndNothingElseChanges) {
    const std::string out = dir_ + "/out/new" + fs::path(image_.open).extension().string();
    const std::set<std::uint64_t> blocks = {0, 1, 2, 17, kArchiveBlocks - 1};
    Bytes archive;
    ASSERT_EQ(copy(out, blocks, archive), CopyResult::Ok);

    Bytes back = read_back(out);
    archive.resize(archive_bytes().size());
    EXPECT_TRUE(back == archive);

    // Every byte that differs lies in a given block's sector.
    const Bytes& before = inputs_[0];
    const Bytes after = testing_support::read_file(expected_outputs(image_, out)[0].output);
    ASSERT_EQ(after.size(), before.size());
    const std::uint64_t first = archive_first_block(image_.open);
    std::set<std::uint64_t> changed;
    for (std::size_t at = 0; at < before.size(); ++at) {
        if (before[at] == after[at]) continue;
        ASSERT_GE(at, image_.block0) << "byte " << at;
        std::uint64_t sector = (at - image_.block0) / image_.stride;
        ASSERT_GE(sector, first) << "byte " << at;
        ASSERT_EQ(blocks.count(sector - first), 1u) << "byte " << at;
        changed.insert(sector - first);
    }
    EXPECT_EQ(changed, blocks);

    // Every raw sector of the data track passes its check as it stands; and every one of the
    // input's, its codes written anew, comes out as it was stored.
    if (image_.raw) {
        for (std::uint64_t at = image_.block0; at + zidura::kRawSectorSize <= before.size();
             at += image_.stride) {
            Bytes sector(before.begin() + static_cast<long>(at),
                         before.begin() + static_cast<long>(at + zidura::kRawSectorSize));
            if (!zidura::cd_has_sync(sector.data())) continue;
            const Bytes stored = sector;
            zidura::cd_sector_encode(sector.data(), sector[15] == 1
                                                        ? zidura::SectorMode::Mode1
                                                        : zidura::SectorMode::Mode2Form1);
            ASSERT_TRUE(sector == stored) << "sector at byte " << at;
        }
        for (std::uint64_t at = image_.block0; at + zidura::kRawSectorSize <= after.size();
             at += image_.stride) {
            Bytes sector(after.begin() + static_cast<long>(at),
                         after.begin() + static_cast<long>(at + zidura::kRawSectorSize));
            if (!zidura::cd_has_sync(sector.data())) continue;
            zidura::SectorMode mode =
                sector[15] == 1 ? zidura::SectorMode::Mode1 : zidura::SectorMode::Mode2Form1;
            ASSERT_EQ(zidura::cd_sector_check(sector.data(), mode), zidura::SectorState::Good)
                << "sector at byte " << at;
        }
    }
    expect_inputs_untouched();
}

// OUT, or a companion file, that is one of the input's files under any name: refused, nothing
// written, the input as it was.
// Written as an .iso, any image is its data track's 2048-byte blocks: the .iso it was made
// from, with the given blocks in, and no companion beside it.
TEST_P(ImageWrite, WrittenAsAnIsoIsItsDataTracksBlocks) {
    const std::string out = dir_ + "/out/new.iso";
    const std::set<std::uint64_t> blocks = {0, 5, kArchiveBlocks - 1};
    Bytes archive;
    ASSERT_EQ(copy(out, blocks, archive), CopyResult::Ok);
    Bytes expected = testing_support::read_file(dir_ + "/master.iso");
    const std::uint64_t first = archive_first_block(image_.open);
    for (std::uint64_t block : blocks)
        std::copy(archive.begin() + static_cast<long>(block * kBlock),
                  archive.begin() + static_cast<long>((block + 1) * kBlock),
                  expected.begin() + static_cast<long>((first + block) * kBlock));
    EXPECT_TRUE(testing_support::read_file(out) == expected);
    EXPECT_EQ(testing_support::list_files(dir_ + "/out"), std::vector<std::string>{"new.iso"});
    expect_inputs_untouched();
}

TEST_P(ImageWrite, OutputThatIsAnInputIsRefused) {
    std::vector<Expected> files =
        expected_outputs(image_, dir_ + "/out/new" + fs::path(image_.open).extension().string());
    struct Case {
        const char* name;
        std::string out;
    };
    std::vector<Case> cases = {{"the image itself", image_.open}};
    // A symlink at OUT pointing at the image, and a hard link to it.
    fs::create_symlink(image_.open,
                       dir_ + "/out/link" + fs::path(image_.open).extension().string());
    cases.push_back({"symlink", dir_ + "/out/link" + fs::path(image_.open).extension().string()});
    fs::create_hard_link(image_.open,
                         dir_ + "/out/hard" + fs::path(image_.open).extension().string());
    cases.push_back({"hard link", dir_ + "/out/hard" + fs::path(image_.open).extension().string()});
    // A companion named after OUT that is an input file: OUT beside that input, under its
    // stem, makes the companion's name the input's own.
    // A companion that keeps its own name ("Image.mdf" that a descriptor names): OUT anywhere
    // beside that input.
    for (std::size_t k = 0; k < files.size(); ++k) {
        const fs::path input = files[k].input;
        if (input == fs::path(image_.open)) continue;
        const std::string extension = fs::path(image_.open).extension().string();
        if (image_.outputs[k] == "new" + input.extension().string()) {
            cases.push_back(
                {"companion", (input.parent_path() / (input.stem().string() + ".other")).string()});
            break;
        }
        if (!image_.outputs[k].starts_with("new")) {
            cases.push_back({"companion keeping its name",
                             (input.parent_path() / ("other" + extension)).string()});
            break;
        }
    }
    const std::vector<std::string> before = testing_support::list_files(dir_ + "/out");
    const std::vector<std::string> beside = testing_support::list_files(dir_);
    for (const Case& c : cases) {
        Bytes archive;
        EXPECT_EQ(copy(c.out, {0, 3}, archive), CopyResult::SameAsInput) << c.name;
        EXPECT_EQ(testing_support::list_files(dir_ + "/out"), before) << c.name;
        EXPECT_EQ(testing_support::list_files(dir_), beside) << c.name;
        expect_inputs_untouched();
    }
}

TEST_P(ImageWrite, UnwritableFolderLeavesNothing) {
    const std::string extension = fs::path(image_.open).extension().string();
    Bytes archive;
    EXPECT_EQ(copy(dir_ + "/missing/new" + extension, {0}, archive), CopyResult::CannotCreate);
    EXPECT_FALSE(fs::exists(dir_ + "/missing"));
    // A read-only folder: a mount of faultfs, read-only whoever runs the test, or else a folder
    // without write permission, which only binds a user other than root.
    const std::string locked = dir_ + "/locked";
    fs::create_directories(locked);
    std::unique_ptr<fault_mount::FaultMount> mount;
    std::string folder = locked;
    if (fault_mount::unavailable().empty()) {
        mount = std::make_unique<fault_mount::FaultMount>(locked);
        if (mount->mounted()) folder = mount->path();
    }
    if (!mount || !mount->mounted())
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    if (access(folder.c_str(), W_OK) == 0) {
        fs::permissions(locked, fs::perms::owner_all);
        GTEST_SKIP() << "no folder this test cannot write to";
    }
    EXPECT_EQ(copy(folder + "/new" + extension, {0}, archive), CopyResult::CannotCreate);
    EXPECT_TRUE(testing_support::list_files(folder).empty());
    mount.reset();
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_TRUE(testing_support::list_files(locked).empty());
    expect_inputs_untouched();
}

// OUT under the name a companion takes ("new.bin" for a cue sheet's copy): refused before
// anything is written, the name told.
TEST_P(ImageWrite, OutNamedLikeItsCompanionIsRefused) {
    std::string out;
    for (std::size_t k = 0; k < image_.files.size() && out.empty(); ++k)
        if (image_.files[k] != image_.open &&
            image_.outputs[k] == "new" + fs::path(image_.files[k]).extension().string())
            out = dir_ + "/out/" + image_.outputs[k];
    if (out.empty()) GTEST_SKIP() << "no companion named after OUT's stem alone";
    zidura::Disc disc{};
    ASSERT_EQ(zidura::disc_open(disc, image_.open.c_str()), zidura::DiscOpen::Ok);
    char failed[zidura::kPathSize];
    EXPECT_EQ(zidura::image_copy_begin(*patch_, disc, "ROZURE.DEZ", out.c_str(), failed),
              CopyResult::CannotCreate);
    EXPECT_EQ(std::string(failed), out);
    zidura::disc_close(disc);
    EXPECT_TRUE(testing_support::list_files(dir_ + "/out").empty());
}

// A write that fails (a full disc, here a file size limit in a child process): WriteFailed
// naming the file, and no output file or temporary file left.
int copy_past_size_limit(ImageWrite& test, const std::string& out) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100 * 1024, 100 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    Bytes archive;
    bool ok = test.copy(out, {0, 5}, archive) == CopyResult::WriteFailed &&
              testing_support::list_files(fs::path(out).parent_path().string()).empty();
    return ok ? 0 : 1;
}

TEST_P(ImageWrite, FailedWriteLeavesNothing) {
    const std::string out = dir_ + "/out/new" + fs::path(image_.open).extension().string();
    EXPECT_EXIT(std::exit(copy_past_size_limit(*this, out)), testing::ExitedWithCode(0), "");
    expect_inputs_untouched();
}

// Blocks out of order, twice, or past the archive's sectors: refused, and nothing left.
TEST_P(ImageWrite, BlocksOutsideTheArchiveOrOutOfOrderAreRefused) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> blocks;
    };
    const Case cases[] = {
        {"descending", {5, 4}},
        {"twice", {6, 6}},
        {"past the archive", {kArchiveBlocks}},
    };
    for (const Case& c : cases) {
        zidura::Disc disc{};
        ASSERT_EQ(zidura::disc_open(disc, image_.open.c_str()), zidura::DiscOpen::Ok);
        char failed[zidura::kPathSize];
        const std::string out = dir_ + "/out/new" + fs::path(image_.open).extension().string();
        ASSERT_EQ(zidura::image_copy_begin(*patch_, disc, "ROZURE.DEZ", out.c_str(), failed),
                  CopyResult::Ok);
        Bytes data(kBlock, 0xAB);
        CopyResult result = CopyResult::Ok;
        for (std::uint64_t block : c.blocks)
            if (result == CopyResult::Ok)
                result = zidura::image_copy_block(*patch_, block, data.data());
        EXPECT_EQ(result, CopyResult::NotSupported) << c.name;
        zidura::image_copy_abort(*patch_);
        zidura::image_copy_abort(*patch_);
        zidura::disc_close(disc);
        EXPECT_TRUE(testing_support::list_files(dir_ + "/out").empty()) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ImageWrite,
    ::testing::Values(KindCase{"iso", Kind::Iso, DataMode::Mode1},
                      KindCase{"cue_mode1", Kind::Cue, DataMode::Mode1},
                      KindCase{"cue_mode2", Kind::Cue, DataMode::Mode2Form1},
                      KindCase{"cue_audio", Kind::CueAudio, DataMode::Mode1},
                      KindCase{"cue_cooked", Kind::CueCooked, DataMode::Mode1},
                      KindCase{"toc_mode2", Kind::Toc, DataMode::Mode2Form1},
                      KindCase{"toc_cooked", Kind::TocCooked, DataMode::Mode1},
                      KindCase{"nero_track", Kind::NeroTrack, DataMode::Mode1},
                      KindCase{"nero_disc", Kind::NeroDisc, DataMode::Mode2Form1},
                      KindCase{"bin_alone", Kind::BinAlone, DataMode::Mode1},
                      KindCase{"subchannel", Kind::Subchannel, DataMode::Mode2Form1},
                      KindCase{"cue_tracks", Kind::CueTracks, DataMode::Mode2Form1},
                      KindCase{"toc_tracks", Kind::TocTracks, DataMode::Mode1},
                      KindCase{"cue_data_late", Kind::CueDataLate, DataMode::Mode2Form1},
                      KindCase{"clonecd", Kind::CloneCd, DataMode::Mode1},
                      KindCase{"clonecd_other_case", Kind::CloneCdCase, DataMode::Mode1},
                      KindCase{"alcohol", Kind::Alcohol, DataMode::Mode2Form1},
                      KindCase{"alcohol_star", Kind::AlcoholStar, DataMode::Mode1},
                      KindCase{"alcohol_named", Kind::AlcoholName, DataMode::Mode2Form1},
                      KindCase{"alcohol_beyond_ascii", Kind::AlcoholWide, DataMode::Mode1},
                      KindCase{"discjuggler_raw", Kind::Cdi, DataMode::Mode2Form1},
                      KindCase{"discjuggler_blocks", Kind::CdiCooked, DataMode::Mode1},
                      KindCase{"readcd_clone", Kind::Clone, DataMode::Mode1},
                      KindCase{"blindwrite", Kind::BlindWrite, DataMode::Mode2Form1}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// ---- Sheets of many files --------------------------------------------------------------------

// A cue sheet's image described by the reader: the sheet, then each file it names holding one
// track, the first the data track.
struct SheetCase {
    const char* name;
    std::string sheet_name;            // the input sheet's file name
    std::vector<std::string> listed;   // the names its FILE lines give, in order
    std::string text;                  // the sheet, "@k" standing for the k-th name
    std::string out;                   // OUT's file name
    std::vector<std::string> expected; // the names the copies of the listed files take
    std::string expected_text;         // the new sheet, "@k" standing for the k-th new name
};

std::string fill(std::string text, const std::vector<std::string>& names) {
    for (std::size_t k = names.size(); k-- > 0;) {
        const std::string mark = "@" + std::to_string(k);
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), names[k]);
    }
    return text;
}

std::unique_ptr<zidura::ImageLayout> sheet_layout(const std::string& dir, const SheetCase& c) {
    const std::string sheet = dir + "/" + c.sheet_name;
    auto image = std::make_unique<zidura::DiscImage>();
    EXPECT_EQ(zidura::describe_image_file(*image, sheet.c_str(), sheet.c_str()),
              zidura::Described::Ok)
        << image->missing;
    auto layout = std::make_unique<zidura::ImageLayout>(image->layout);
    EXPECT_EQ(layout->file_count, c.listed.size());
    EXPECT_EQ(layout->data_file, 0u);
    return layout;
}

class SheetWrite : public ::testing::TestWithParam<SheetCase> {};

void PrintTo(const SheetCase& c, std::ostream* os) {
    *os << c.name;
}

// Data sectors made by the tests' own encoder, then audio; the archive is blocks 4 to 9.
constexpr std::uint64_t kSheetArchiveFirst = 4;
constexpr std::uint64_t kSheetArchiveBlocks = 6;

TEST_P(SheetWrite, FilesNamedAfterOutAndTheSheetRenamesThem) {
    const SheetCase& c = GetParam();
    const std::string dir = testing_support::fresh_dir();
    fs::create_directories(dir + "/out");
    std::vector<Bytes> contents;
    for (std::size_t k = 0; k < c.listed.size(); ++k) {
        Bytes bytes =
            k == 0 ? disc_images::raw_sectors(random_bytes(12 * kBlock, 5), DataMode::Mode1, 0)
                   : random_bytes(3 * disc_images::kRawSectorSize, 6 + k);
        fs::create_directories(fs::path(dir + "/" + c.listed[k]).parent_path());
        testing_support::write_file(dir + "/" + c.listed[k], bytes);
        contents.push_back(bytes);
    }
    const std::string sheet = fill(c.text, c.listed);
    testing_support::write_file(dir + "/" + c.sheet_name, bytes_of(sheet));
    auto layout = sheet_layout(dir, c);
    auto patch = std::make_unique<zidura::ImageCopy>();
    const std::string out = dir + "/out/" + c.out;
    char failed[zidura::kPathSize];
    ASSERT_EQ(zidura::copy_begin_layout(*patch, *layout, layout->sheet, kSheetArchiveFirst,
                                        kSheetArchiveBlocks, out.c_str(), failed),
              CopyResult::Ok)
        << failed;
    const Bytes data(kBlock, 0x5A);
    ASSERT_EQ(zidura::image_copy_block(*patch, 2, data.data()), CopyResult::Ok);
    ASSERT_EQ(zidura::image_copy_finish(*patch, failed), CopyResult::Ok) << failed;

    std::vector<std::string> written = c.expected;
    written.push_back(c.out);
    std::sort(written.begin(), written.end());
    EXPECT_EQ(testing_support::list_files(dir + "/out"), written);
    EXPECT_EQ(testing_support::read_file(out), bytes_of(fill(c.expected_text, c.expected)));
    for (std::size_t k = 1; k < c.listed.size(); ++k)
        EXPECT_TRUE(testing_support::read_file(dir + "/out/" + c.expected[k]) == contents[k])
            << c.expected[k];
    // The data file: only block 2 of the archive changed, a whole sector again.
    Bytes copy = testing_support::read_file(dir + "/out/" + c.expected[0]);
    ASSERT_EQ(copy.size(), contents[0].size());
    const std::size_t at = (kSheetArchiveFirst + 2) * disc_images::kRawSectorSize;
    for (std::size_t i = 0; i < copy.size(); ++i)
        if (i < at || i >= at + disc_images::kRawSectorSize) {
            ASSERT_EQ(copy[i], contents[0][i]) << "byte " << i;
        }
    EXPECT_TRUE(std::equal(data.begin(), data.end(), copy.begin() + static_cast<long>(at + 16)));
    EXPECT_EQ(zidura::cd_sector_check(copy.data() + at, zidura::SectorMode::Mode1),
              zidura::SectorState::Good);
    EXPECT_TRUE(testing_support::read_file(dir + "/" + c.sheet_name) == bytes_of(sheet));
}

const std::string kBom = "\xEF\xBB\xBF";
const std::string kSet = "Tawn Hollow Rain (Japan) (Disc 4)";

INSTANTIATE_TEST_SUITE_P(
    Sheets, SheetWrite,
    ::testing::Values(
        // A preservation set's dump: one file per track, each named after the sheet; a
        // byte-order mark and CRLF, REM and other lines kept.
        SheetCase{"preservation_set",
                  kSet + ".cue",
                  {kSet + " (Track 1).bin", kSet + " (Track 2).bin", kSet + " (Track 3).bin"},
                  kBom + "REM DUMPED BY SOMEONE\r\nCATALOG 0000000000000\r\nFILE \"@0\" BINARY\r\n"
                         "  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\nFILE \"@1\" BINARY\r\n"
                         "  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n"
                         "FILE \"@2\" BINARY\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:00:00\r\n",
                  "Tawn (English).cue",
                  {"Tawn (English) (Track 1).bin", "Tawn (English) (Track 2).bin",
                   "Tawn (English) (Track 3).bin"},
                  kBom + "REM DUMPED BY SOMEONE\r\nCATALOG 0000000000000\r\nFILE \"@0\" BINARY\r\n"
                         "  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\nFILE \"@1\" BINARY\r\n"
                         "  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n"
                         "FILE \"@2\" BINARY\r\n  TRACK 03 AUDIO\r\n    INDEX 01 00:00:00\r\n"},
        // Files of other names, one unquoted and one in a folder beside the sheet, the FILE
        // keyword in lower case: named by their first track, the new names quoted, the folder
        // gone.
        SheetCase{"other_names",
                  "disc.CUE",
                  {"image.bin", "tracks/audio.bin"},
                  "file @0 BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                  "FILE \"@1\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
                  "patched.cue",
                  {"patched (Track 01).bin", "patched (Track 02).bin"},
                  "file \"@0\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                  "FILE \"@1\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"},
        // A name in REM lines and in a TITLE, quoted and with blanks: only the FILE line's is
        // renamed.
        SheetCase{"named_in_remarks",
                  "disc.cue",
                  {"Disc Image.bin"},
                  "REM FILE \"Disc Image.bin\" BINARY\nTITLE \"Disc Image.bin\"\n"
                  "FILE \"@0\" BINARY\nREM @0\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n",
                  "new disc.cue",
                  {"new disc.bin"},
                  "REM FILE \"Disc Image.bin\" BINARY\nTITLE \"Disc Image.bin\"\n"
                  "FILE \"@0\" BINARY\nREM Disc Image.bin\n  TRACK 01 MODE1/2352\n"
                  "    INDEX 01 00:00:00\n"},
        // One file for the whole disc, named anything, named first after a byte-order mark:
        // OUT's stem and the file's extension.
        SheetCase{"one_file",
                  "disc.cue",
                  {"image.BIN"},
                  kBom + "FILE \"@0\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n",
                  "new.cue",
                  {"new.BIN"},
                  kBom + "FILE \"@0\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"}),
    [](const ::testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

// A fresh folder holding data.bin, one Mode 1 track of twelve sectors, and an empty out/.
std::string folder_with_data_track() {
    const std::string dir = testing_support::fresh_dir();
    fs::create_directories(dir + "/out");
    testing_support::write_file(
        dir + "/data.bin",
        disc_images::raw_sectors(random_bytes(12 * kBlock, 5), DataMode::Mode1, 0));
    return dir;
}

// A file the sheet names that is not there: nothing written, the file named.
TEST(SheetWriteFailure, MissingFileIsNamedAndNothingIsLeft) {
    const SheetCase c{"missing",
                      "disc.cue",
                      {"data.bin", "gone.bin"},
                      "FILE \"@0\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                      "FILE \"@1\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
                      "new.cue",
                      {},
                      ""};
    const std::string dir = folder_with_data_track();
    testing_support::write_file(dir + "/disc.cue", bytes_of(fill(c.text, c.listed)));
    // Gone between reading the sheet and writing its copy.
    testing_support::write_file(dir + "/gone.bin",
                                random_bytes(3 * disc_images::kRawSectorSize, 6));
    auto layout = sheet_layout(dir, c);
    fs::remove(dir + "/gone.bin");
    auto patch = std::make_unique<zidura::ImageCopy>();
    char failed[zidura::kPathSize];
    EXPECT_EQ(zidura::copy_begin_layout(*patch, *layout, layout->sheet, kSheetArchiveFirst,
                                        kSheetArchiveBlocks, (dir + "/out/new.cue").c_str(),
                                        failed),
              CopyResult::ReadFailed);
    EXPECT_EQ(std::string(failed), dir + "/gone.bin");
    EXPECT_TRUE(testing_support::list_files(dir + "/out").empty());
}

// The sheet as its copy begins: written, described by the reader, then replaced by `now`.
struct SheetBegin {
    std::unique_ptr<zidura::ImageCopy> patch;
    CopyResult result;
    std::string out_dir;
};

SheetBegin begin_sheet_copy(const std::string& sheet_name, const std::string& text,
                            const std::string& now, const std::string& out_name) {
    const std::string dir = folder_with_data_track();
    testing_support::write_file(dir + "/" + sheet_name, bytes_of(text));
    const SheetCase c{"", sheet_name, {"data.bin"}, text, out_name, {}, ""};
    auto layout = sheet_layout(dir, c);
    testing_support::write_file(dir + "/" + sheet_name, bytes_of(now));
    SheetBegin begun{std::make_unique<zidura::ImageCopy>(), CopyResult::Ok, dir + "/out"};
    char failed[zidura::kPathSize];
    begun.result =
        zidura::copy_begin_layout(*begun.patch, *layout, layout->sheet, kSheetArchiveFirst,
                                  kSheetArchiveBlocks, (dir + "/out/" + out_name).c_str(), failed);
    return begun;
}

const std::string kOneTrack = "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";

// A sheet changed between its reading and its copy: what lies where its reader found the names
// is no longer known to be a name, so the copy is refused and leaves nothing.
struct ChangedCase {
    const char* name;
    std::string now;
};

class ChangedSheet : public ::testing::TestWithParam<ChangedCase> {};

void PrintTo(const ChangedCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(ChangedSheet, IsRefusedAndNothingIsLeft) {
    const std::string read = "FILE \"data.bin\" BINARY\n" + kOneTrack;
    SheetBegin begun = begin_sheet_copy("disc.cue", read, GetParam().now, "new.cue");
    EXPECT_EQ(begun.result, CopyResult::NotSupported);
    EXPECT_TRUE(testing_support::list_files(begun.out_dir).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, ChangedSheet,
    ::testing::Values(ChangedCase{"line_added", "FILE \"data.bin\" BINARY\n" + kOneTrack + "REM\n"},
                      ChangedCase{"name_moved", "FILE  \"data.bin\"BINARY\n" + kOneTrack},
                      ChangedCase{"same_length", "FILE \"dat2.bin\" BINARY\n" + kOneTrack}),
    [](const ::testing::TestParamInfo<ChangedCase>& info) { return std::string(info.param.name); });

// Noted names that overlap, one's closing quote taken as the next one's opening quote, are not
// followed: the rewriting would step back over the quote and copy from before it.
TEST(SheetWriteLayout, NamesSharingAQuoteAreRefused) {
    const std::string dir = folder_with_data_track();
    const std::string remark = "REM \"data.bin\"data.bin\"\n";
    const std::string text = remark + "FILE \"data.bin\" BINARY\n" + kOneTrack;
    testing_support::write_file(dir + "/disc.cue", bytes_of(text));
    const SheetCase c{"", "disc.cue", {"data.bin"}, text, "new.cue", {}, ""};
    auto layout = sheet_layout(dir, c);
    ASSERT_EQ(layout->sheet_name_count, 1u);
    const zidura::SheetSpan listed = layout->sheet_names[0];
    // The remark's two names noted before the real one, the second right after the first's
    // closing quote: each is quoted and each holds the listed name's bytes.
    const std::uint32_t length = listed.length;
    layout->sheet_names[0] = {5, length, true};
    layout->sheet_names[1] = {5 + length + 1, length, true};
    layout->sheet_names[2] = listed;
    layout->sheet_name_count = 3;
    auto patch = std::make_unique<zidura::ImageCopy>();
    char failed[zidura::kPathSize];
    EXPECT_EQ(zidura::copy_begin_layout(*patch, *layout, layout->sheet, kSheetArchiveFirst,
                                        kSheetArchiveBlocks, (dir + "/out/new.cue").c_str(),
                                        failed),
              CopyResult::NotSupported);
    EXPECT_TRUE(testing_support::list_files(dir + "/out").empty());
}

// A .toc that names its file again for each further piece of its track: every statement is
// renamed while the layout holds them all; one more and the copy is refused cleanly, though
// the image still reads.
struct ManyNamesCase {
    const char* name;
    std::size_t statements;
    CopyResult result;
};

class ManyNames : public ::testing::TestWithParam<ManyNamesCase> {};

void PrintTo(const ManyNamesCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(ManyNames, EveryStatementRenamedOrTheCopyRefused) {
    const ManyNamesCase& c = GetParam();
    std::string toc = "CD_ROM\nTRACK MODE1_RAW\n";
    std::string expected = toc;
    for (std::size_t i = 0; i < c.statements; ++i) {
        toc += "DATAFILE \"data.bin\"\n";
        expected += "DATAFILE \"new.bin\"\n";
    }
    SheetBegin begun = begin_sheet_copy("disc.toc", toc, toc, "new.toc");
    ASSERT_EQ(begun.result, c.result);
    if (c.result != CopyResult::Ok) {
        EXPECT_TRUE(testing_support::list_files(begun.out_dir).empty());
        return;
    }
    char failed[zidura::kPathSize];
    ASSERT_EQ(zidura::image_copy_finish(*begun.patch, failed), CopyResult::Ok) << failed;
    EXPECT_EQ(testing_support::read_file(begun.out_dir + "/new.toc"), bytes_of(expected));
}

INSTANTIATE_TEST_SUITE_P(Sheets, ManyNames,
                         ::testing::Values(ManyNamesCase{"as_many_as_held", zidura::kMaxSheetNames,
                                                         CopyResult::Ok},
                                           ManyNamesCase{"one_more", zidura::kMaxSheetNames + 1,
                                                         CopyResult::NotSupported}),
                         [](const ::testing::TestParamInfo<ManyNamesCase>& info) {
                             return std::string(info.param.name);
                         });

// Mode 2 sectors stored from their subheader on, 2336 bytes each, as Nero keeps some tracks: a
// given block's sector is whole again once its sync and a header of zeros are put back.
TEST(HeaderlessWrite, Mode2SectorsWithoutSyncAndHeader) {
    const std::string dir = testing_support::fresh_dir();
    fs::create_directories(dir + "/out");
    constexpr std::size_t kStride = 2336;
    const Bytes raw =
        disc_images::raw_sectors(random_bytes(12 * kBlock, 9), DataMode::Mode2Form1, 0);
    Bytes stored;
    for (std::size_t at = 0; at < raw.size(); at += disc_images::kRawSectorSize)
        stored.insert(stored.end(), raw.begin() + static_cast<long>(at + 16),
                      raw.begin() + static_cast<long>(at + disc_images::kRawSectorSize));
    testing_support::write_file(dir + "/track.bin", stored);
    auto layout = std::make_unique<zidura::ImageLayout>();
    layout->kind = zidura::ImageKind::Raw;
    std::snprintf(layout->files[0].path, sizeof layout->files[0].path, "%s/track.bin", dir.c_str());
    layout->files[0].track_count = 1;
    layout->file_count = 1;
    layout->tracks[0] = {1, zidura::TrackMode::RawMode2Form1, 0, kStride, 0, 0};
    layout->track_count = 1;
    layout->data_stride = kStride;
    layout->data_mode = zidura::TrackMode::RawMode2Form1;
    auto patch = std::make_unique<zidura::ImageCopy>();
    const std::string out = dir + "/out/new.bin";
    char failed[zidura::kPathSize];
    ASSERT_EQ(zidura::copy_begin_layout(*patch, *layout, layout->files[0].path, 3, 6, out.c_str(),
                                        failed),
              CopyResult::Ok);
    const Bytes data = random_bytes(kBlock, 10);
    ASSERT_EQ(zidura::image_copy_block(*patch, 4, data.data()), CopyResult::Ok);
    ASSERT_EQ(zidura::image_copy_finish(*patch, failed), CopyResult::Ok);

    const Bytes copy = testing_support::read_file(out);
    ASSERT_EQ(copy.size(), stored.size());
    const std::size_t at = 7 * kStride;
    for (std::size_t i = 0; i < copy.size(); ++i)
        if (i < at || i >= at + kStride) {
            ASSERT_EQ(copy[i], stored[i]) << "byte " << i;
        }
    Bytes whole(disc_images::kRawSectorSize, 0);
    std::copy(raw.begin(), raw.begin() + 12, whole.begin()); // the sync
    std::copy(copy.begin() + static_cast<long>(at), copy.begin() + static_cast<long>(at + kStride),
              whole.begin() + 16);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), whole.begin() + 24));
    EXPECT_TRUE(std::equal(stored.begin() + static_cast<long>(at),
                           stored.begin() + static_cast<long>(at + 8), whole.begin() + 16))
        << "subheader";
    EXPECT_EQ(zidura::cd_sector_check(whole.data(), zidura::SectorMode::Mode2Form1),
              zidura::SectorState::Good);
}

} // namespace
