/*
 * Turns arbitrary bytes into a picture, writes it as PIC into memory, and decodes the result to
 * compare it with what went in. Input that gives no usable picture returns an empty string, the
 * same answer as a successful round trip. The expected colours are set aside before the writer
 * runs, and the job's memory is released before the file is read back.
 */
#include "support/pic_round_trip.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pictures/pic.h"
#include "run/picture_output.h"
#include "support/pic_reader.h"

namespace pic_round_trip {
namespace {

void collect(void* context, const std::uint8_t* bytes, std::size_t length) {
    auto& file = *static_cast<std::vector<std::uint8_t>*>(context);
    file.insert(file.end(), bytes, bytes + length);
}

} // namespace

std::string encode_and_read_back(const std::uint8_t* data, std::size_t size) {
    using namespace zidura;
    if (size < 4) return {};
    // The cast keeps the sign, so FF FF is -1 and is refused below.
    const std::int32_t width = static_cast<std::int16_t>(data[0] << 8 | data[1]);
    const std::int32_t height = static_cast<std::int16_t>(data[2] << 8 | data[3]);
    if (width <= 0 || height <= 0 ||
        static_cast<std::int64_t>(width) * height > static_cast<std::int64_t>(kMaxPixels))
        return {};
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    auto state = std::make_unique<PictureJob>();
    std::vector<std::uint8_t> file;
    // Exactly the program's buffer size, so that a sanitizer sees any step past it.
    state->image = static_cast<std::uint8_t*>(std::calloc(kImageBufferSize, 1));
    // Failing to get memory counts as a pass, not as a finding about the input.
    if (state->image == nullptr || !output_init(state->out, collect, &file)) {
        std::free(state->image);
        return {};
    }
    // Copies the smaller of what the input has and what the picture needs; calloc has already
    // zeroed the rest.
    std::memcpy(state->image, data + 4, size - 4 < 2 * pixels ? size - 4 : 2 * pixels);
    std::vector<std::uint16_t> expected(pixels);
    // Bit 15 is masked off because the file holds 15-bit colours: FF FF is expected back as
    // 0x7FFF. Taken now, the values do not depend on what the writer leaves in the buffer.
    for (std::size_t i = 0; i < pixels; ++i)
        expected[i] = static_cast<std::uint16_t>(
            (state->image[2 * i] << 8 | state->image[2 * i + 1]) & 0x7FFF);
    state->width = width;
    state->height = height;
    state->format = OutputFormat::Pic;

    bool written = write_picture(*state) == WriteResult::Ok;
    output_release(state->out);
    std::free(state->image);
    if (!written) return "the writer failed on memory output";

    pic_test::PicDecoded decoded;
    std::string error = pic_test::read_pic(file, decoded);
    if (!error.empty()) return "the file does not read back: " + error;
    // Compared before the pixels, since the loop below counts by the input's size.
    if (decoded.width != width || decoded.height != height) return "the file has the wrong size";
    for (std::size_t i = 0; i < pixels; ++i)
        if (decoded.pixels[i] != expected[i]) return "pixel " + std::to_string(i) + " differs";
    return {};
}

} // namespace pic_round_trip
