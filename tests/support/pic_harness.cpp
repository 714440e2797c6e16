/*
 * Gives PIC tests a picture job with buffers they can fill and inspect, and helpers to write down
 * the streams they expect. A test places pixels in the image, runs a piece of the writer on the
 * job, then asks for the written bytes, which reach the byte vector through the output's callback.
 * The job holds plain pointers into the harness's own vectors, so the harness has to stay in place
 * for as long as the job is used.
 */
#include "support/pic_harness.h"

#include "common/constants.h"
#include "io/output_file.h"

namespace pic_test {
namespace {

void append(void* context, const std::uint8_t* bytes, std::size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), bytes, bytes + length);
}

} // namespace

// The job borrows the image's storage, so that vector must not be resized. The output keeps the
// address of the bytes member, which a copied harness would not share.
CapturedState::CapturedState()
    : state(std::make_unique<zidura::PictureJob>()), image(zidura::kImageBufferSize, 0) {
    state->format = zidura::OutputFormat::Pic;
    state->image = image.data();
    zidura::output_init(state->out, append, &bytes);
    // Unit tests call the pieces directly, on a file that is already there.
    zidura::output_create(state->out, nullptr, "TEST.PIC");
}

// Runs before the members are destroyed, so the byte vector still exists while the output is
// released.
CapturedState::~CapturedState() {
    zidura::output_release(state->out);
}

void CapturedState::set_picture(int width, int height, const std::vector<std::uint16_t>& pixels) {
    state->width = width;
    state->height = height;
    // Goes by the number of pixels given, not by width times height; the rest of the buffer keeps
    // its old content. Pixel 0x7C1F is stored as 7C 1F.
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        image[2 * i] = static_cast<std::uint8_t>(pixels[i] >> 8);
        image[2 * i + 1] = static_cast<std::uint8_t>(pixels[i] & 0xFF);
    }
}

std::vector<std::uint16_t> CapturedState::image_pixels() const {
    std::size_t count = static_cast<std::size_t>(state->width) * state->height;
    std::vector<std::uint16_t> pixels(count);
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = static_cast<std::uint16_t>(image[2 * i] << 8 | image[2 * i + 1]);
    return pixels;
}

const std::vector<std::uint8_t>& CapturedState::written() {
    zidura::output_finish(state->out);
    return bytes;
}

// "1010 0001 1" becomes A1 80 00 00. An empty string stays empty, with no padding word.
std::vector<std::uint8_t> pack_words(const std::string& bits) {
    std::vector<std::uint8_t> bytes;
    std::size_t n = 0;
    for (char c : bits) {
        if (c == ' ') continue;
        if (n % 8 == 0) bytes.push_back(0);
        // Any character other than a space or '1' counts as a zero bit.
        if (c == '1') bytes.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
    return bytes;
}

// Start at 21 to skip the header. Padding bits at the end are included, so they have to be part of
// the expected string.
std::string bit_string(const std::vector<std::uint8_t>& bytes, std::size_t first) {
    std::string bits;
    for (std::size_t i = first; i < bytes.size(); ++i)
        for (int b = 7; b >= 0; --b)
            bits += (bytes[i] >> b & 1) ? '1' : '0';
    return bits;
}

std::vector<std::uint8_t> pic_header(int width, int height) {
    std::vector<std::uint8_t> header = {'P',  'I', 'C', '/', 'M', 'M', '/', 'X', 'S', 'S', ':',
                                        0x1A,        // end of the header text
                                        0x00,        // end of the dummy area
                                        0x00,        // reserved
                                        0x00,        // machine type
                                        0x00, 0x0F}; // 15 bits per pixel
    // Both sizes are stored high byte first: a width of 640 is 02 80.
    header.push_back(static_cast<std::uint8_t>(width >> 8));
    header.push_back(static_cast<std::uint8_t>(width & 0xFF));
    header.push_back(static_cast<std::uint8_t>(height >> 8));
    header.push_back(static_cast<std::uint8_t>(height & 0xFF));
    return header;
}

} // namespace pic_test
