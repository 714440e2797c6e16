// The datafile reader's inputs in tests/fuzz/regressions/dat/, its seeds and anything it once
// failed on, replayed as the fuzzer reads them: every game handed on stays inside its bounds,
// and a refusal names its line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "support/end_to_end.h"
#include "support/run_program.h"
#include "verify/dat.h"

namespace {

bool within_bounds(void* context, const zidura::DatGame& game) {
    ++*static_cast<std::uint32_t*>(context);
    bool ok = game.rom_count <= zidura::kMaxGameRoms &&
              std::memchr(game.name, '\0', sizeof game.name) != nullptr &&
              std::memchr(game.description, '\0', sizeof game.description) != nullptr;
    for (std::size_t r = 0; ok && r < game.rom_count; ++r)
        ok = std::memchr(game.roms[r].name, '\0', sizeof game.roms[r].name) != nullptr;
    EXPECT_TRUE(ok) << "game " << *static_cast<std::uint32_t*>(context);
    return true;
}

TEST(DatReplay, InputsStayInBounds) {
    static zidura::DatGame game;
    zidura::DatReader* reader = zidura::dat_reader_new();
    ASSERT_NE(reader, nullptr);
    const std::filesystem::path folder = std::filesystem::path(ZIDURA_FUZZ_REGRESSIONS) / "dat";
    int inputs = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        ++inputs;
        SCOPED_TRACE(item.path().filename().string());
        std::vector<std::uint8_t> dat = testing_support::read_file(item.path().string());
        std::uint32_t handed = 0;
        const zidura::DatResult result =
            zidura::dat_read_bytes(*reader, dat.data(), dat.size(), game, within_bounds, &handed);
        EXPECT_EQ(result.games, handed);
        if (result.fault != zidura::DatFault::None) {
            EXPECT_GT(result.line, 0u);
        }
    }
    zidura::dat_reader_free(reader);
    EXPECT_GE(inputs, 4);
}

} // namespace
