// The hunk codecs of a CHD, decoded as MAME's chd.cpp and chdcodec.cpp describe their streams
// (the MAME project's CHD reader, read for the layout; the code here is this program's own).
#include "disc/chd/chd_codec.h"

#include <FLAC/stream_decoder.h>
#include <cstring>
#include <libdeflate.h>
#include <lzma.h>
#include <new>
#include <zstd.h>

#include "disc/cd_sector.h"

namespace zidura {
namespace {

constexpr std::size_t kFrameSize = 2448;   // a CD frame: its sector, then its subcode
constexpr std::size_t kSectorBytes = 2352; // of a frame, the sector
constexpr std::size_t kSubcodeBytes = 96;  // of a frame, the subcode
// The FLAC header chdman leaves out, put back before the frames: "fLaC", then STREAMINFO as the
// last metadata block.
constexpr std::size_t kFlacHeaderSize = 0x2a;

} // namespace

struct ChdCodecs {
    std::size_t hunk_bytes;
    libdeflate_decompressor* inflater;
    ZSTD_DCtx* zstd;
    lzma_stream lzma;
    bool lzma_ready;
    FLAC__StreamDecoder* flac;
    ChdHuffman huffman;
    std::uint8_t* split; // a CD hunk's sectors, then their subcode, before they are interleaved

    // The FLAC stream being decoded: the header, then the stored frames.
    std::uint8_t flac_header[kFlacHeaderSize];
    const std::uint8_t* flac_source;
    std::size_t flac_length;
    std::size_t flac_at; // bytes of header and frames given to the decoder
    std::uint8_t* flac_out;
    std::size_t flac_samples; // stereo samples wanted
    std::size_t flac_done;
    bool flac_big_endian;
    bool flac_failed;
};

namespace {

bool inflate_exact(ChdCodecs& codecs, const std::uint8_t* source, std::size_t length,
                   std::uint8_t* destination, std::size_t wanted) {
    std::size_t got = 0;
    return libdeflate_deflate_decompress(codecs.inflater, source, length, destination, wanted,
                                         &got) == LIBDEFLATE_SUCCESS &&
           got == wanted;
}

bool zstd_exact(ChdCodecs& codecs, const std::uint8_t* source, std::size_t length,
                std::uint8_t* destination, std::size_t wanted) {
    std::size_t got = ZSTD_decompressDCtx(codecs.zstd, destination, wanted, source, length);
    return !ZSTD_isError(got) && got == wanted;
}

// chdman's LZMA streams carry neither properties nor an end mark: its encoder runs at level 9
// with the hunk's size as the size to expect, which gives lc 3, lp 0, pb 2. Any dictionary at
// least as large as the hunk decodes them; decoding stops when the hunk is full.
bool lzma_exact(ChdCodecs& codecs, const std::uint8_t* source, std::size_t length,
                std::uint8_t* destination, std::size_t wanted) {
    lzma_options_lzma options{};
    options.dict_size =
        wanted < LZMA_DICT_SIZE_MIN ? LZMA_DICT_SIZE_MIN : static_cast<std::uint32_t>(wanted);
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_decoder(&codecs.lzma, filters) != LZMA_OK) return false;
    codecs.lzma_ready = true;
    codecs.lzma.next_in = source;
    codecs.lzma.avail_in = length;
    codecs.lzma.next_out = destination;
    codecs.lzma.avail_out = wanted;
    lzma_ret result = LZMA_OK;
    while (codecs.lzma.avail_out > 0 && result == LZMA_OK) {
        std::size_t before_in = codecs.lzma.avail_in;
        std::size_t before_out = codecs.lzma.avail_out;
        result = lzma_code(&codecs.lzma, LZMA_RUN);
        if (codecs.lzma.avail_in == before_in && codecs.lzma.avail_out == before_out) break;
    }
    return codecs.lzma.avail_out == 0 && (result == LZMA_OK || result == LZMA_STREAM_END);
}

// ---- FLAC ---------------------------------------------------------------------------------

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                        std::size_t* bytes, void* context) {
    auto& codecs = *static_cast<ChdCodecs*>(context);
    std::size_t total = kFlacHeaderSize + codecs.flac_length;
    std::size_t n = 0;
    while (n < *bytes && codecs.flac_at < total) {
        std::size_t at = codecs.flac_at;
        buffer[n++] = at < kFlacHeaderSize ? codecs.flac_header[at]
                                           : codecs.flac_source[at - kFlacHeaderSize];
        ++codecs.flac_at;
    }
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                  : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                        void* context) {
    *offset = static_cast<ChdCodecs*>(context)->flac_at;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* context) {
    auto& codecs = *static_cast<ChdCodecs*>(context);
    const unsigned samples = frame->header.blocksize;
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
        samples > codecs.flac_samples - codecs.flac_done) {
        codecs.flac_failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    std::uint8_t* out = codecs.flac_out + codecs.flac_done * 4;
    for (unsigned i = 0; i < samples; ++i)
        for (unsigned channel = 0; channel < 2; ++channel) {
            auto value = static_cast<std::uint16_t>(buffer[channel][i]);
            auto high = static_cast<std::uint8_t>(value >> 8);
            auto low = static_cast<std::uint8_t>(value);
            *out++ = codecs.flac_big_endian ? high : low;
            *out++ = codecs.flac_big_endian ? low : high;
        }
    codecs.flac_done += samples;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context) {
    static_cast<ChdCodecs*>(context)->flac_failed = true;
}

// chdman's block size for `bytes` of samples: a quarter of them, halved down to 2048 at most.
std::uint32_t flac_block_size(std::size_t bytes) {
    std::size_t size = bytes / 4;
    while (size > 2048)
        size /= 2;
    return static_cast<std::uint32_t>(size);
}

// Decodes `wanted` bytes of 16-bit stereo samples from the frames at `source`; `used` is set
// to the bytes of frames they took, where whatever follows them begins.
bool flac_exact(ChdCodecs& codecs, const std::uint8_t* source, std::size_t length,
                std::uint8_t* destination, std::size_t wanted, bool big_endian, std::size_t& used) {
    if (wanted % 4 != 0) return false;
    static constexpr std::uint8_t kHeader[kFlacHeaderSize] = {
        'f',  'L',  'a',  'C',                          // the stream's tag
        0x80, 0x00, 0x00, 0x22,                         // STREAMINFO, the last block, 34 bytes
        0x00, 0x00, 0x00, 0x00,                         // smallest and largest block size
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // frame sizes: unknown
        0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x00, // 44100 Hz, 2 channels, 16 bits
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // no MD5 signature
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(codecs.flac_header, kHeader, sizeof kHeader);
    const std::uint32_t block = flac_block_size(wanted);
    codecs.flac_header[8] = codecs.flac_header[10] = static_cast<std::uint8_t>(block >> 8);
    codecs.flac_header[9] = codecs.flac_header[11] = static_cast<std::uint8_t>(block);
    codecs.flac_source = source;
    codecs.flac_length = length;
    codecs.flac_at = 0;
    codecs.flac_out = destination;
    codecs.flac_samples = wanted / 4;
    codecs.flac_done = 0;
    codecs.flac_big_endian = big_endian;
    codecs.flac_failed = false;
    if (FLAC__stream_decoder_init_stream(codecs.flac, flac_read, nullptr, flac_tell, nullptr,
                                         nullptr, flac_write, nullptr, flac_error,
                                         &codecs) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    bool ok = true;
    while (ok && codecs.flac_done < codecs.flac_samples) {
        ok = FLAC__stream_decoder_process_single(codecs.flac) && !codecs.flac_failed &&
             FLAC__stream_decoder_get_state(codecs.flac) != FLAC__STREAM_DECODER_END_OF_STREAM;
    }
    FLAC__uint64 position = 0;
    if (ok && !FLAC__stream_decoder_get_decode_position(codecs.flac, &position)) ok = false;
    FLAC__stream_decoder_finish(codecs.flac);
    if (!ok || position < kFlacHeaderSize || position - kFlacHeaderSize > length) return false;
    used = static_cast<std::size_t>(position - kFlacHeaderSize);
    return true;
}

// ---- Huffman ------------------------------------------------------------------------------

// Codes in order of their length, the longest first, each length's codes counted up from
// where the longer ones leave off: the code chdman's encoder assigns. False when the lengths
// make no prefix code.
bool huffman_build(ChdHuffman& code) {
    std::uint32_t count[33] = {};
    for (unsigned symbol = 0; symbol < code.symbols; ++symbol) {
        if (code.lengths[symbol] > code.max_bits) return false;
        ++count[code.lengths[symbol]];
    }
    std::uint32_t start = 0;
    std::uint32_t first[33] = {};
    for (unsigned length = 32; length > 0; --length) {
        std::uint32_t next = (start + count[length]) >> 1;
        if (length != 1 && next * 2 != start + count[length]) return false;
        first[length] = start;
        start = next;
    }
    const std::size_t table_size = std::size_t{1} << code.max_bits;
    std::memset(code.table, 0, table_size * sizeof code.table[0]);
    for (unsigned symbol = 0; symbol < code.symbols; ++symbol) {
        const unsigned length = code.lengths[symbol];
        if (length == 0) continue;
        const std::uint32_t bits = first[length]++;
        const unsigned shift = code.max_bits - length;
        const std::size_t from = std::size_t{bits} << shift;
        const std::size_t to = std::size_t{bits + 1} << shift;
        if (to > table_size) return false;
        for (std::size_t i = from; i < to; ++i)
            code.table[i] = static_cast<std::uint16_t>(symbol << 5 | length);
    }
    return true;
}

// The tree of a "huff" hunk: the code lengths are themselves Huffman-coded, by a small code
// of 24 symbols whose lengths come first in three bits each; 0 of it repeats the last length.
bool huffman_read_coded(ChdHuffman& code, ChdBits& bits) {
    ChdHuffman& small = code; // its table is rebuilt for the real code afterwards
    std::uint8_t small_lengths[24] = {};
    small_lengths[0] = static_cast<std::uint8_t>(chd_bits_read(bits, 3));
    const unsigned start = chd_bits_read(bits, 3) + 1;
    unsigned count = 0;
    for (unsigned index = 1; index < 24; ++index) {
        if (index < start || count == 7) {
            small_lengths[index] = 0;
        } else {
            count = chd_bits_read(bits, 3);
            small_lengths[index] = static_cast<std::uint8_t>(count == 7 ? 0 : count);
        }
    }
    small.symbols = 24;
    small.max_bits = 6;
    std::memcpy(small.lengths, small_lengths, sizeof small_lengths);
    if (!huffman_build(small)) return false;

    std::uint8_t lengths[kChdHuffmanSymbols] = {};
    const unsigned rle_bits = 8; // the bits of 256 - 9, as the encoder counts them
    unsigned last = 0;
    unsigned symbol = 0;
    while (symbol < kChdHuffmanSymbols) {
        const unsigned value = chd_huffman_decode(small, bits);
        if (bits.overrun) return false;
        if (value != 0) {
            last = value - 1;
            lengths[symbol++] = static_cast<std::uint8_t>(last);
        } else {
            unsigned repeat = chd_bits_read(bits, 3) + 2;
            if (repeat == 7 + 2) repeat += chd_bits_read(bits, rle_bits);
            for (; repeat != 0 && symbol < kChdHuffmanSymbols; --repeat)
                lengths[symbol++] = static_cast<std::uint8_t>(last);
        }
    }
    code.symbols = kChdHuffmanSymbols;
    code.max_bits = 16;
    std::memcpy(code.lengths, lengths, sizeof lengths);
    return huffman_build(code) && !bits.overrun;
}

bool huffman_exact(ChdCodecs& codecs, const std::uint8_t* source, std::size_t length,
                   std::uint8_t* destination, std::size_t wanted) {
    ChdBits bits{source, length, 0, false};
    if (!huffman_read_coded(codecs.huffman, bits)) return false;
    for (std::size_t i = 0; i < wanted; ++i)
        destination[i] = static_cast<std::uint8_t>(chd_huffman_decode(codecs.huffman, bits));
    return !bits.overrun;
}

// ---- The CD codecs ------------------------------------------------------------------------

enum class Part : std::uint8_t { Deflate, Lzma, Zstd, Flac };

bool decode_part(ChdCodecs& codecs, Part part, const std::uint8_t* source, std::size_t length,
                 std::uint8_t* destination, std::size_t wanted) {
    switch (part) {
    case Part::Deflate:
        return inflate_exact(codecs, source, length, destination, wanted);
    case Part::Lzma:
        return lzma_exact(codecs, source, length, destination, wanted);
    case Part::Zstd:
        return zstd_exact(codecs, source, length, destination, wanted);
    case Part::Flac:
        break;
    }
    return false;
}

// The sectors and subcode decoded apart, interleaved again into frames; a sector whose bit is
// set gets its sync and parity made anew.
void interleave(ChdCodecs& codecs, std::size_t frames, const std::uint8_t* stripped,
                std::uint8_t* destination) {
    const std::uint8_t* sectors = codecs.split;
    const std::uint8_t* subcode = codecs.split + frames * kSectorBytes;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        std::uint8_t* out = destination + frame * kFrameSize;
        std::memcpy(out, sectors + frame * kSectorBytes, kSectorBytes);
        std::memcpy(out + kSectorBytes, subcode + frame * kSubcodeBytes, kSubcodeBytes);
        if (stripped != nullptr && (stripped[frame / 8] & (1u << (frame % 8))) != 0)
            cd_sector_restore_codes(out);
    }
}

bool decode_cd(ChdCodecs& codecs, Part sectors, Part subcode, const std::uint8_t* source,
               std::size_t length, std::uint8_t* destination) {
    const std::size_t frames = codecs.hunk_bytes / kFrameSize;
    const std::size_t sector_bytes = frames * kSectorBytes;
    std::uint8_t* split_subcode = codecs.split + sector_bytes;
    if (sectors == Part::Flac) {
        std::size_t used = 0;
        if (!flac_exact(codecs, source, length, codecs.split, sector_bytes, true, used))
            return false;
        if (!inflate_exact(codecs, source + used, length - used, split_subcode,
                           frames * kSubcodeBytes))
            return false;
        interleave(codecs, frames, nullptr, destination);
        return true;
    }
    const std::size_t length_bytes = codecs.hunk_bytes < 65536 ? 2 : 3;
    const std::size_t flag_bytes = (frames + 7) / 8;
    const std::size_t header = flag_bytes + length_bytes;
    if (length < header) return false;
    std::size_t base = 0;
    for (std::size_t i = 0; i < length_bytes; ++i)
        base = base << 8 | source[flag_bytes + i];
    if (base > length - header) return false;
    if (!decode_part(codecs, sectors, source + header, base, codecs.split, sector_bytes) ||
        !decode_part(codecs, subcode, source + header + base, length - header - base, split_subcode,
                     frames * kSubcodeBytes))
        return false;
    interleave(codecs, frames, source, destination);
    return true;
}

} // namespace

std::uint32_t chd_bits_read(ChdBits& bits, unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t byte = bits.at / 8;
        unsigned bit = 0;
        if (byte < bits.length)
            bit = (bits.data[byte] >> (7 - bits.at % 8)) & 1u;
        else
            bits.overrun = true;
        value = value << 1 | bit;
        ++bits.at;
    }
    return value;
}

unsigned chd_huffman_decode(const ChdHuffman& code, ChdBits& bits) {
    // Peek the table's width of bits, then consume only the code's own length.
    ChdBits peek = bits;
    const std::uint32_t index = chd_bits_read(peek, code.max_bits);
    const std::uint16_t entry = code.table[index];
    chd_bits_read(bits, entry & 0x1Fu);
    return entry >> 5;
}

bool chd_huffman_read_rle(ChdHuffman& code, ChdBits& bits, unsigned symbols, unsigned max_bits) {
    if (symbols > kChdHuffmanSymbols || max_bits > 16) return false;
    code.symbols = symbols;
    code.max_bits = max_bits;
    // A length of 1 is an escape: 1 again means the length 1 itself, anything else a length
    // repeated as often as the next field says, plus three.
    const unsigned width = max_bits >= 16 ? 5 : max_bits >= 8 ? 4 : 3;
    unsigned symbol = 0;
    while (symbol < symbols) {
        unsigned length = chd_bits_read(bits, width);
        if (length != 1) {
            code.lengths[symbol++] = static_cast<std::uint8_t>(length);
            continue;
        }
        length = chd_bits_read(bits, width);
        if (length == 1) {
            code.lengths[symbol++] = 1;
            continue;
        }
        const unsigned repeat = chd_bits_read(bits, width) + 3;
        if (repeat > symbols - symbol) return false;
        for (unsigned i = 0; i < repeat; ++i)
            code.lengths[symbol++] = static_cast<std::uint8_t>(length);
    }
    return !bits.overrun && huffman_build(code);
}

bool chd_codec_known(std::uint32_t tag) {
    return tag == chd_tag("zlib") || tag == chd_tag("lzma") || tag == chd_tag("zstd") ||
           tag == chd_tag("huff") || tag == chd_tag("flac") || tag == chd_tag("cdzl") ||
           tag == chd_tag("cdlz") || tag == chd_tag("cdzs") || tag == chd_tag("cdfl");
}

ChdCodecs* chd_codecs_create(std::size_t hunk_bytes) {
    auto* codecs = new (std::nothrow) ChdCodecs{};
    if (codecs == nullptr) return nullptr;
    codecs->hunk_bytes = hunk_bytes;
    codecs->lzma = LZMA_STREAM_INIT;
    codecs->inflater = libdeflate_alloc_decompressor();
    codecs->zstd = ZSTD_createDCtx();
    codecs->flac = FLAC__stream_decoder_new();
    codecs->split = new (std::nothrow) std::uint8_t[hunk_bytes];
    if (codecs->inflater == nullptr || codecs->zstd == nullptr || codecs->flac == nullptr ||
        codecs->split == nullptr) {
        chd_codecs_destroy(codecs);
        return nullptr;
    }
    return codecs;
}

void chd_codecs_destroy(ChdCodecs* codecs) {
    if (codecs == nullptr) return;
    if (codecs->inflater != nullptr) libdeflate_free_decompressor(codecs->inflater);
    if (codecs->zstd != nullptr) ZSTD_freeDCtx(codecs->zstd);
    if (codecs->flac != nullptr) FLAC__stream_decoder_delete(codecs->flac);
    if (codecs->lzma_ready) lzma_end(&codecs->lzma);
    delete[] codecs->split;
    delete codecs;
}

bool chd_decode(ChdCodecs& codecs, std::uint32_t tag, const std::uint8_t* source,
                std::size_t length, std::uint8_t* destination) {
    const std::size_t wanted = codecs.hunk_bytes;
    const bool cd = tag == chd_tag("cdzl") || tag == chd_tag("cdlz") || tag == chd_tag("cdzs") ||
                    tag == chd_tag("cdfl");
    if (cd && (wanted % kFrameSize != 0 || wanted == 0)) return false;
    if (tag == chd_tag("zlib")) return inflate_exact(codecs, source, length, destination, wanted);
    if (tag == chd_tag("lzma")) return lzma_exact(codecs, source, length, destination, wanted);
    if (tag == chd_tag("zstd")) return zstd_exact(codecs, source, length, destination, wanted);
    if (tag == chd_tag("huff")) return huffman_exact(codecs, source, length, destination, wanted);
    if (tag == chd_tag("flac")) {
        if (length < 1 || (source[0] != 'L' && source[0] != 'B')) return false;
        std::size_t used = 0;
        return flac_exact(codecs, source + 1, length - 1, destination, wanted, source[0] == 'B',
                          used);
    }
    if (tag == chd_tag("cdzl"))
        return decode_cd(codecs, Part::Deflate, Part::Deflate, source, length, destination);
    if (tag == chd_tag("cdlz"))
        return decode_cd(codecs, Part::Lzma, Part::Deflate, source, length, destination);
    if (tag == chd_tag("cdzs"))
        return decode_cd(codecs, Part::Zstd, Part::Zstd, source, length, destination);
    if (tag == chd_tag("cdfl"))
        return decode_cd(codecs, Part::Flac, Part::Deflate, source, length, destination);
    return false;
}

} // namespace zidura
