// Every input a fuzz target ever failed on, kept in tests/fuzz/regressions/<target>/ and replayed
// here by the same walk the fuzzer ran, with the settings its first sector carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/disc_input.h"
#include "support/end_to_end.h"
#include "support/fuzz_input.h"
#include "support/pic_round_trip.h"
#include "support/picture_input.h"
#include "support/run_program.h"
#include "support/token_check.h"

namespace {

// A folder that is missing or empty is a failure: the replay would pass without checking
// anything, as it once did for two targets whose folders had never been made.
std::vector<std::filesystem::path> inputs_of(const std::string& target) {
    std::vector<std::filesystem::path> inputs;
    std::filesystem::path folder = std::filesystem::path(ZIDURA_FUZZ_REGRESSIONS) / target;
    if (std::filesystem::is_directory(folder))
        for (const auto& item : std::filesystem::directory_iterator(folder))
            if (item.is_regular_file()) inputs.push_back(item.path());
    if (inputs.empty()) ADD_FAILURE() << "no inputs to replay in " << folder.string();
    return inputs;
}

// Every fuzz target, tests/fuzz/fuzz_<target>.cpp, has inputs here: those it once failed on,
// or seeds that reach deep into what it checks.
TEST(FuzzRegression, EveryTargetHasInputs) {
    const std::filesystem::path fuzz = std::filesystem::path(ZIDURA_FUZZ_REGRESSIONS).parent_path();
    int targets = 0;
    for (const auto& item : std::filesystem::directory_iterator(fuzz)) {
        const std::string name = item.path().filename().string();
        if (!name.starts_with("fuzz_") || !name.ends_with(".cpp")) continue;
        ++targets;
        SCOPED_TRACE(name);
        inputs_of(name.substr(5, name.size() - 9));
    }
    EXPECT_GE(targets, 6);
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                      static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

TEST(FuzzRegression, WalkInputsRunCleanAndWriteWholeFiles) {
    for (const std::filesystem::path& input : inputs_of("walk")) {
        SCOPED_TRACE(input.filename().string());
        std::vector<std::uint8_t> archive = testing_support::read_file(input.string());
        fuzz_input::Files files;
        testing::internal::CaptureStdout();
        fuzz_input::walk(archive.data(), archive.size(),
                         fuzz_input::settings_from_banner(archive.data(), archive.size()), files);
        testing::internal::GetCapturedStdout();
        for (const auto& [name, bytes] : files.by_name) {
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".BMP") != 0) continue;
            ASSERT_GE(bytes.size(), 54u) << name;
            EXPECT_EQ(le32(bytes, 2), bytes.size()) << name;
            std::uint64_t row = (3 * std::uint64_t{le32(bytes, 18)} + 3) / 4 * 4;
            EXPECT_EQ(54 + row * le32(bytes, 22), bytes.size()) << name;
        }
    }
}

TEST(FuzzRegression, PicInputsReadBack) {
    for (const std::filesystem::path& input : inputs_of("pic")) {
        std::vector<std::uint8_t> picture = testing_support::read_file(input.string());
        EXPECT_EQ(pic_round_trip::encode_and_read_back(picture.data(), picture.size()), "")
            << input.filename().string();
    }
}

TEST(FuzzRegression, EncoderInputsCodeAndDecodeBack) {
    for (const std::filesystem::path& input : inputs_of("encoder")) {
        std::vector<std::uint8_t> picture = testing_support::read_file(input.string());
        // Every picture searched, as small as the inputs here are.
        EXPECT_EQ(token_check::check_encoder_input(picture.data(), picture.size(), 4096), "")
            << input.filename().string();
    }
}

TEST(FuzzRegression, PictureInputsReadWithinTheirRoom) {
    for (const std::filesystem::path& input : inputs_of("picture")) {
        std::vector<std::uint8_t> file = testing_support::read_file(input.string());
        EXPECT_EQ(picture_input::check_picture(file.data(), file.size()), "")
            << input.filename().string();
    }
}

// Under the sanitizers these fail on any step outside a buffer; everywhere on a wrong verdict.
TEST(FuzzRegression, SectorInputsKeepTheirPromises) {
    for (const std::filesystem::path& input : inputs_of("sector")) {
        std::vector<std::uint8_t> sector = testing_support::read_file(input.string());
        EXPECT_EQ(disc_input::check_sector(sector.data(), sector.size()), "")
            << input.filename().string();
    }
}

TEST(FuzzRegression, ImageInputsOpenAndReadThrough) {
    for (const std::filesystem::path& input : inputs_of("image")) {
        std::vector<std::uint8_t> image = testing_support::read_file(input.string());
        EXPECT_TRUE(disc_input::open_image(image.data(), image.size()))
            << input.filename().string();
    }
}

} // namespace
