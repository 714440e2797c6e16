// Micro-benchmarks of the PIC writer: whole 640 x 480 pictures of several kinds, and the colour
// cache's lookup.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "pictures/pic.h"
#include "run/picture_output.h"

namespace {

// Two benchmarks time the PIC writer on whole pictures and the lookup in its colour cache alone.
// The picture benchmark keeps a decoded master copy, restores the working buffer from it before
// each timed write, and counts the output in a sink instead of storing it. The lookup benchmark
// fills a cache, draws its queries in advance and then times nothing but lookups and the step to
// the next query.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

void discard(void* context, const std::uint8_t*, std::size_t length) {
    *static_cast<std::size_t*>(context) += length;
}

// Flat: 80 x 60 blocks of eight colours, so every row has a handful of change points and every
// block edge a chain.
fixture::Picture flat_picture() {
    // The second component changes with the block row and the third with the block column, so no
    // two of the 64 blocks share a colour. The block at x = 80, y = 60 gets 8, 28 and 2; all
    // components stay within 0 to 31.
    fixture::Picture p{kWidth, kHeight, std::vector<std::uint16_t>(kWidth * kHeight)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            p.pixels[static_cast<std::size_t>(y * kWidth + x)] =
                fixture::rgb15(4 * ((x / 80 + y / 60) % 8), 31 - 3 * (y / 60), 2 * (x / 80));
    return p;
}

struct PicCase {
    const char* name;
    fixture::PictureKind kind;
    // When true, flat_picture supplies the pixels and kind is ignored.
    bool flat;
};
constexpr PicCase kPicCases[] = {
    {"flat", fixture::PictureKind::Shapes, true},
    {"line art", fixture::PictureKind::Shapes, false},
    {"text", fixture::PictureKind::Text, false},
    {"gradient", fixture::PictureKind::Gradient, false},
    {"scene", fixture::PictureKind::Scene, false},
    {"dithered", fixture::PictureKind::Dithered, false},
    {"grain", fixture::PictureKind::Grain, false},
    {"noise", fixture::PictureKind::Noise, false},
};

void pic_picture(benchmark::State& run) {
    const PicCase& c = kPicCases[run.range(0)];
    const fixture::Picture picture =
        c.flat ? flat_picture() : fixture::make_picture(c.kind, kWidth, kHeight, 11);
    std::vector<std::uint8_t> decoded(zidura::kImageBufferSize);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        decoded[2 * i] = static_cast<std::uint8_t>(picture.pixels[i] >> 8);
        decoded[2 * i + 1] = static_cast<std::uint8_t>(picture.pixels[i] & 0xFF);
    }
    static zidura::PictureJob state{};
    state.format = zidura::OutputFormat::Pic;
    std::vector<std::uint8_t> image(zidura::kImageBufferSize);
    std::size_t written = 0;
    zidura::output_init(state.out, discard, &written);
    state.image = image.data();
    state.width = kWidth;
    state.height = kHeight;
    for (auto _ : run) {
        // The writer rewrites the buffer in place: every picture starts as decoded.
        run.PauseTiming();
        std::memcpy(image.data(), decoded.data(), 2 * picture.pixels.size());
        run.ResumeTiming();
        bool ok = zidura::write_picture(state) == zidura::WriteResult::Ok;
        benchmark::DoNotOptimize(ok);
    }
    zidura::output_release(state.out);
    state.image = nullptr;
    run.SetLabel(c.name);
    run.SetItemsProcessed(run.iterations() * kWidth * kHeight);
    // The sink's total covers every iteration, so dividing gives the size of one file: 10 passes
    // totalling 500,000 bytes show as 50,000.
    run.counters["file_bytes"] =
        static_cast<double>(written) / static_cast<double>(run.iterations());
}
BENCHMARK(pic_picture)->DenseRange(0, std::size(kPicCases) - 1)->Unit(benchmark::kMicrosecond);

// Lookups in a full cache, about seven in eight of them hits, as on the benchmark disc.
void pic_cache_lookup(benchmark::State& run) {
    zidura::PicColorCache cache;
    zidura::cache_init(cache);
    fixture::Rng rng{5};
    auto colour = [&rng] {
        // Shifting 1 to 0x7FFF left by one gives even values from 2 to 0xFFFE, so a drawn colour
        // is never 0 and still fits sixteen bits.
        return static_cast<std::uint16_t>(fixture::next_int(rng, 1, 0x7FFF) << 1);
    };
    std::vector<std::uint16_t> held;
    while (held.size() < zidura::kPicCacheSlots) {
        std::uint16_t c = colour();
        int slot = zidura::cache_lookup(cache, c);
        // A lookup result of kPicCacheSlots means a miss. Any other slot means the colour was
        // drawn before, so it is skipped and held gets no duplicates.
        if (slot != zidura::kPicCacheSlots) continue;
        zidura::cache_touch(cache, slot, c);
        held.push_back(c);
    }
    std::vector<std::uint16_t> wanted(4096);
    // Queries are drawn before timing starts, so the random generator costs the loop nothing. A
    // draw of 0 out of 0 to 7 takes a fresh colour, which is nearly always a miss.
    for (std::uint16_t& w : wanted)
        w = fixture::next_int(rng, 0, 7) != 0 ? held[fixture::next_u64(rng) % held.size()]
                                              : colour();
    std::size_t at = 0;
    for (auto _ : run) {
        // There is no cache_touch here, so missed colours are not entered and the share of hits
        // stays the same.
        int slot = zidura::cache_lookup(cache, wanted[at]);
        benchmark::DoNotOptimize(slot);
        at = (at + 1) % wanted.size();
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(pic_cache_lookup);

} // namespace
