// Micro-benchmark of the token encoder on the benchmark disc's picture kinds at 640 x 480: the
// reach of every pixel over every distance, then the fewest tokens from them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_write.h"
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
    const fixture::Picture picture = fixture::make_picture(c.kind, c.width, c.height, 7);
    std::vector<std::uint8_t> tokens(4 * zidura::kMaxPixels);
    std::size_t bytes = 0;
    for (auto _ : run) {
        bytes = zidura::encode_tokens(picture.pixels.data(), c.width, c.height, tokens.data(),
                                      tokens.size());
        benchmark::DoNotOptimize(bytes);
        benchmark::ClobberMemory();
    }
    // The label tells the tokens against the greedy coder the fixture discs are made with.
    run.SetLabel(std::string(fixture::picture_kind_name(c.kind)) + " " + std::to_string(c.width) +
                 "x" + std::to_string(c.height) + ", " + std::to_string(bytes / 2) +
                 " tokens, greedy " + std::to_string(fixture::encode_tokens(picture).size() / 2));
    run.SetItemsProcessed(run.iterations() * c.width * c.height);
}
BENCHMARK(encode_tokens)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

} // namespace
