// Micro-benchmark of the token encoder on the benchmark disc's picture kinds at 640 x 480, with
// the run search built for SSE2 and for AVX2.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "entry/entry_write.h"
#include "entry/token_search.h"
#include "fixture/fixture.h"

namespace {

struct EncodeCase {
    fixture::PictureKind kind;
    int width;
    int height;
};
constexpr EncodeCase kCases[] = {
    {fixture::PictureKind::Shapes, 640, 480},   {fixture::PictureKind::Gradient, 640, 480},
    {fixture::PictureKind::Dithered, 640, 480}, {fixture::PictureKind::Scene, 640, 480},
    {fixture::PictureKind::Grain, 640, 480},    {fixture::PictureKind::Text, 640, 480},
    {fixture::PictureKind::Noise, 200, 150},
};

void encode_tokens(benchmark::State& run) {
    const EncodeCase& c = kCases[run.range(0)];
    const bool avx2 = run.range(1) != 0;
    if (avx2 && !zidura::avx2_search_available()) {
        run.SkipWithError("no AVX2 here");
        return;
    }
    const fixture::Picture picture = fixture::make_picture(c.kind, c.width, c.height, 7);
    std::vector<std::uint8_t> tokens(4 * zidura::kMaxPixels);
    std::size_t bytes = 0;
    for (auto _ : run) {
        bytes = zidura::encode_tokens_searching(picture.pixels.data(), c.width, c.height,
                                                tokens.data(), tokens.size(), avx2);
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
    }
    // The label tells the tokens against the greedy coder the fixture discs are made with.
    run.SetLabel(std::string(avx2 ? "AVX2 " : "SSE2 ") + fixture::picture_kind_name(c.kind) + " " +
                 std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                 std::to_string(bytes / 2) + " tokens, greedy " +
                 std::to_string(fixture::encode_tokens(picture).size() / 2));
    run.SetItemsProcessed(run.iterations() * c.width * c.height);
}
BENCHMARK(encode_tokens)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
