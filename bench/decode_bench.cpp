// Micro-benchmarks of the reader's and the BMP writer's inner loops on 640 x 480 pictures.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "fixture/fixture.h"
#include "writers/writers.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kTokenStart = 40; // where a direct entry's tokens begin in the record

// The picture kinds of the benchmark disc's large pictures whose tokens fit a record.
constexpr fixture::PictureKind kKinds[] = {
    fixture::PictureKind::Shapes, fixture::PictureKind::Gradient, fixture::PictureKind::Dithered,
    fixture::PictureKind::Scene,  fixture::PictureKind::Grain,    fixture::PictureKind::Text,
};

void decode_tokens(benchmark::State& run) {
    const auto kind = kKinds[run.range(0)];
    run.SetLabel(fixture::picture_kind_name(kind));
    const fixture::Picture picture = fixture::make_picture(kind, kWidth, kHeight, 7);
    const std::vector<std::uint8_t> tokens = fixture::encode_tokens(picture);
    if (kTokenStart + tokens.size() > zidura::kRecordBufferSize) {
        run.SkipWithError("tokens do not fit a record");
        return;
    }
    std::vector<std::uint8_t> record(zidura::kRecordBufferSize);
    std::memcpy(record.data() + kTokenStart, tokens.data(), tokens.size());
    std::vector<std::uint8_t> image(zidura::kImageBufferSize);
    const std::uint32_t pixels = kWidth * kHeight;
    for (auto _ : run) {
        std::uint32_t position = 0;
        bool ok = zidura::expand_tokens(record.data(), kTokenStart, kTokenStart + tokens.size(),
                                        image.data(), kWidth, pixels, position);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    run.SetItemsProcessed(run.iterations() * pixels);
    run.SetBytesProcessed(run.iterations() * pixels * 2);
    run.counters["token_bytes"] = static_cast<double>(tokens.size());
}
BENCHMARK(decode_tokens)->DenseRange(0, std::size(kKinds) - 1);

void bmp_row(benchmark::State& run) {
    const fixture::Picture picture =
        fixture::make_picture(fixture::PictureKind::Scene, kWidth, 1, 3);
    std::vector<std::uint8_t> pixels(2 * kWidth);
    for (int x = 0; x < kWidth; ++x) {
        pixels[2 * x] = static_cast<std::uint8_t>(picture.pixels[x] >> 8);
        pixels[2 * x + 1] = static_cast<std::uint8_t>(picture.pixels[x] & 0xFF);
    }
    std::vector<std::uint8_t> bgr(3 * kWidth);
    for (auto _ : run) {
        zidura::bmp_convert_row(pixels.data(), kWidth, bgr.data());
        benchmark::DoNotOptimize(bgr.data());
        benchmark::ClobberMemory();
    }
    run.SetItemsProcessed(run.iterations() * kWidth);
    run.SetBytesProcessed(run.iterations() * kWidth * 3);
}
BENCHMARK(bmp_row);

// The whole BMP writer, header and padding included, into memory.
void discard(void* context, const std::uint8_t*, std::size_t length) {
    *static_cast<std::size_t*>(context) += length;
}

void bmp_picture(benchmark::State& run) {
    static zidura::ConverterState state{};
    const fixture::Picture picture =
        fixture::make_picture(fixture::PictureKind::Scene, kWidth, kHeight, 3);
    std::vector<std::uint8_t> image(zidura::kImageBufferSize);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        image[2 * i] = static_cast<std::uint8_t>(picture.pixels[i] >> 8);
        image[2 * i + 1] = static_cast<std::uint8_t>(picture.pixels[i] & 0xFF);
    }
    std::size_t written = 0;
    zidura::output_init(state.out, discard, &written);
    state.image = image.data();
    state.width = kWidth;
    state.height = kHeight;
    for (auto _ : run) {
        bool ok = zidura::write_bmp(state, "TAWNA", 0);
        benchmark::DoNotOptimize(ok);
    }
    zidura::output_release(state.out);
    state.image = nullptr;
    run.SetItemsProcessed(run.iterations() * kWidth * kHeight);
    run.SetBytesProcessed(static_cast<std::int64_t>(written));
}
BENCHMARK(bmp_picture);

} // namespace

BENCHMARK_MAIN();
