// Discs whose data is not the first track: a mixed-mode disc with its audio first, a CD-Extra
// (audio in its first session, data in its second, the gap between them not stored) and a
// multi-session CD-R whose archive is only in its second session. Each is read, as a drive
// reads it, from its last session's directory, its blocks numbered as its file system numbers
// them; each gives the disc folder's files, and puts back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/disc_images.h"
#include "support/disc_run.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using disc_images::DataMode;

constexpr bool kImagesBuiltIn = true;

const std::vector<std::uint8_t>& archive_bytes() {
    static const std::vector<std::uint8_t> bytes = testing_support::sample_archive({41});
    return bytes;
}

// The gap a second session leaves on a disc: the first session's lead-out (6750 sectors), the
// second's lead-in (4500) and its first track's pregap (150).
constexpr std::uint32_t kSessionGap = 11400;
constexpr std::uint32_t kAudioSectors = 300;

// Masters `folder` as a track that begins at block `start` of the disc: genisoimage -C numbers
// every extent from there, as a later session's or track's file system does.
std::vector<std::uint8_t> master_at(const std::string& folder, const std::string& iso,
                                    std::uint32_t start) {
    testing_support::ProgramResult made = testing_support::run_program(
        disc_images::genisoimage_path(),
        {"-quiet", "-J", "-C", "0," + std::to_string(start), "-o", iso, folder}, ".");
    EXPECT_EQ(made.status, 0) << made.output << made.errors;
    return testing_support::read_file(iso);
}

// Raw sectors of `iso`, whose block 0 lies at block `start` of the disc.
void append_track(std::vector<std::uint8_t>& bin, const std::vector<std::uint8_t>& iso,
                  DataMode mode, std::uint32_t start) {
    std::uint8_t sector[2352];
    for (std::size_t k = 0; k * 2048 < iso.size(); ++k) {
        disc_images::encode_sector(mode, start + static_cast<std::uint32_t>(k),
                                   iso.data() + k * 2048, sector);
        bin.insert(bin.end(), sector, sector + sizeof sector);
    }
}

void append_audio(std::vector<std::uint8_t>& bin) {
    for (std::uint32_t i = 0; i < kAudioSectors * 2352; ++i)
        bin.push_back(static_cast<std::uint8_t>(i * 13 + (i >> 9)));
}

enum class Disc {
    MixedAudioFirst, // audio track 1, data track 2 after its pregap, one session
    CdExtra,         // REM SESSION 01 audio, REM SESSION 02 data; the gap not stored
    MultiSession,    // two data sessions; the first holds a marker but no archive
};

struct DiscCase {
    const char* name;
    Disc disc;
    DataMode mode;
};

void PrintTo(const DiscCase& c, std::ostream* os) {
    *os << c.name;
}

class DataTrack : public ::testing::TestWithParam<DiscCase> {
  protected:
    void SetUp() override {
        if (!kImagesBuiltIn) GTEST_SKIP() << "built without libcdio: images are not read";
        if (disc_images::genisoimage_path()[0] == '\0') GTEST_SKIP() << "genisoimage not found";
        dir_ = testing_support::fresh_dir();
        folder_ = dir_ + "/folder";
        fs::create_directories(folder_);
        testing_support::write_file(folder_ + "/DISK01", {'D', 'I', 'S', 'K', '0', '1'});
        testing_support::write_file(folder_ + "/ROZURE.DEZ", archive_bytes());
    }

    // Writes disc.bin and disc.cue and returns the sheet's path.
    std::string make(const DiscCase& c) {
        const char* mode = c.mode == DataMode::Mode1 ? "MODE1/2352" : "MODE2/2352";
        std::vector<std::uint8_t> bin;
        std::string sheet = "FILE \"disc.bin\" BINARY\n";
        if (c.disc == Disc::MultiSession) {
            // Session 1: the marker alone, as a first burn may hold it.
            const std::string first = dir_ + "/first";
            fs::create_directories(first);
            testing_support::write_file(first + "/DISK01", {'D', 'I', 'S', 'K', '0', '1'});
            std::vector<std::uint8_t> iso = master_at(first, dir_ + "/first.iso", 0);
            append_track(bin, iso, c.mode, 0);
            const auto length = static_cast<std::uint32_t>(iso.size() / 2048);
            std::vector<std::uint8_t> second =
                master_at(folder_, dir_ + "/second.iso", length + kSessionGap);
            append_track(bin, second, c.mode, length + kSessionGap);
            sheet += "REM SESSION 01\n  TRACK 01 " + std::string(mode) +
                     "\n    INDEX 01 00:00:00\nREM SESSION 02\n  TRACK 02 " + mode +
                     "\n    INDEX 01 " + msf(length) + "\n";
        } else {
            append_audio(bin);
            const std::uint32_t start =
                c.disc == Disc::CdExtra ? kAudioSectors + kSessionGap : kAudioSectors + 150;
            if (c.disc == Disc::MixedAudioFirst) bin.resize(bin.size() + 150 * 2352); // pregap
            append_track(bin, master_at(folder_, dir_ + "/data.iso", start), c.mode, start);
            sheet += c.disc == Disc::CdExtra ? "REM SESSION 01\n" : "";
            sheet += "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
            sheet += c.disc == Disc::CdExtra ? "REM SESSION 02\n" : "";
            sheet += "  TRACK 02 " + std::string(mode) + "\n";
            if (c.disc == Disc::MixedAudioFirst)
                sheet += "    INDEX 00 " + msf(kAudioSectors) + "\n    INDEX 01 " +
                         msf(kAudioSectors + 150) + "\n";
            else
                sheet += "    INDEX 01 " + msf(kAudioSectors) + "\n";
        }
        fs::create_directories(dir_ + "/image");
        testing_support::write_file(dir_ + "/image/disc.bin", bin);
        testing_support::write_file(dir_ + "/image/disc.cue",
                                    std::vector<std::uint8_t>(sheet.begin(), sheet.end()));
        return dir_ + "/image/disc.cue";
    }

    static std::string msf(std::uint32_t sectors) {
        char text[16];
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / 75 / 60, sectors / 75 % 60,
                      sectors % 75);
        return text;
    }

    std::string dir_;
    std::string folder_;
};

using testing_support::files_in;

TEST_P(DataTrack, ReadFromTheLastSessionAsTheFolderIs) {
    const std::string cue = make(GetParam());
    fs::create_directories(dir_ + "/from_folder");
    fs::create_directories(dir_ + "/from_image");
    testing_support::ProgramResult expected =
        testing_support::run_zidura({folder_}, dir_ + "/from_folder");
    testing_support::ProgramResult got = testing_support::run_zidura({cue}, dir_ + "/from_image");
    ASSERT_EQ(expected.status, 0) << expected.output;
    EXPECT_EQ(got.status, 0) << got.output;
    EXPECT_EQ(got.output, expected.output);
    const auto want = files_in(dir_ + "/from_folder");
    ASSERT_GE(want.size(), 5u);
    EXPECT_TRUE(files_in(dir_ + "/from_image") == want);

    // Every picture put back unchanged: the same .bin, byte for byte, audio and gaps included.
    testing_support::ProgramResult put = testing_support::run_zidura(
        {"-r", dir_ + "/from_image", "-o", dir_ + "/new.cue", cue}, dir_);
    ASSERT_EQ(put.status, 0) << put.output;
    EXPECT_TRUE(testing_support::read_file(dir_ + "/new.bin") ==
                testing_support::read_file(dir_ + "/image/disc.bin"));
}

INSTANTIATE_TEST_SUITE_P(
    Discs, DataTrack,
    ::testing::Values(DiscCase{"mixed_mode_audio_first", Disc::MixedAudioFirst, DataMode::Mode1},
                      DiscCase{"cd_extra", Disc::CdExtra, DataMode::Mode2Form1},
                      DiscCase{"multi_session", Disc::MultiSession, DataMode::Mode1},
                      DiscCase{"multi_session_mode2", Disc::MultiSession, DataMode::Mode2Form1}),
    [](const ::testing::TestParamInfo<DiscCase>& info) { return std::string(info.param.name); });

} // namespace
