#include "archive/archive_write.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zidura {
namespace {

constexpr int kRowsUp = 15;                // farthest vertical distance of a copy
constexpr int kLeftmost = -8;              // horizontal distances -8 to 7
constexpr int kLanes = 16;                 // horizontal distances of one row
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

std::uint8_t distance_byte(int horizontal, int rows_up) {
    const int vertical = rows_up == 0 ? 0 : 16 - rows_up;
    return static_cast<std::uint8_t>((horizontal & 0x0F) << 4 | vertical);
}

// Lane masks below hold two bits a lane, lane i (horizontal -8 + i) in bits 2i and 2i + 1: the
// form SSE2's byte mask gives for sixteen-bit compares.
constexpr unsigned lane_bits(int lane) {
    return 3u << (2 * lane);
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

// The lanes of `row` (sixteen neighbouring pixels) that equal `value`.
unsigned equal_lanes(const std::uint16_t* row, std::uint16_t value) {
#if defined(__SSE2__)
    const __m128i target = _mm_set1_epi16(static_cast<std::int16_t>(value));
    const unsigned left = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi16(target, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)))));
    const unsigned right = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi16(target, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8)))));
    return left | right << 16;
#else
    unsigned bits = 0;
    for (int lane = 0; lane < kLanes; ++lane)
        if (row[lane] == value) bits |= lane_bits(lane);
    return bits;
#endif
}

// The preferred lane of a row's mask: of the same row the nearest (horizontal -1 first, down
// to -8), of a row up the leftmost (-8 first, up to 7).
int preferred_lane(unsigned bits, int v) {
    return v == 0 ? (31 - std::countl_zero(bits)) / 2 : std::countr_zero(bits) / 2;
}

struct Run {
    std::uint32_t length; // pixels; 0 when no distance gives even one
    std::uint8_t b1;      // the token's second byte
};

// The longest copy run from pixel p, up to `limit` pixels, over every legal distance: the
// pixels from p on equal, one for one, the pixels at that distance (a run may overlap the pixels
// it writes, as the decoder copies one at a time). Of equally long runs the first in the order
// of preference: the same row, then one row up, two rows up and so on.
//
// A row's sixteen distances are sixteen neighbouring pixels, so one compare follows all of them
// a pixel further; a row is given up once none is left. A row can only beat the longest run so
// far with a lane that matches at its end, which is tested first: most rows stop there.
Run longest_run(const std::uint16_t* picture, std::int32_t width, int rows, const unsigned* legal,
                std::uint32_t p, std::uint32_t limit) {
    const std::uint16_t* here = picture + p;
    // The first pixel's compares of every row at once, with no branch between them: in a noisy
    // picture most rows end there.
    unsigned first[kRowsUp + 1];
    unsigned any = 0;
    for (int v = 0; v <= rows; ++v) {
        first[v] = legal[v] &
                   equal_lanes(here + kLeftmost - static_cast<std::ptrdiff_t>(v) * width, here[0]);
        any |= first[v];
    }
    Run best{0, 0};
    if (any == 0) return best;
    for (int v = 0; v <= rows; ++v) {
        unsigned alive = first[v];
        if (alive == 0) continue;
        const std::uint16_t* row = here + kLeftmost - static_cast<std::ptrdiff_t>(v) * width;
        if (best.length > 0) alive &= equal_lanes(row + best.length, here[best.length]);
        if (alive == 0) continue;
        std::uint32_t i = 1; // every lane alive matches the first pixel
        for (; i < limit; ++i) {
            const unsigned same = alive & equal_lanes(row + i, here[i]);
            if (same == 0) break;
            alive = same;
        }
        // The lanes still alive when the last went out have this row's longest run, i.
        if (i > best.length) best = {i, distance_byte(kLeftmost + preferred_lane(alive, v), v)};
        if (best.length == limit) break; // nothing can be longer
    }
    return best;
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

std::size_t encode_tokens(const std::uint16_t* pixels, std::int32_t width, std::int32_t height,
                          std::uint8_t* tokens, std::size_t capacity) {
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

    // The longest token at every step is the best: the farthest position a token from p
    // reaches, p plus its longest run, never decreases with p, for the run from p continues
    // from p + 1 one pixel shorter (and a literal reaches p + 1). So no shorter token can leave
    // a position from which the rest takes fewer tokens.
    std::size_t length = 0;
    for (std::uint32_t p = 0; p < goal;) {
        if (length + 2 > capacity) return 0;
        const std::uint32_t left = goal - p;
        const Run run =
            longest_run(picture, width, rows, legal, p, left < kMaxRun ? left : kMaxRun);
        if (run.length >= 2) {
            tokens[length] = static_cast<std::uint8_t>(run.length);
            tokens[length + 1] = run.b1;
            p += run.length;
        } else {
            tokens[length] = static_cast<std::uint8_t>(0x80 | picture[p] >> 8);
            tokens[length + 1] = static_cast<std::uint8_t>(picture[p]);
            ++p;
        }
        length += 2;
    }
    if (goal < n) {
        if (length + 2 > capacity) return 0;
        tokens[length] = static_cast<std::uint8_t>(kMinWrittenPixels - goal);
        tokens[length + 1] = closing_b1;
        length += 2;
    }
    return length;
}

std::size_t entry_bytes_needed(EntryKind kind, std::size_t token_bytes) {
    const std::size_t block =
        kind == EntryKind::Prefixed ? kPrefixedBlockOffset : kDirectBlockOffset;
    return block + kImageBlockHeader + token_bytes;
}

std::uint32_t entry_sectors_needed(EntryKind kind, std::size_t token_bytes) {
    return static_cast<std::uint32_t>((entry_bytes_needed(kind, token_bytes) + kSectorSize - 1) /
                                      kSectorSize);
}

std::size_t code_entry(const std::uint8_t* entry, std::size_t entry_length, EntryKind kind,
                       const std::uint8_t* tokens, std::size_t token_bytes, std::uint32_t sectors,
                       std::uint8_t* out, std::size_t capacity) {
    if (kind == EntryKind::None || sectors == 0 || sectors > 0xFF) return 0;
    const std::size_t block =
        kind == EntryKind::Prefixed ? kPrefixedBlockOffset : kDirectBlockOffset;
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
