#include "entry/entry_write.h"

#include <cstdlib>
#include <cstring>

#include "entry/token_search.h"

namespace zidura {
namespace {

constexpr std::uint16_t kNoPixel = 0x8000; // before and after the picture: equal to no pixel
// The picture with room before it for the farthest source any of its pixels can have (only the
// rows up that reach into the picture count, so at most the picture's own size and 8 more) and
// after it for the loads of a narrow picture's last rows.
constexpr std::size_t kWorkPixels = 2 * kMaxPixels + 64;

// The padded copy of the picture, kept for the thread's later calls: kNoPixel, the picture,
// kNoPixel.
struct Scratch {
    std::uint16_t* work;
    bool failed;

    ~Scratch() { std::free(work); }
};

std::uint16_t* scratch_get() {
    thread_local Scratch scratch{nullptr, false};
    if (scratch.work == nullptr && !scratch.failed) {
        scratch.work = static_cast<std::uint16_t*>(std::malloc(kWorkPixels * 2));
        scratch.failed = scratch.work == nullptr;
    }
    return scratch.work;
}

// Of one row's sixteen distances, those legal for this picture: pointing behind the pixel being
// written (of the same row only -8 to -1; of a narrow picture's rows up not all of 0 to 7).
// Whether the source is at or after pixel 0 is left to the padding, which matches nothing.
unsigned legal_lanes(std::int32_t width, int v) {
    unsigned bits = 0;
    for (int lane = 0; lane < kLanes; ++lane)
        if (kLeftmost + lane < static_cast<std::int64_t>(v) * width) bits |= lane_bits(lane);
    return bits;
}

// The processor's AVX2, asked once.
bool use_avx2() {
    static const bool avx2 = kAvx2SearchBuilt && __builtin_cpu_supports("avx2");
    return avx2;
}

// Where the closing copy run of a picture of fewer than 512 pixels starts at the earliest: the
// first pixel, at 385 or later, from which some distance copies all the rest of the picture.
// Returns `pixels` when there is none.
std::uint32_t closing_start(const std::uint16_t* picture, std::int32_t width, int rows,
                            const unsigned* legal, std::uint32_t pixels, std::uint8_t& b1) {
    std::uint32_t earliest = pixels;
    for (int v = 0; v <= rows; ++v) {
        for (int i = 0; i < kLanes; ++i) {
            // The lanes in the order of preference, so that the first of equal starts is kept.
            const int lane = v == 0 ? kLanes / 2 - 1 - i : i;
            if (lane < 0 || (legal[v] & lane_bits(lane)) == 0) continue;
            const std::int64_t offset = kLeftmost + lane - static_cast<std::int64_t>(v) * width;
            // The source of the run's first pixel must be pixel 0 or later.
            std::int64_t lowest = kMinWrittenPixels - kMaxRun;
            if (-offset > lowest) lowest = -offset;
            std::int64_t start = pixels;
            while (start > lowest && picture[start - 1] == picture[start - 1 + offset])
                --start;
            if (start < earliest) {
                earliest = static_cast<std::uint32_t>(start);
                b1 = distance_byte(kLeftmost + lane, v);
            }
        }
    }
    return earliest;
}

} // namespace

std::size_t encode_tokens_searching(const std::uint16_t* pixels, std::int32_t width,
                                    std::int32_t height, std::uint8_t* tokens, std::size_t capacity,
                                    bool avx2) {
    if (width <= 0 || height <= 0) return 0;
    const std::int64_t total = static_cast<std::int64_t>(width) * height;
    if (total > static_cast<std::int64_t>(kMaxPixels) || total < kMinCodedPixels) return 0;
    const std::uint32_t n = static_cast<std::uint32_t>(total);
    std::uint16_t* work = scratch_get();
    if (work == nullptr) return 0;

    // Rows up that can point inside the picture from some pixel of it.
    int rows = 0;
    while (rows < kRowsUp && static_cast<std::int64_t>(rows + 1) * width - 7 <= total - 1)
        ++rows;
    const std::size_t before = static_cast<std::size_t>(rows) * width + 8;
    for (std::size_t i = 0; i < before; ++i)
        work[i] = kNoPixel;
    std::uint16_t* picture = work + before;
    for (std::uint32_t i = 0; i < n; ++i)
        picture[i] = pixels[i] & 0x7FFF;
    for (std::size_t i = 0; i < 16; ++i)
        picture[n + i] = kNoPixel;
    unsigned legal[kRowsUp + 1];
    for (int v = 0; v <= rows; ++v)
        legal[v] = legal_lanes(width, v);

    // A picture of fewer than 512 pixels must end on a copy run that carries the position to
    // 512; the earliest start of one leaves the fewest pixels to the tokens before it, which
    // never need more tokens for fewer pixels.
    std::uint32_t goal = n;
    std::uint8_t closing_b1 = 0;
    if (n < kMinWrittenPixels) {
        goal = closing_start(picture, width, rows, legal, n, closing_b1);
        if (goal == n) return 0;
    }

    const SearchPicture search{picture, width, rows, legal};
    // Asked for where the processor lacks it, AVX2 is not used.
    std::size_t length = avx2 && use_avx2() ? code_runs_avx2(search, goal, tokens, capacity)
                                            : code_runs_sse2(search, goal, tokens, capacity);
    if (length == 0) return 0;
    if (goal < n) {
        if (length + 2 > capacity) return 0;
        tokens[length] = static_cast<std::uint8_t>(kMinWrittenPixels - goal);
        tokens[length + 1] = closing_b1;
        length += 2;
    }
    return length;
}

std::size_t encode_tokens(const std::uint16_t* pixels, std::int32_t width, std::int32_t height,
                          std::uint8_t* tokens, std::size_t capacity) {
    return encode_tokens_searching(pixels, width, height, tokens, capacity, use_avx2());
}

bool avx2_search_available() {
    return use_avx2();
}

std::size_t entry_bytes_needed(EntryKind kind, std::size_t token_bytes) {
    return block_offset_of(kind) + kImageBlockHeader + token_bytes;
}

std::uint32_t entry_sectors_needed(EntryKind kind, std::size_t token_bytes) {
    return static_cast<std::uint32_t>((entry_bytes_needed(kind, token_bytes) + kSectorSize - 1) /
                                      kSectorSize);
}

std::size_t build_entry(const std::uint8_t* entry, std::size_t entry_length, EntryKind kind,
                        const std::uint8_t* tokens, std::size_t token_bytes, std::uint32_t sectors,
                        std::uint8_t* out, std::size_t capacity) {
    if (kind == EntryKind::None || sectors == 0 || sectors > 0xFF) return 0;
    const std::size_t block = block_offset_of(kind);
    const std::size_t head = block + kImageBlockHeader; // bytes kept from the original
    if (entry_length < head) return 0;
    const std::size_t end = head + token_bytes;
    const std::size_t length = static_cast<std::size_t>(sectors) * kSectorSize;
    if (end > length || end > kRecordBufferSize || length > capacity) return 0;

    std::memcpy(out, entry, head);
    out[3] = static_cast<std::uint8_t>(sectors);
    const std::size_t payload = end - kEntryHeaderSize;
    out[5] = static_cast<std::uint8_t>(payload >> 16);
    out[6] = static_cast<std::uint8_t>(payload >> 8);
    out[7] = static_cast<std::uint8_t>(payload);
    // The key the reader takes: the block's first raw byte against the magic it descrambles to.
    const std::uint8_t key = entry[block] ^ kBlockMagic;
    for (std::size_t i = 0; i < token_bytes; ++i)
        out[head + i] = tokens[i] ^ key;
    std::memset(out + end, 0, length - end);
    return length;
}

} // namespace zidura
