// Micro-benchmarks of the raw-sector check: the EDC that every sector of a raw image costs,
// and the repair attempt that only a damaged one does; and of the encoding every sector a
// patched copy changes costs.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "disc/cd_sector.h"

namespace {

// A Mode 1 sector whose EDC matches; its parity is left zero, which only a failing EDC reads.
void make_good_sector(std::uint8_t* sector) {
    std::memset(sector, 0, zidura::kRawSectorSize);
    std::memset(sector + 1, 0xFF, 10);
    sector[15] = 1;
    for (std::size_t i = 16; i < 2064; ++i)
        sector[i] = static_cast<std::uint8_t>(i * 131 + 7);
    std::uint32_t edc = zidura::cd_edc(sector, 2064);
    for (int i = 0; i < 4; ++i)
        sector[2064 + i] = static_cast<std::uint8_t>(edc >> (8 * i));
}

void sector_check_good(benchmark::State& run) {
    std::uint8_t sector[zidura::kRawSectorSize];
    make_good_sector(sector);
    for (auto _ : run) {
        benchmark::DoNotOptimize(zidura::cd_sector_check(sector, zidura::SectorMode::Mode1));
        benchmark::ClobberMemory();
    }
    run.SetBytesProcessed(run.iterations() * static_cast<std::int64_t>(zidura::kRawSectorSize));
}
BENCHMARK(sector_check_good);

// A sector no parity restores: every repair round runs before the EDC gives up on it.
void sector_check_unmendable(benchmark::State& run) {
    std::uint8_t clean[zidura::kRawSectorSize];
    make_good_sector(clean);
    for (std::size_t i = 16; i < 400; ++i)
        clean[i] ^= 0x5A;
    std::uint8_t sector[zidura::kRawSectorSize];
    for (auto _ : run) {
        std::memcpy(sector, clean, sizeof sector);
        benchmark::DoNotOptimize(zidura::cd_sector_check(sector, zidura::SectorMode::Mode1));
        benchmark::ClobberMemory();
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(sector_check_unmendable);

// New data in a sector: its EDC and its P and Q parity written anew, once per changed block of a
// patched image.
void sector_encode(benchmark::State& run) {
    std::uint8_t sector[zidura::kRawSectorSize];
    make_good_sector(sector);
    std::uint8_t n = 0;
    for (auto _ : run) {
        sector[100] = n++;
        zidura::cd_sector_encode(sector, zidura::SectorMode::Mode1);
        benchmark::ClobberMemory();
    }
    run.SetBytesProcessed(run.iterations() * static_cast<std::int64_t>(zidura::kRawSectorSize));
}
BENCHMARK(sector_encode);

} // namespace
