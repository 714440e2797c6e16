// The zlib stream around the kernels: the Huffman code made from the picture's own symbol
// counts, the block header that describes it, and the stored form for a picture the code would
// not make smaller.
#include "pictures/png_deflate.h"

#include <algorithm>
#include <libdeflate.h>

namespace zidura {
namespace {

constexpr int kLiteralSymbols = 286; // 0-255 literal bytes, 256 the end, 257-285 lengths
constexpr int kEndOfBlock = 256;
constexpr int kDistanceSymbols = 30;
constexpr int kMaxCodeBits = 15;
constexpr int kLengthCodeSymbols = 19;
constexpr int kMaxLengthCodeBits = 7;
constexpr std::size_t kStoredBlock = 65535;

// The length code of a repeat length (3 to 258): its symbol, how many extra bits follow and
// the smallest length it stands for.
struct LengthCode {
    int symbol;
    int extra_bits;
    int base;
};

LengthCode length_code(int length) {
    static constexpr int kBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    int code = 28;
    while (kBase[code] > length)
        --code;
    return {257 + code, kExtra[code], kBase[code]};
}

// The same for a distance (1 to 32768), its symbol counted from 0.
LengthCode distance_code(std::size_t distance) {
    static constexpr int kBase[30] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    int code = 29;
    while (static_cast<std::size_t>(kBase[code]) > distance)
        --code;
    return {code, code < 4 ? 0 : code / 2 - 1, kBase[code]};
}

// Code lengths for the `n` symbols of `counts`, none longer than `limit` and together a complete
// code, as zlib's decoder demands. Unused symbols get none, unless fewer than two are used:
// then two symbols get one bit each.
void huffman_lengths(const std::uint32_t* counts, int n, int limit, std::uint8_t* lengths) {
    int order[kLiteralSymbols];
    int used = 0;
    for (int s = 0; s < n; ++s) {
        lengths[s] = 0;
        if (counts[s] != 0) order[used++] = s;
    }
    if (used < 2) {
        lengths[used == 1 && order[0] == 0 ? 1 : 0] = 1;
        lengths[used == 1 ? order[0] : 1] = 1;
        return;
    }
    // Least frequent first, ties by symbol, so that every build makes the same code.
    std::sort(order, order + used, [counts](int a, int b) {
        return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
    });
    // The two-queue construction: leaves in order, then the inner nodes in the order they are
    // made, which is also the order of their weights.
    std::uint64_t weight[2 * kLiteralSymbols];
    int parent[2 * kLiteralSymbols];
    for (int i = 0; i < used; ++i)
        weight[i] = counts[order[i]];
    int leaf = 0, inner = used;
    for (int made = used; made < 2 * used - 1; ++made) {
        int pick[2];
        for (int& p : pick)
            p = leaf < used && (inner >= made || weight[leaf] <= weight[inner]) ? leaf++ : inner++;
        weight[made] = weight[pick[0]] + weight[pick[1]];
        parent[pick[0]] = parent[pick[1]] = made;
    }
    int depth[2 * kLiteralSymbols];
    depth[2 * used - 2] = 0;
    for (int node = 2 * used - 3; node >= 0; --node)
        depth[node] = depth[parent[node]] + 1;

    // Codes too long are cut to the limit, and the code made whole again: codes of the least
    // frequent symbols lengthened while it is over-full, the most frequent shortened while
    // under-full. Only pictures of very uneven counts get there.
    const std::uint32_t full = 1u << limit;
    std::uint32_t kraft = 0;
    for (int i = 0; i < used; ++i) {
        const int bits = std::min(depth[i], limit);
        lengths[order[i]] = static_cast<std::uint8_t>(bits);
        kraft += full >> bits;
    }
    while (kraft > full) {
        int best = -1;
        for (int i = 0; i < used; ++i)
            if (lengths[order[i]] < limit && (best < 0 || lengths[order[i]] > lengths[order[best]]))
                best = i;
        kraft -= full >> (lengths[order[best]] + 1);
        ++lengths[order[best]];
    }
    while (kraft < full) {
        int best = -1;
        for (int i = used - 1; i >= 0; --i)
            if (lengths[order[i]] > 1 &&
                (full >> (lengths[order[i]] - 1)) - (full >> lengths[order[i]]) <= full - kraft &&
                (best < 0 || lengths[order[i]] > lengths[order[best]]))
                best = i;
        kraft += full >> lengths[order[best]];
        --lengths[order[best]];
    }
}

// The canonical codes of `lengths`, each reversed to be written first bit lowest.
void canonical_codes(const std::uint8_t* lengths, int n, std::uint32_t* codes) {
    int per_length[kMaxCodeBits + 1] = {};
    for (int s = 0; s < n; ++s)
        ++per_length[lengths[s]];
    per_length[0] = 0;
    std::uint32_t next[kMaxCodeBits + 1] = {};
    std::uint32_t code = 0;
    for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
        code = (code + static_cast<std::uint32_t>(per_length[bits - 1])) << 1;
        next[bits] = code;
    }
    for (int s = 0; s < n; ++s) {
        const int bits = lengths[s];
        std::uint32_t value = bits == 0 ? 0 : next[bits]++;
        std::uint32_t reversed = 0;
        for (int i = 0; i < bits; ++i, value >>= 1)
            reversed = reversed << 1 | (value & 1);
        codes[s] = reversed;
    }
}

std::uint32_t entry(std::uint32_t bits, unsigned count) {
    return bits << 8 | count;
}

// The header's bit writer, the kernels' own way (png_kernels_template.h): whole 64-bit stores,
// never more than 7 bits behind.
void put_bits(PngBits& out, std::uint32_t value, unsigned count) {
    out.bits |= static_cast<std::uint64_t>(value) << out.count;
    out.count += count;
    for (int i = 0; i < 8; ++i)
        out.at[i] = static_cast<std::uint8_t>(out.bits >> 8 * i);
    out.at += out.count >> 3;
    out.bits >>= out.count & ~7u;
    out.count &= 7;
}

void put_be32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16 & 0xFF);
    at[2] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
    at[3] = static_cast<std::uint8_t>(value & 0xFF);
}

// The code lengths as the header carries them: runs of a length (16), of zeros (17, 18), and
// single lengths. Each item is its symbol, extra-bit value and extra-bit count.
struct LengthItem {
    std::uint8_t symbol, extra, extra_bits;
};

int run_length_items(const std::uint8_t* lengths, int n, LengthItem* items) {
    int count = 0;
    for (int i = 0; i < n;) {
        const std::uint8_t value = lengths[i];
        int run = 1;
        while (i + run < n && lengths[i + run] == value)
            ++run;
        i += run;
        if (value == 0) {
            while (run >= 11) {
                const int r = std::min(run, 138);
                items[count++] = {18, static_cast<std::uint8_t>(r - 11), 7};
                run -= r;
            }
            if (run >= 3) {
                items[count++] = {17, static_cast<std::uint8_t>(run - 3), 3};
                run = 0;
            }
        } else {
            items[count++] = {value, 0, 0};
            --run;
            while (run >= 3) {
                const int r = std::min(run, 6);
                items[count++] = {16, static_cast<std::uint8_t>(r - 3), 2};
                run -= r;
            }
        }
        for (; run > 0; --run)
            items[count++] = {value, 0, 0};
    }
    return count;
}

std::size_t stored_blocks(std::size_t length) {
    return length == 0 ? 1 : (length + kStoredBlock - 1) / kStoredBlock;
}

constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01}; // deflate, 32 KiB window, fastest

std::size_t put_stored(const std::uint8_t* data, std::size_t length, std::uint8_t* stream) {
    std::uint8_t* at = stream;
    *at++ = kZlibHeader[0];
    *at++ = kZlibHeader[1];
    const std::size_t blocks = stored_blocks(length);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t size = std::min(kStoredBlock, length - b * kStoredBlock);
        *at++ = b + 1 == blocks ? 1 : 0; // final flag, type "stored"
        at[0] = static_cast<std::uint8_t>(size & 0xFF);
        at[1] = static_cast<std::uint8_t>(size >> 8);
        at[2] = static_cast<std::uint8_t>(~size & 0xFF);
        at[3] = static_cast<std::uint8_t>(~size >> 8 & 0xFF);
        at += 4;
        std::copy(data + b * kStoredBlock, data + b * kStoredBlock + size, at);
        at += size;
    }
    put_be32(at, libdeflate_adler32(1, data, length));
    return static_cast<std::size_t>(at + 4 - stream);
}

} // namespace

bool png_path_available(PngPath path) {
    if (path != PngPath::Avx2) return true;
#if defined(__x86_64__) || defined(_M_X64)
    static const bool avx2 = kPngAvx2Built && __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

PngPath png_best_path() {
    return png_path_available(PngPath::Avx2) ? PngPath::Avx2 : PngPath::Sse2;
}

const PngKernels& png_kernels(PngPath path) {
    switch (path) {
    case PngPath::Plain:
        return png_plain_kernels();
    case PngPath::Sse2:
        return png_sse2_kernels();
    case PngPath::Avx2:
        break;
    }
    return png_avx2_kernels();
}

PngRepeats png_repeats(std::size_t pixel_bytes, std::size_t row_bytes) {
    constexpr std::size_t kWindow = 32768;
    const std::size_t one_row = row_bytes <= kWindow ? row_bytes : pixel_bytes;
    const std::size_t four_rows = 4 * row_bytes <= kWindow ? 4 * row_bytes : pixel_bytes;
    return {{pixel_bytes, 4 * pixel_bytes, one_row, four_rows}};
}

std::size_t png_deflate_bound(std::size_t length) {
    return sizeof kZlibHeader + length + 5 * stored_blocks(length) + 4 + 8;
}

std::size_t png_deflate(const PngKernels& kernels, const std::uint8_t* data, std::size_t length,
                        const PngRepeats& repeats, std::uint32_t* scratch, std::uint8_t* stream) {
    PngCounts counts{};
    const std::size_t found = kernels.count(data, length, repeats, counts, scratch);

    // The two codes: literals, the end and the lengths, then the distances.
    std::uint32_t symbols[kLiteralSymbols] = {};
    for (int b = 0; b < 256; ++b)
        symbols[b] = counts.literal[b];
    symbols[kEndOfBlock] = 1;
    for (int n = 3; n <= 258; ++n)
        symbols[length_code(n).symbol] += counts.length[n];
    std::uint32_t distance_symbols[kDistanceSymbols] = {};
    for (int s = 0; s < kPngRepeatSlots; ++s)
        distance_symbols[distance_code(repeats.distance[s]).symbol] += counts.distance[s];
    std::uint8_t lengths[kLiteralSymbols + kDistanceSymbols];
    huffman_lengths(symbols, kLiteralSymbols, kMaxCodeBits, lengths);
    int literal_count = kLiteralSymbols;
    while (lengths[literal_count - 1] == 0)
        --literal_count;
    std::uint8_t* distance_lengths = lengths + literal_count;
    huffman_lengths(distance_symbols, kDistanceSymbols, kMaxCodeBits, distance_lengths);
    int distance_count = kDistanceSymbols;
    while (distance_lengths[distance_count - 1] == 0)
        --distance_count;

    LengthItem items[kLiteralSymbols + kDistanceSymbols];
    const int item_count = run_length_items(lengths, literal_count + distance_count, items);
    std::uint32_t item_counts[kLengthCodeSymbols] = {};
    for (int i = 0; i < item_count; ++i)
        ++item_counts[items[i].symbol];
    std::uint8_t item_lengths[kLengthCodeSymbols];
    huffman_lengths(item_counts, kLengthCodeSymbols, kMaxLengthCodeBits, item_lengths);
    std::uint32_t item_codes[kLengthCodeSymbols];
    canonical_codes(item_lengths, kLengthCodeSymbols, item_codes);
    static constexpr std::uint8_t kItemOrder[kLengthCodeSymbols] = {
        16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int order_count = kLengthCodeSymbols;
    while (order_count > 4 && item_lengths[kItemOrder[order_count - 1]] == 0)
        --order_count;

    // The size of the whole block, to the bit, before anything is written.
    std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(order_count);
    for (int i = 0; i < item_count; ++i)
        bits += item_lengths[items[i].symbol] + items[i].extra_bits;
    PngCodes codes;
    std::uint32_t literal_codes[kLiteralSymbols];
    canonical_codes(lengths, literal_count, literal_codes);
    for (int b = 0; b < 256; ++b) {
        codes.literal[b] = entry(literal_codes[b], lengths[b]);
        bits += static_cast<std::uint64_t>(counts.literal[b]) * lengths[b];
    }
    codes.end = entry(literal_codes[kEndOfBlock], lengths[kEndOfBlock]);
    bits += lengths[kEndOfBlock];
    codes.length[0] = codes.length[1] = codes.length[2] = 0;
    for (int n = 3; n <= 258; ++n) {
        const LengthCode lc = length_code(n);
        const unsigned code_bits = lengths[lc.symbol];
        const std::uint32_t value =
            literal_codes[lc.symbol] | static_cast<std::uint32_t>(n - lc.base) << code_bits;
        const unsigned count = code_bits + static_cast<unsigned>(lc.extra_bits);
        codes.length[n] = entry(value, count);
        bits += static_cast<std::uint64_t>(counts.length[n]) * count;
    }
    std::uint32_t distance_codes[kDistanceSymbols];
    canonical_codes(distance_lengths, distance_count, distance_codes);
    for (int s = 0; s < kPngRepeatSlots; ++s) {
        const LengthCode dc = distance_code(repeats.distance[s]);
        codes.distance[s] = entry(distance_codes[dc.symbol], distance_lengths[dc.symbol]);
        codes.distance_extra[s] = entry(static_cast<std::uint32_t>(repeats.distance[s]) -
                                            static_cast<std::uint32_t>(dc.base),
                                        static_cast<unsigned>(dc.extra_bits));
        bits += static_cast<std::uint64_t>(counts.distance[s]) *
                (distance_lengths[dc.symbol] + static_cast<unsigned>(dc.extra_bits));
    }
    const std::size_t block_bytes = static_cast<std::size_t>((bits + 7) / 8);
    if (block_bytes > length + 5 * stored_blocks(length)) return put_stored(data, length, stream);

    stream[0] = kZlibHeader[0];
    stream[1] = kZlibHeader[1];
    PngBits out{0, 0, stream + 2};
    put_bits(out, 1 | 2 << 1, 3); // the final block, Huffman codes of its own
    put_bits(out, static_cast<std::uint32_t>(literal_count - 257), 5);
    put_bits(out, static_cast<std::uint32_t>(distance_count - 1), 5);
    put_bits(out, static_cast<std::uint32_t>(order_count - 4), 4);
    for (int i = 0; i < order_count; ++i)
        put_bits(out, item_lengths[kItemOrder[i]], 3);
    for (int i = 0; i < item_count; ++i) {
        put_bits(out, item_codes[items[i].symbol], item_lengths[items[i].symbol]);
        if (items[i].extra_bits != 0) put_bits(out, items[i].extra, items[i].extra_bits);
    }
    kernels.code(data, length, repeats, scratch, found, codes, out);
    put_bits(out, codes.end >> 8, codes.end & 0xFF);
    std::uint8_t* end = out.at + (out.count > 0 ? 1 : 0);
    // The counts and the coding walk the same symbols; a difference would be a fault here.
    if (static_cast<std::size_t>(end - (stream + 2)) != block_bytes) return 0;
    put_be32(end, libdeflate_adler32(1, data, length));
    return static_cast<std::size_t>(end + 4 - stream);
}

} // namespace zidura
