// Micro-benchmarks of the PNG writer: whole 640 x 480 pictures of several kinds, their pixels
// where an output worker puts them, each written to a sink that counts the file's bytes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fixture/fixture.h"
#include "pictures/picture_write.h"
#include "run/picture_output.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void discard(void* context, const std::uint8_t*, std::size_t length) {
    *static_cast<std::size_t*>(context) += length;
}

struct PngCase {
    const char* name;
    fixture::PictureKind kind;
};
constexpr PngCase kPngCases[] = {
    {"line art", fixture::PictureKind::Shapes},   {"text", fixture::PictureKind::Text},
    {"gradient", fixture::PictureKind::Gradient}, {"scene", fixture::PictureKind::Scene},
    {"dithered", fixture::PictureKind::Dithered}, {"grain", fixture::PictureKind::Grain},
    {"noise", fixture::PictureKind::Noise},
};

void png_picture(benchmark::State& run) {
    const PngCase& c = kPngCases[run.range(0)];
    const fixture::Picture picture = fixture::make_picture(c.kind, kWidth, kHeight, 11);
    std::vector<std::uint8_t> decoded(2 * picture.pixels.size());
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        decoded[2 * i] = static_cast<std::uint8_t>(picture.pixels[i] >> 8);
        decoded[2 * i + 1] = static_cast<std::uint8_t>(picture.pixels[i] & 0xFF);
    }
    static zidura::PictureJob job{};
    std::size_t written = 0;
    zidura::output_init(job.out, discard, &written);
    job.format = zidura::OutputFormat::Png;
    job.png = zidura::png_encoder_alloc();
    job.width = kWidth;
    job.height = kHeight;
    job.image = zidura::png_pixels_place(*job.png, kWidth, kHeight);
    for (auto _ : run) {
        // The filtered rows overwrite the pixels: every picture starts as decoded.
        run.PauseTiming();
        std::memcpy(job.image, decoded.data(), decoded.size());
        run.ResumeTiming();
        bool ok = zidura::write_picture(job) == zidura::WriteResult::Ok;
        benchmark::DoNotOptimize(ok);
    }
    zidura::png_encoder_free(job.png);
    zidura::output_release(job.out);
    job = zidura::PictureJob{};
    run.SetLabel(c.name);
    run.SetItemsProcessed(run.iterations() * kWidth * kHeight);
    run.counters["file_bytes"] =
        static_cast<double>(written) / static_cast<double>(run.iterations());
}
BENCHMARK(png_picture)->DenseRange(0, std::size(kPngCases) - 1)->Unit(benchmark::kMicrosecond);

} // namespace
