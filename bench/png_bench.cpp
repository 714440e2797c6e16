// Micro-benchmarks of the PNG writer: whole 640 x 480 pictures of several kinds, their pixels
// where an output worker puts them, each written to a sink that counts the file's bytes; and
// the pictures of the benchmark disc, every seventh of them, through each build of the coder, in
// megapixels per second of one processor.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fixture/fixture.h"
#include "pictures/picture_write.h"
#include "pictures/png_deflate.h"
#include "run/picture_output.h"

namespace {

// Runs generated pictures through write_picture with a PNG encoder attached to the job. The pixels
// are first laid out as bytes in a separate buffer, then copied before each write to the place the
// encoder assigns, and the finished file goes to a counting sink. The encoder must exist before
// that place can be asked for, and it is freed only after the last write.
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
    // The master copy, 614,400 bytes, which the writer never sees.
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
    // The place is worked out for this width and height, so a change of size needs a new call
    // before pixels are copied in.
    job.image = zidura::png_pixels_place(*job.png, kWidth, kHeight);
    for (auto _ : run) {
        // The filtered rows overwrite the pixels: every picture starts as decoded.
        run.PauseTiming();
        // Left out of the measured time, which therefore covers write_picture and not the copy.
        std::memcpy(job.image, decoded.data(), decoded.size());
        run.ResumeTiming();
        bool ok = zidura::write_picture(job) == zidura::WriteResult::Ok;
        benchmark::DoNotOptimize(ok);
    }
    zidura::png_encoder_free(job.png);
    zidura::output_release(job.out);
    // The job is static, so resetting it keeps pointers to the freed encoder, its pixels and the
    // local counter from outliving this call.
    job = zidura::PictureJob{};
    run.SetLabel(c.name);
    run.SetItemsProcessed(run.iterations() * kWidth * kHeight);
    run.counters["file_bytes"] =
        static_cast<double>(written) / static_cast<double>(run.iterations());
}
BENCHMARK(png_picture)->DenseRange(0, std::size(kPngCases) - 1)->Unit(benchmark::kMicrosecond);

// Every seventh picture of the benchmark disc that gets a file (512 pixels or more), decoded as
// the walk hands it over: 429 pictures, made once.
struct DiscPicture {
    int width, height;
    std::vector<std::uint8_t> decoded;
};

const std::vector<DiscPicture>& disc_pictures() {
    static const std::vector<DiscPicture> pictures = [] {
        std::vector<DiscPicture> made;
        const fixture::DiscPlan plan = fixture::plan_bench_disc(1); // make_disc's own seed
        int entry = 0;
        for (const fixture::DiscStep& step : plan.steps) {
            if (step.what != fixture::StepKind::Entry || step.width * step.height < 512) continue;
            if (entry++ % 7 != 0) continue;
            const fixture::Picture picture = fixture::step_picture(step);
            DiscPicture p{step.width, step.height,
                          std::vector<std::uint8_t>(2 * picture.pixels.size())};
            for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
                p.decoded[2 * i] = static_cast<std::uint8_t>(picture.pixels[i] >> 8);
                p.decoded[2 * i + 1] = static_cast<std::uint8_t>(picture.pixels[i] & 0xFF);
            }
            made.push_back(std::move(p));
        }
        return made;
    }();
    return pictures;
}

// Argument: the coder's build, 0 plain, 1 SSE2, 2 AVX2. The items are pixels, so
// items_per_second is the pixels one processor codes in a second.
void png_disc(benchmark::State& run) {
    const auto path = static_cast<zidura::PngPath>(run.range(0));
    static const char* const kNames[] = {"plain", "SSE2", "AVX2"};
    if (!zidura::png_path_available(path)) {
        run.SkipWithError("the processor has no AVX2");
        return;
    }
    const std::vector<DiscPicture>& pictures = disc_pictures();
    static zidura::PictureJob job{};
    std::size_t written = 0;
    zidura::output_init(job.out, discard, &written);
    job.format = zidura::OutputFormat::Png;
    job.png = zidura::png_encoder_alloc();
    job.png->kernels = &zidura::png_kernels(path);
    std::int64_t pixels = 0;
    for (auto _ : run) {
        for (const DiscPicture& p : pictures) {
            // Pixels outside the encoder are read, never overwritten: no copy between runs.
            job.image = const_cast<std::uint8_t*>(p.decoded.data());
            job.width = p.width;
            job.height = p.height;
            bool ok = zidura::write_picture(job) == zidura::WriteResult::Ok;
            benchmark::DoNotOptimize(ok);
            pixels += static_cast<std::int64_t>(p.width) * p.height;
        }
    }
    zidura::png_encoder_free(job.png);
    zidura::output_release(job.out);
    job = zidura::PictureJob{};
    run.SetLabel(kNames[run.range(0)]);
    run.SetItemsProcessed(pixels);
    run.counters["file_bytes"] =
        static_cast<double>(written) / static_cast<double>(run.iterations());
    run.counters["pictures"] = static_cast<double>(pictures.size());
    run.counters["megapixels"] =
        static_cast<double>(pixels) / 1e6 / static_cast<double>(run.iterations());
}
BENCHMARK(png_disc)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace
