#include "support/token_check.h"

#include <algorithm>

#include "common/constants.h"
#include "entry/entry_write.h"
#include "run/walk.h"

namespace token_check {
namespace {

constexpr std::uint16_t kStale = 0x7ABC; // what an earlier picture left in the image buffer
constexpr std::uint32_t kMinWritten = zidura::kMinWrittenPixels;

// The copy distance of a token's second byte, in pixels, for pictures `width` wide.
std::int64_t copy_offset(std::uint8_t b1, std::int32_t width) {
    int horizontal = b1 >> 4;
    if (horizontal >= 8) horizontal -= 16;
    const int rows_up = (b1 & 0x0F) == 0 ? 0 : 16 - (b1 & 0x0F);
    return horizontal - static_cast<std::int64_t>(rows_up) * width;
}

std::string at_byte(const char* what, std::size_t byte) {
    return std::string(what) + " at byte " + std::to_string(byte);
}

} // namespace

int fewest_tokens(const std::uint16_t* pixels, std::size_t count, std::int32_t width) {
    const std::int64_t n = static_cast<std::int64_t>(count);
    std::vector<std::uint16_t> picture(pixels, pixels + count);
    for (std::uint16_t& p : picture)
        p &= 0x7FFF;
    // For each second byte, the run its copy gives from every pixel: how many pixels from
    // there on equal the pixels at its distance, copied one at a time (0 where the distance
    // is not legal there: ahead of the pixel written, or before pixel 0).
    std::vector<std::vector<std::uint32_t>> runs(256);
    for (int b1 = 0; b1 < 256; ++b1) {
        const std::int64_t offset = copy_offset(static_cast<std::uint8_t>(b1), width);
        if (offset >= 0) continue;
        std::vector<std::uint32_t>& run = runs[static_cast<std::size_t>(b1)];
        run.assign(count + 1, 0);
        for (std::int64_t p = n - 1; p >= 0 && p + offset >= 0; --p)
            if (picture[static_cast<std::size_t>(p)] ==
                picture[static_cast<std::size_t>(p + offset)])
                run[static_cast<std::size_t>(p)] = run[static_cast<std::size_t>(p + 1)] + 1;
    }
    std::vector<int> best(count + 1, -1);
    best[0] = 0;
    int answer = -1;
    auto close = [&](int tokens) {
        if (answer < 0 || tokens < answer) answer = tokens;
    };
    auto reach = [&](std::int64_t at, int tokens) {
        int& b = best[static_cast<std::size_t>(at)];
        if (b < 0 || b > tokens) b = tokens;
    };
    for (std::int64_t p = 0; p < n; ++p) {
        const int here = best[static_cast<std::size_t>(p)];
        if (here < 0) continue;
        // The literal.
        if (p + 1 == n) {
            if (n >= kMinWritten) close(here + 1);
        } else {
            reach(p + 1, here + 1);
        }
        // Every copy token: a length b0 of 1 to 127 that the run at its distance covers, up to
        // the end of the picture; past it pixels are not compared, but the position must then
        // be 512 or more. The lengths some second byte covers are those up to the longest run.
        std::int64_t longest = 0;
        for (int b1 = 0; b1 < 256; ++b1) {
            if (runs[static_cast<std::size_t>(b1)].empty()) continue;
            const std::int64_t run =
                runs[static_cast<std::size_t>(b1)][static_cast<std::size_t>(p)];
            if (run > longest) longest = run;
        }
        for (std::int64_t b0 = 1; b0 <= 127 && b0 <= longest; ++b0)
            if (p + b0 < n) reach(p + b0, here + 1);
        if (p + longest >= n && p + 127 >= kMinWritten && p + 127 >= n) close(here + 1);
    }
    return answer;
}

std::string check_decodes(const std::uint8_t* tokens, std::size_t bytes,
                          const std::uint16_t* pixels, std::size_t count, std::int32_t width) {
    if (bytes % 2 != 0) return "an odd number of bytes";
    const std::uint32_t n = static_cast<std::uint32_t>(count);
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < bytes; i += 2) {
        if (at >= n) return at_byte("a token after the end", i);
        if (tokens[i] & 0x80) {
            ++at;
            continue;
        }
        const std::int64_t offset = copy_offset(tokens[i + 1], width);
        if (tokens[i] == 0) return at_byte("an empty run", i);
        if (offset >= 0) return at_byte("a copy of pixels not yet written", i);
        if (static_cast<std::int64_t>(at) + offset < 0)
            return at_byte("a copy from before pixel 0", i);
        at += tokens[i];
    }
    if (at < n) return "the tokens end at pixel " + std::to_string(at);
    if (at < kMinWritten) return "the position stops at " + std::to_string(at);

    // One pixel at a time, as the format defines it, over stale pixels.
    std::vector<std::uint16_t> out(count + 127, kStale);
    at = 0;
    for (std::size_t i = 0; i < bytes; i += 2) {
        if (tokens[i] & 0x80) {
            out[at++] = static_cast<std::uint16_t>((tokens[i] & 0x7F) << 8 | tokens[i + 1]);
            continue;
        }
        const std::int64_t offset = copy_offset(tokens[i + 1], width);
        for (int k = 0; k < tokens[i]; ++k, ++at)
            out[at] = out[static_cast<std::size_t>(at + offset)];
    }
    for (std::uint32_t i = 0; i < n; ++i)
        if (out[i] != (pixels[i] & 0x7FFF)) return "pixel " + std::to_string(i) + " differs";

    // The reader's own decoder, where the stream fits its record buffer.
    constexpr std::size_t kStart = 40;
    if (bytes + kStart > zidura::kRecordBufferSize) return "";
    // Kept between calls: the fuzz target checks thousands of streams a second.
    static thread_local std::vector<std::uint8_t> record(zidura::kRecordBufferSize, 0);
    static thread_local std::vector<std::uint8_t> image(zidura::kImageBufferSize);
    std::copy(tokens, tokens + bytes, record.begin() + kStart);
    for (std::size_t i = 0; i < count; ++i) {
        image[2 * i] = kStale >> 8;
        image[2 * i + 1] = kStale & 0xFF;
    }
    std::uint32_t position = 0;
    if (!zidura::expand_tokens(record.data(), kStart, kStart + bytes, image.data(), width, n,
                               position))
        return "the reader refuses a copy";
    if (position < kMinWritten) return "the reader's position stops at " + std::to_string(position);
    for (std::uint32_t i = 0; i < n; ++i)
        if ((image[2 * i] << 8 | image[2 * i + 1]) != (pixels[i] & 0x7FFF))
            return "the reader's pixel " + std::to_string(i) + " differs";
    return "";
}

std::string check_encoder_input(const std::uint8_t* data, std::size_t size, std::size_t searched) {
    if (size < 4) return "";
    const std::int32_t width = static_cast<std::int16_t>(data[0] << 8 | data[1]);
    const std::int32_t height = static_cast<std::int16_t>(data[2] << 8 | data[3]);
    const std::int64_t total = static_cast<std::int64_t>(width) * height;
    // Kept from one input to the next: the fuzzer calls this a million times.
    static std::vector<std::uint16_t> pixels(zidura::kMaxPixels);
    static std::vector<std::uint8_t> tokens(2 * zidura::kMaxPixels + 2);
    const bool codable = width > 0 && height > 0 && total <= std::int64_t(zidura::kMaxPixels) &&
                         total >= zidura::kMinCodedPixels;
    const std::size_t n = codable ? static_cast<std::size_t>(total) : 0;
    for (std::size_t i = 0; i < n; ++i)
        pixels[i] = 4 + 2 * i + 1 < size
                        ? static_cast<std::uint16_t>(data[4 + 2 * i] << 8 | data[4 + 2 * i + 1])
                        : 0;
    const std::size_t bytes =
        zidura::encode_tokens(pixels.data(), width, height, tokens.data(), tokens.size());
    if (!codable) return bytes != 0 ? "coded a picture of a size that cannot be" : "";
    if (bytes == 0 && n >= zidura::kMinWrittenPixels) return "no tokens for a large picture";
    if (bytes != 0) {
        const std::string wrong = check_decodes(tokens.data(), bytes, pixels.data(), n, width);
        if (!wrong.empty()) return wrong;
    }
    if (n <= searched) {
        const int fewest = fewest_tokens(pixels.data(), n, width);
        if (fewest < 0 && bytes != 0) return "coded a picture no tokens can give";
        if (fewest >= 0 && bytes != 2 * static_cast<std::size_t>(fewest))
            return std::to_string(bytes / 2) + " tokens where " + std::to_string(fewest) + " do";
    }
    return "";
}

} // namespace token_check
