#include "archive/archive_write.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace zidura {
namespace {

constexpr int kRowsUp = 15;                // farthest vertical distance of a copy
constexpr int kLeftmost = -8;              // horizontal distances -8 to 7
constexpr int kLanes = 16;                 // horizontal distances of one row
constexpr std::uint16_t kNoPixel = 0x8000; // before and after the picture: equal to no pixel
// The picture with room before it for the farthest row the reach computation loads (one row
// past those that reach into the picture, so at most twice the picture's size and 8 more) and
// after it for the loads of a narrow picture's last rows.
constexpr std::size_t kWorkPixels = 3 * kMaxPixels + 64;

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

// Which of a row's sixteen horizontal distances are legal, as bytes of 0xFF or 0: bytes 0 to 7
// for horizontal -8 to -1, 8 to 15 for 0 to 7. A distance is legal when it points behind the
// pixel being written (of the same row only -8 to -1, and of a narrow picture's rows up not all
// of 0 to 7) and its row is one of the `rows` that reach into the picture.
void legal_lanes(std::int32_t width, int rows, std::uint8_t (*legal)[kLanes]) {
    for (int v = 0; v <= kRowsUp; ++v)
        for (int lane = 0; lane < kLanes; ++lane) {
            const std::int64_t h = kLeftmost + lane;
            legal[v][lane] = v <= rows && h < static_cast<std::int64_t>(v) * width ? 0xFF : 0;
        }
}

// Rows up the reach computation looks at: whole pairs of them for the AVX2 registers; the rows
// past `rows` are masked out, but their loads need the picture's padding to cover them.
int rows_looked_at(int rows) {
    return (rows + 2) / 2 * 2 - 1;
}

// Fills reach[p], for every pixel p, with the longest copy run (up to 127) that some legal
// distance gives from p: the pixels from p on equal, one for one, the pixels at that distance,
// counted up to the end of the picture. Runs may overlap the pixels they write, as the decoder
// copies one pixel at a time.
//
// Computed backward: a distance's run from p is one more than its run from p + 1 when pixel p
// equals its source, else 0. The sixteen horizontal distances of one row up are sixteen
// neighbouring pixels, so one load and one compare test a whole row of distances; the runs are
// counted in bytes, saturating at 255, which is past the 127 any token can use. `picture` has
// kNoPixel before and after it, so that sources before pixel 0 never match. Done naively, the
// 248 distances of every pixel cost a 640 x 480 picture some 75 million compares; so it is
// about 70 vector operations a pixel.
#if defined(__SSE2__)
std::uint8_t horizontal_max(__m128i bytes) {
    bytes = _mm_max_epu8(bytes, _mm_srli_si128(bytes, 8));
    bytes = _mm_max_epu8(bytes, _mm_srli_si128(bytes, 4));
    bytes = _mm_max_epu8(bytes, _mm_srli_si128(bytes, 2));
    bytes = _mm_max_epu8(bytes, _mm_srli_si128(bytes, 1));
    return static_cast<std::uint8_t>(_mm_cvtsi128_si32(bytes));
}

std::uint8_t cap_run(std::uint8_t run) {
    return run < kMaxRun ? run : static_cast<std::uint8_t>(kMaxRun);
}

// One register of sixteen byte counters per row up, `Rows` + 1 rows.
template <int Rows>
void reach_sse2(const std::uint16_t* picture, std::int32_t width, std::uint32_t pixels,
                const std::uint8_t (*legal)[kLanes], std::uint8_t* reach) {
    __m128i runs[Rows + 1];
    __m128i lanes[Rows + 1];
    for (int v = 0; v <= Rows; ++v) {
        runs[v] = _mm_setzero_si128();
        lanes[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(legal[v]));
    }
    const __m128i one = _mm_set1_epi8(1);
    for (std::uint32_t p = pixels; p-- > 0;) {
        const std::uint16_t* above = picture + p - 8;
        const __m128i target = _mm_set1_epi16(static_cast<std::int16_t>(picture[p]));
        __m128i best = _mm_setzero_si128();
        for (int v = 0; v <= Rows; ++v, above -= width) {
            const __m128i left =
                _mm_cmpeq_epi16(target, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above)));
            const __m128i right = _mm_cmpeq_epi16(
                target, _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 8)));
            const __m128i same = _mm_and_si128(_mm_packs_epi16(left, right), lanes[v]);
            runs[v] = _mm_and_si128(_mm_adds_epu8(runs[v], one), same);
            best = _mm_max_epu8(best, runs[v]);
        }
        reach[p] = cap_run(horizontal_max(best));
    }
}

#if defined(__GNUC__)
#define ZIDURA_AVX2 __attribute__((target("avx2")))

// Two rows up a register: each row's sixteen distances in one 256-bit load, two rows' compares
// packed into 32 byte counters.
// `Masked`: whether rows past the first pair have lanes to mask out (a narrow picture's, or a
// row past those that reach into the picture); the same row's right half always has.
template <int Pairs, bool Masked>
ZIDURA_AVX2 void reach_avx2(const std::uint16_t* picture, std::int32_t width, std::uint32_t pixels,
                            const std::uint8_t (*legal)[kLanes], std::uint8_t* reach) {
    __m256i runs[Pairs];
    __m256i lanes[Pairs];
    for (int k = 0; k < Pairs; ++k) {
        // The pack keeps 128-bit halves apart: first row's left lanes, second row's left
        // lanes, then the two rows' right lanes.
        std::uint8_t bytes[32];
        std::memcpy(bytes, legal[2 * k], 8);
        std::memcpy(bytes + 8, legal[2 * k + 1], 8);
        std::memcpy(bytes + 16, legal[2 * k] + 8, 8);
        std::memcpy(bytes + 24, legal[2 * k + 1] + 8, 8);
        runs[k] = _mm256_setzero_si256();
        lanes[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    }
    const __m256i one = _mm256_set1_epi8(1);
    for (std::uint32_t p = pixels; p-- > 0;) {
        const std::uint16_t* above = picture + p - 8;
        const __m256i target = _mm256_set1_epi16(static_cast<std::int16_t>(picture[p]));
        __m256i best = _mm256_setzero_si256();
        for (int k = 0; k < Pairs; ++k) {
            const __m256i first = _mm256_cmpeq_epi16(
                target, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above)));
            above -= width;
            const __m256i second = _mm256_cmpeq_epi16(
                target, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above)));
            above -= width;
            __m256i same = _mm256_packs_epi16(first, second);
            if (Masked || k == 0) same = _mm256_and_si256(same, lanes[k]);
            runs[k] = _mm256_and_si256(_mm256_adds_epu8(runs[k], one), same);
            best = _mm256_max_epu8(best, runs[k]);
        }
        reach[p] = cap_run(horizontal_max(
            _mm_max_epu8(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1))));
    }
}

bool have_avx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

template <int Rows>
void reach_rows(const std::uint16_t* picture, std::int32_t width, std::uint32_t pixels,
                const std::uint8_t (*legal)[kLanes], std::uint8_t* reach) {
#if defined(__GNUC__)
    if (have_avx2()) {
        // Every lane after the same row's is legal when the picture is at least 8 wide and
        // the rows fill whole pairs.
        if (width >= 8 && Rows % 2 == 1)
            return reach_avx2<(Rows + 2) / 2, false>(picture, width, pixels, legal, reach);
        return reach_avx2<(Rows + 2) / 2, true>(picture, width, pixels, legal, reach);
    }
#endif
    reach_sse2<Rows>(picture, width, pixels, legal, reach);
}

void compute_reach(const std::uint16_t* picture, std::int32_t width, std::uint32_t pixels, int rows,
                   std::uint8_t* reach) {
    std::uint8_t legal[kRowsUp + 1][kLanes];
    legal_lanes(width, rows, legal);
    // Nearly every picture has all fifteen rows; the others are narrow strips.
    switch (rows) {
    case 15:
        return reach_rows<15>(picture, width, pixels, legal, reach);
    case 14:
        return reach_rows<14>(picture, width, pixels, legal, reach);
    case 13:
        return reach_rows<13>(picture, width, pixels, legal, reach);
    case 12:
        return reach_rows<12>(picture, width, pixels, legal, reach);
    case 11:
        return reach_rows<11>(picture, width, pixels, legal, reach);
    case 10:
        return reach_rows<10>(picture, width, pixels, legal, reach);
    case 9:
        return reach_rows<9>(picture, width, pixels, legal, reach);
    case 8:
        return reach_rows<8>(picture, width, pixels, legal, reach);
    case 7:
        return reach_rows<7>(picture, width, pixels, legal, reach);
    case 6:
        return reach_rows<6>(picture, width, pixels, legal, reach);
    case 5:
        return reach_rows<5>(picture, width, pixels, legal, reach);
    case 4:
        return reach_rows<4>(picture, width, pixels, legal, reach);
    case 3:
        return reach_rows<3>(picture, width, pixels, legal, reach);
    case 2:
        return reach_rows<2>(picture, width, pixels, legal, reach);
    case 1:
        return reach_rows<1>(picture, width, pixels, legal, reach);
    default:
        return reach_rows<0>(picture, width, pixels, legal, reach);
    }
}
#else
void compute_reach(const std::uint16_t* picture, std::int32_t width, std::uint32_t pixels, int rows,
                   std::uint8_t* reach) {
    std::uint8_t legal[kRowsUp + 1][kLanes];
    legal_lanes(width, rows, legal);
    std::uint32_t runs[kRowsUp + 1][kLanes] = {};
    for (std::uint32_t p = pixels; p-- > 0;) {
        const std::uint16_t* here = picture + p;
        std::uint32_t best = 0;
        for (int v = 0; v <= rows; ++v) {
            for (int lane = 0; lane < kLanes; ++lane) {
                const bool same =
                    legal[v][lane] != 0 && here[kLeftmost + lane - v * width] == *here;
                runs[v][lane] = same ? runs[v][lane] + 1 : 0;
                if (runs[v][lane] > best) best = runs[v][lane];
            }
        }
        reach[p] = static_cast<std::uint8_t>(best < kMaxRun ? best : kMaxRun);
    }
}
#endif

// Whether the `count` pixels from p equal, one for one, the pixels `offset` behind them. Eight
// at a time: the last group may look at up to seven pixels past the run, which the padding
// after the picture covers and which do not count.
bool run_covers(const std::uint16_t* picture, std::uint32_t p, std::int32_t offset,
                std::uint32_t count) {
    const std::uint16_t* run = picture + p;
    const std::uint16_t* source = run + offset;
#if defined(__SSE2__)
    for (std::uint32_t i = 0; i < count; i += 8) {
        const __m128i same =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run + i)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)));
        const std::uint32_t left = count - i < 8 ? count - i : 8;
        const unsigned wanted = (1u << (2 * left)) - 1;
        if ((static_cast<unsigned>(_mm_movemask_epi8(same)) & wanted) != wanted) return false;
    }
    return true;
#else
    for (std::uint32_t i = 0; i < count; ++i)
        if (run[i] != source[i]) return false;
    return true;
#endif
}

// Of the sixteen distances of `row` (the pixels at horizontal -8 to 7 from those of the run),
// those whose pixels equal the run's first and last pixels, as bits 0 to 15.
unsigned lane_candidates(const std::uint16_t* row, std::uint32_t count, std::uint16_t first,
                         std::uint16_t last) {
#if defined(__SSE2__)
    const __m128i head = _mm_set1_epi16(static_cast<std::int16_t>(first));
    const __m128i tail = _mm_set1_epi16(static_cast<std::int16_t>(last));
    const std::uint16_t* end = row + count - 1;
    const __m128i left = _mm_and_si128(
        _mm_cmpeq_epi16(head, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row))),
        _mm_cmpeq_epi16(tail, _mm_loadu_si128(reinterpret_cast<const __m128i*>(end))));
    const __m128i right = _mm_and_si128(
        _mm_cmpeq_epi16(head, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8))),
        _mm_cmpeq_epi16(tail, _mm_loadu_si128(reinterpret_cast<const __m128i*>(end + 8))));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(left, right)));
#else
    unsigned bits = 0;
    for (unsigned lane = 0; lane < kLanes; ++lane)
        if (row[lane] == first && row[lane + count - 1] == last) bits |= 1u << lane;
    return bits;
#endif
}

// The second byte of the first distance, in the order of preference, whose run from p covers
// `count` pixels: the same row nearest first, then one row up, two rows up and so on, each row
// from -8 to 7. Each row's sixteen distances are first narrowed to those whose ends match.
std::uint8_t find_distance(const std::uint16_t* picture, std::int32_t width, int rows,
                           const unsigned* legal_bits, std::uint32_t p, std::uint32_t count) {
    for (int v = 0; v <= rows; ++v) {
        const std::int64_t base =
            static_cast<std::int64_t>(kLeftmost) - static_cast<std::int64_t>(v) * width;
        unsigned bits = legal_bits[v] & lane_candidates(picture + p + base, count, picture[p],
                                                        picture[p + count - 1]);
        while (bits != 0) {
            // The same row from horizontal -1 down to -8 (the highest lane first), the rows up
            // from -8 up to 7 (the lowest first).
            const int lane = v == 0 ? 31 - std::countl_zero(bits) : std::countr_zero(bits);
            bits &= ~(1u << lane);
            if (run_covers(picture, p, static_cast<std::int32_t>(base + lane), count))
                return distance_byte(kLeftmost + lane, v);
        }
    }
    return 0; // not reached: the reach said some distance covers the run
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
    const std::size_t before = static_cast<std::size_t>(rows_looked_at(rows)) * width + 8;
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
    std::uint8_t legal[kRowsUp + 1][kLanes];
    legal_lanes(width, rows, legal);
    unsigned legal_bits[kRowsUp + 1];
    for (int v = 0; v <= kRowsUp; ++v) {
        legal_bits[v] = 0;
        for (int lane = 0; lane < kLanes; ++lane)
            legal_bits[v] |= legal[v][lane] != 0 ? 1u << lane : 0;
    }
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
            put_token(tokens, at, static_cast<std::uint8_t>(count),
                      find_distance(picture, width, rows, legal_bits, from, count));
        }
        to = from;
    }
    std::size_t length = 2 * k;
    if (closing_run) {
        length = put_token(tokens, length, static_cast<std::uint8_t>(kMinWrittenPixels - last_at),
                           find_distance(picture, width, rows, legal_bits, last_at, n - last_at));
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
