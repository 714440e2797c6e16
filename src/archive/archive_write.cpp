#include "archive/archive_write.h"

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

// A legal distance: the first copied pixel's offset from the pixel being written (negative) and
// the token's second byte.
struct Distance {
    std::int32_t offset;
    std::uint8_t b1;
};
constexpr int kMaxDistances = 8 + kRowsUp * kLanes;

// What one encoding needs beside the caller's buffers, kept for the thread's later calls.
struct Scratch {
    std::uint16_t* work; // kWorkPixels: kNoPixel, the picture, kNoPixel
    std::uint8_t* reach; // per pixel: the longest copy run from it, 0 to 127
    std::uint32_t* ends; // per token count k: the farthest position k tokens reach
    bool failed;

    ~Scratch() {
        std::free(work);
        std::free(reach);
        std::free(ends);
    }
};

Scratch* scratch_get() {
    thread_local Scratch scratch{nullptr, nullptr, nullptr, false};
    if (scratch.work == nullptr && !scratch.failed) {
        scratch.work = static_cast<std::uint16_t*>(std::malloc(kWorkPixels * 2));
        scratch.reach = static_cast<std::uint8_t*>(std::malloc(kMaxPixels));
        scratch.ends = static_cast<std::uint32_t*>(std::malloc((kMaxPixels + 2) * 4));
        if (scratch.work == nullptr || scratch.reach == nullptr || scratch.ends == nullptr) {
            std::free(scratch.work);
            std::free(scratch.reach);
            std::free(scratch.ends);
            scratch.work = nullptr;
            scratch.reach = nullptr;
            scratch.ends = nullptr;
            scratch.failed = true;
        }
    }
    return scratch.work != nullptr ? &scratch : nullptr;
}

std::uint8_t distance_byte(int horizontal, int rows_up) {
    const int vertical = rows_up == 0 ? 0 : 16 - rows_up;
    return static_cast<std::uint8_t>((horizontal & 0x0F) << 4 | vertical);
}

// The legal distances in the order of preference, each offset once: the same row nearest
// first, then one row up, two rows up and so on, each row from -8 to 7. A distance must point
// behind the pixel being written; that it stays at or after pixel 0 is checked per pixel.
int list_distances(std::int32_t width, int rows, Distance* out) {
    int count = 0;
    for (int h = -1; h >= kLeftmost; --h)
        out[count++] = {h, distance_byte(h, 0)};
    for (int v = 1; v <= rows; ++v) {
        for (int h = kLeftmost; h < kLeftmost + kLanes; ++h) {
            const std::int32_t offset = h - v * width;
            if (offset >= 0) continue;
            bool seen = false;
            for (int i = 0; i < count && !seen; ++i)
                seen = out[i].offset == offset;
            if (!seen) out[count++] = {offset, distance_byte(h, v)};
        }
    }
    return count;
}

// Fills reach[p], for every pixel p, with the longest copy run (up to 127) that some legal
// distance gives from p: the pixels from p on equal, one for one, the pixels at that distance,
// counted up to the end of the picture. Runs may overlap the pixels they write, as the decoder
// copies one pixel at a time.
//
// Computed backward: a distance's run from p is one more than its run from p + 1 when pixel p
// equals its source, else 0. The sixteen horizontal distances of one row up are sixteen
// neighbouring pixels, so one row's runs advance together in two registers; `picture` has
// kNoPixel before and after it, so that sources before pixel 0 never match.
void compute_reach(const std::uint16_t* picture, std::int32_t width, std::uint32_t pixels, int rows,
                   std::uint8_t* reach) {
#if defined(__SSE2__)
    // Lanes 0 to 7 of a row's `low` register hold horizontal -8 to -1, lanes 0 to 7 of `high`
    // horizontal 0 to 7. Of the same row only `low` counts; of a row up a lane of `high` counts
    // only when it still points behind the pixel being written (narrow pictures).
    __m128i low[kRowsUp + 1];
    __m128i high[kRowsUp + 1];
    __m128i high_legal[kRowsUp + 1];
    for (int v = 0; v <= kRowsUp; ++v) {
        low[v] = _mm_setzero_si128();
        high[v] = _mm_setzero_si128();
        std::int16_t legal[8];
        for (int h = 0; h < 8; ++h)
            legal[h] = v >= 1 && h < v * width ? -1 : 0;
        high_legal[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(legal));
    }
    const __m128i one = _mm_set1_epi16(1);
    const bool narrow = rows >= 1 && width < 8;
    for (std::uint32_t p = pixels; p-- > 0;) {
        const std::uint16_t* here = picture + p;
        const __m128i target = _mm_set1_epi16(static_cast<std::int16_t>(*here));
        // Signed saturation keeps every count positive, so the signed maximum is right.
        __m128i eq =
            _mm_cmpeq_epi16(target, _mm_loadu_si128(reinterpret_cast<const __m128i*>(here - 8)));
        low[0] = _mm_and_si128(_mm_adds_epi16(low[0], one), eq);
        __m128i best = low[0];
        const std::uint16_t* above = here - 8;
        for (int v = 1; v <= rows; ++v) {
            above -= width;
            eq = _mm_cmpeq_epi16(target, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above)));
            low[v] = _mm_and_si128(_mm_adds_epi16(low[v], one), eq);
            eq = _mm_cmpeq_epi16(target,
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 8)));
            if (narrow) eq = _mm_and_si128(eq, high_legal[v]);
            high[v] = _mm_and_si128(_mm_adds_epi16(high[v], one), eq);
            best = _mm_max_epi16(best, _mm_max_epi16(low[v], high[v]));
        }
        best = _mm_max_epi16(best, _mm_srli_si128(best, 8));
        best = _mm_max_epi16(best, _mm_srli_si128(best, 4));
        best = _mm_max_epi16(best, _mm_srli_si128(best, 2));
        const int run = _mm_cvtsi128_si32(best) & 0xFFFF;
        reach[p] = static_cast<std::uint8_t>(run < static_cast<int>(kMaxRun) ? run : kMaxRun);
    }
#else
    std::uint32_t runs[kRowsUp + 1][kLanes] = {};
    for (std::uint32_t p = pixels; p-- > 0;) {
        const std::uint16_t* here = picture + p;
        std::uint32_t best = 0;
        for (int v = 0; v <= rows; ++v) {
            for (int lane = 0; lane < kLanes; ++lane) {
                const int h = kLeftmost + lane;
                const bool legal = h - v * width < 0;
                const bool same = legal && here[h - v * width] == *here;
                runs[v][lane] = same ? runs[v][lane] + 1 : 0;
                if (runs[v][lane] > best) best = runs[v][lane];
            }
        }
        reach[p] = static_cast<std::uint8_t>(best < kMaxRun ? best : kMaxRun);
    }
#endif
}

// Pixels from p on that equal the pixels `offset` behind them, up to `limit`.
std::uint32_t run_length(const std::uint16_t* picture, std::uint32_t p, std::int32_t offset,
                         std::uint32_t limit) {
    std::uint32_t n = 0;
    while (n < limit && picture[p + n] == picture[static_cast<std::int64_t>(p + n) + offset])
        ++n;
    return n;
}

// The first distance in the order of preference whose run from p covers `count` pixels.
const Distance* find_distance(const std::uint16_t* picture, std::uint32_t p, std::uint32_t count,
                              const Distance* distances, int distance_count) {
    for (int i = 0; i < distance_count; ++i) {
        if (static_cast<std::int64_t>(p) + distances[i].offset < 0) continue;
        if (run_length(picture, p, distances[i].offset, count) == count) return &distances[i];
    }
    return nullptr;
}

std::size_t put_token(std::uint8_t* tokens, std::size_t at, std::uint8_t b0, std::uint8_t b1) {
    tokens[at] = b0;
    tokens[at + 1] = b1;
    return at + 2;
}

} // namespace

std::size_t encode_tokens(const std::uint16_t* pixels, std::int32_t width, std::int32_t height,
                          std::uint8_t* tokens, std::size_t capacity) {
    if (width <= 0 || height <= 0) return 0;
    const std::int64_t total = static_cast<std::int64_t>(width) * height;
    if (total > static_cast<std::int64_t>(kMaxPixels) || total < kMinCodedPixels) return 0;
    const std::uint32_t n = static_cast<std::uint32_t>(total);
    Scratch* scratch = scratch_get();
    if (scratch == nullptr) return 0;

    // Rows up that can point inside the picture from some pixel of it.
    int rows = 0;
    while (rows < kRowsUp && static_cast<std::int64_t>(rows + 1) * width - 7 <= total - 1)
        ++rows;
    const std::size_t before = static_cast<std::size_t>(rows) * width + 8;
    std::uint16_t* work = scratch->work;
    for (std::size_t i = 0; i < before; ++i)
        work[i] = kNoPixel;
    std::uint16_t* picture = work + before;
    for (std::uint32_t i = 0; i < n; ++i)
        picture[i] = pixels[i] & 0x7FFF;
    for (std::size_t i = 0; i < 16; ++i)
        picture[n + i] = kNoPixel;

    std::uint8_t* reach = scratch->reach;
    compute_reach(picture, width, n, rows, reach);

    // ends[k]: the farthest position that k tokens reach; every position up to it is reached by
    // k tokens or fewer, as a token may always copy fewer pixels than its longest run, and a
    // literal covers any single pixel.
    std::uint32_t* ends = scratch->ends;
    std::uint32_t goal = n;
    std::uint32_t last_at = 0; // where the last token starts, when it must be a long copy run
    bool closing_run = n < kMinWrittenPixels;
    if (closing_run) {
        // The last token must be a copy run covering the rest of the picture and carrying the
        // position to 512; the earliest start of one takes the fewest tokens before it.
        std::uint32_t p = kMinWrittenPixels - kMaxRun;
        while (p < n && reach[p] < n - p)
            ++p;
        if (p == n) return 0;
        last_at = p;
        goal = p;
    }
    std::uint32_t k = 0;
    ends[0] = 0;
    std::uint32_t scanned = 0; // positions below this have given their reach
    while (ends[k] < goal) {
        std::uint32_t farthest = ends[k];
        for (std::uint32_t p = scanned; p <= ends[k] && p < n; ++p) {
            const std::uint32_t r = reach[p] > 0 ? reach[p] : 1;
            if (p + r > farthest) farthest = p + r;
        }
        scanned = ends[k] + 1;
        ends[++k] = farthest;
    }
    const std::size_t token_count = k + (closing_run ? 1 : 0);
    if (2 * token_count > capacity) return 0;

    // Backward from the goal: the token ending at `to` starts at the first position of the
    // layer before it that reaches `to`, so each layer is looked at once.
    Distance distances[kMaxDistances];
    const int distance_count = list_distances(width, rows, distances);
    std::size_t at = 2 * k;
    std::uint32_t to = goal;
    for (std::uint32_t layer = k; layer > 0; --layer) {
        std::uint32_t from = layer >= 2 ? ends[layer - 2] + 1 : 0;
        while (from + (reach[from] > 0 ? reach[from] : 1) < to)
            ++from;
        const std::uint32_t count = (to < n ? to : n) - from;
        at -= 2;
        if (count == 1) {
            const std::uint16_t pixel = picture[from];
            put_token(tokens, at, static_cast<std::uint8_t>(0x80 | pixel >> 8),
                      static_cast<std::uint8_t>(pixel));
        } else {
            const Distance* d = find_distance(picture, from, count, distances, distance_count);
            put_token(tokens, at, static_cast<std::uint8_t>(count), d->b1);
        }
        to = from;
    }
    std::size_t length = 2 * k;
    if (closing_run) {
        const Distance* d = find_distance(picture, last_at, n - last_at, distances, distance_count);
        length = put_token(tokens, length, static_cast<std::uint8_t>(kMinWrittenPixels - last_at),
                           d->b1);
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
