// The datafile reader over any bytes: either form, read in pieces as a file is. Every game it
// hands on keeps within its bounds, and every refusal says where.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "verify/dat.h"

namespace {

zidura::DatGame g_game;
zidura::DatReader* g_reader = zidura::dat_reader_new();

bool check_game(void* context, const zidura::DatGame& game) {
    auto& games = *static_cast<std::uint32_t*>(context);
    ++games;
    bool ok = game.rom_count <= zidura::kMaxGameRoms &&
              std::memchr(game.name, '\0', sizeof game.name) != nullptr &&
              std::memchr(game.description, '\0', sizeof game.description) != nullptr;
    for (std::size_t r = 0; ok && r < game.rom_count; ++r)
        ok = std::memchr(game.roms[r].name, '\0', sizeof game.roms[r].name) != nullptr;
    if (!ok) {
        std::fprintf(stderr, "fuzz_dat: game %u out of its bounds\n", static_cast<unsigned>(games));
        std::abort();
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint32_t games = 0;
    const zidura::DatResult result =
        zidura::dat_read_bytes(*g_reader, data, size, g_game, check_game, &games);
    if (result.games != games || (result.fault != zidura::DatFault::None && result.line == 0)) {
        std::fprintf(stderr, "fuzz_dat: %u games told, %u handed on, line %lu\n",
                     static_cast<unsigned>(result.games), static_cast<unsigned>(games),
                     result.line);
        std::abort();
    }
    return 0;
}
