// Micro-benchmarks of the reader's and the BMP writer's inner loops on 640 x 480 pictures.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "pictures/picture_write.h"
#include "run/picture_output.h"
#include "run/walk.h"

namespace {

// Three benchmarks time the token decoder, the conversion of one BMP row and the writing of a
// whole BMP picture. Each makes its input from a fixed seed before the timed loop, so picture
// making and token coding stay out of the figures. The decoder reads tokens from a record; the
// other two read pixels as byte pairs. The picture writer's output goes to a sink that adds up
// lengths.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::size_t kTokenStart = 40; // where a direct entry's tokens begin in the record

// The benchmark disc's picture kinds at their sizes there: the large ones whose tokens fit a
// record at 640 x 480, and noise, which the disc keeps small.
struct DecodeCase {
    fixture::PictureKind kind;
    int width;
    int height;
};
constexpr DecodeCase kCases[] = {
    {fixture::PictureKind::Shapes, kWidth, kHeight},
    {fixture::PictureKind::Gradient, kWidth, kHeight},
    {fixture::PictureKind::Dithered, kWidth, kHeight},
    {fixture::PictureKind::Scene, kWidth, kHeight},
    {fixture::PictureKind::Grain, kWidth, kHeight},
    {fixture::PictureKind::Text, kWidth, kHeight},
    {fixture::PictureKind::Noise, 200, 150},
};

void decode_tokens(benchmark::State& run) {
    const DecodeCase& c = kCases[run.range(0)];
    run.SetLabel(std::string(fixture::picture_kind_name(c.kind)) + " " + std::to_string(c.width) +
                 "x" + std::to_string(c.height));
    const fixture::Picture picture = fixture::make_picture(c.kind, c.width, c.height, 7);
    const std::vector<std::uint8_t> tokens = fixture::encode_tokens(picture);
    // Checked before the copy below, which would otherwise run past the end of the record. A token
    // takes two bytes, so noise coded pixel by pixel needs 60,000 bytes at 200 x 150 but would
    // need 614,400 at 640 x 480.
    if (kTokenStart + tokens.size() > zidura::kRecordBufferSize) {
        run.SkipWithError("tokens do not fit a record");
        return;
    }
    std::vector<std::uint8_t> record(zidura::kRecordBufferSize);
    std::memcpy(record.data() + kTokenStart, tokens.data(), tokens.size());
    std::vector<std::uint8_t> image(zidura::kImageBufferSize);
    const auto pixels = static_cast<std::uint32_t>(c.width * c.height);
    for (auto _ : run) {
        // Starts again from 0 on every pass, so each one expands the whole picture.
        std::uint32_t position = 0;
        bool ok = zidura::expand_tokens(record.data(), kTokenStart, kTokenStart + tokens.size(),
                                        image.data(), c.width, pixels, position);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    run.SetItemsProcessed(run.iterations() * pixels);
    run.SetBytesProcessed(run.iterations() * pixels * 2);
    run.counters["tokens"] = static_cast<double>(tokens.size() / 2);
    // kIsRate divides the token count by the elapsed time and kInvert turns that over, giving
    // seconds per token: 100,000 tokens in 0.0002 s come out as 2e-9.
    run.counters["ns_per_token"] = benchmark::Counter(
        static_cast<double>(tokens.size() / 2) * static_cast<double>(run.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// DenseRange includes both ends, hence the minus one: seven cases run as 0 to 6.
BENCHMARK(decode_tokens)->DenseRange(0, std::size(kCases) - 1);

void bmp_row(benchmark::State& run) {
    const fixture::Picture picture =
        fixture::make_picture(fixture::PictureKind::Scene, kWidth, 1, 3);
    std::vector<std::uint8_t> pixels(2 * kWidth);
    for (int x = 0; x < kWidth; ++x) {
        // High byte first: 0x1234 is stored as 0x12, 0x34.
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
    // The library may call this function several times to settle the iteration count. The static
    // job lasts across those calls, so its output, image and sizes are set anew each time.
    static zidura::PictureJob state{};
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
        bool ok = zidura::write_picture(state) == zidura::WriteResult::Ok;
        benchmark::DoNotOptimize(ok);
    }
    zidura::output_release(state.out);
    // The job outlives the local image vector, so it must not keep a pointer into it.
    state.image = nullptr;
    run.SetItemsProcessed(run.iterations() * kWidth * kHeight);
    // The sink has already summed the bytes of all iterations, so they are not multiplied here.
    run.SetBytesProcessed(static_cast<std::int64_t>(written));
}
BENCHMARK(bmp_picture);

} // namespace
