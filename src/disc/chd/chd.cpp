// The CHD container, read as MAME's chd.h and chd.cpp lay it out (the MAME project's CHD
// reader, read for the layout; the code here is this program's own), and the threads that
// decode its hunks ahead of the reads.
#include "disc/chd/chd.h"

#include <condition_variable>
#include <cstring>
#include <libdeflate.h>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "disc/chd/chd_codec.h"
#include "platform/file_source.h"
#include "platform/processors.h"

namespace zidura {
namespace {

// How a hunk is stored, as the map says.
enum ChdHunkKind : std::uint8_t {
    kCodec0 = 0, // compressed by the header's first codec; 1 to 3 the others
    kStored = 4, // as it is, hunk_bytes bytes
    kSelf = 5,   // the same as an earlier hunk, `offset`
    kParent = 6, // the same as a hunk of the parent file
    kMini = 7,   // the eight bytes of `offset`, big-endian, repeated
    kZeros = 8,  // nothing stored: zeros (v5 uncompressed map)
};

constexpr std::size_t kV3HeaderSize = 120;
constexpr std::size_t kV4HeaderSize = 108;
constexpr std::size_t kV5HeaderSize = 124;
constexpr std::size_t kMetaHeaderSize = 16;
constexpr int kMaxMetadata = 1024;         // entries followed before the chain counts as broken
constexpr std::size_t kMaxTrackText = 512; // bytes of a track's metadata read
constexpr int kMaxSelfSteps = 16;          // copies of copies followed
constexpr std::uint64_t kMaxCompressedMap = 1 << 27;
constexpr unsigned kMaxSlots = 4096; // of the ring, however small the hunks

std::uint64_t be(const std::uint8_t* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | at[i];
    return value;
}

void put_be(std::uint8_t* at, std::uint64_t value, int bytes) {
    for (int i = bytes; i-- > 0;) {
        at[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

bool read_exact(int fd, std::uint64_t offset, std::uint8_t* destination, std::size_t length) {
    SourceFault fault = SourceFault::None;
    return file_source_read(fd, offset, destination, length, fault) == length;
}

// CRC-16/CCITT-FALSE (polynomial 0x1021, from 0xFFFF, most significant bit first), which
// chdman puts beside each v5 hunk and over the v5 map.
std::uint16_t crc16(std::uint16_t crc, const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (bytes[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The same over a whole hunk, sixteen bytes a step: table k gives a byte's share of the CRC
// when k more bytes follow it, so that the lookups of a step do not wait on each other. A byte
// at a time, the CRC of every hunk took a quarter of the decoding time; eight bytes a step, 8 %.
constexpr int kCrc16Step = 16;
struct Crc16Tables {
    std::uint16_t at[kCrc16Step][256];
};
constexpr Crc16Tables make_crc16_tables() {
    Crc16Tables tables{};
    for (unsigned i = 0; i < 256; ++i) {
        auto crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        tables.at[0][i] = crc;
    }
    for (int k = 1; k < kCrc16Step; ++k)
        for (unsigned i = 0; i < 256; ++i) {
            const std::uint16_t before = tables.at[k - 1][i];
            tables.at[k][i] = static_cast<std::uint16_t>(before << 8 ^ tables.at[0][before >> 8]);
        }
    return tables;
}
constexpr Crc16Tables kCrc16 = make_crc16_tables();

std::uint16_t crc16_fast(const std::uint8_t* bytes, std::size_t length) {
    const auto& t = kCrc16.at;
    std::uint16_t crc = 0xFFFF;
    std::size_t i = 0;
    for (; i + kCrc16Step <= length; i += kCrc16Step) {
        // The CRC so far meets the step's first two bytes; the others come in by their place.
        std::uint16_t step =
            static_cast<std::uint16_t>(t[kCrc16Step - 1][(crc >> 8 ^ bytes[i]) & 0xFF] ^
                                       t[kCrc16Step - 2][(crc ^ bytes[i + 1]) & 0xFF]);
        for (int k = 2; k < kCrc16Step; ++k)
            step = static_cast<std::uint16_t>(step ^ t[kCrc16Step - 1 - k][bytes[i + k]]);
        crc = step;
    }
    for (; i < length; ++i)
        crc = static_cast<std::uint16_t>(crc << 8 ^ t[0][(crc >> 8 ^ bytes[i]) & 0xFF]);
    return crc;
}

// ---- Header -------------------------------------------------------------------------------

// The header's fields, checked without touching the file: Bad for sizes no CHD has.
ChdOpen check_header(const std::uint8_t* head, std::size_t length, ChdFile& chd,
                     std::uint64_t& map_offset, std::uint64_t& meta_offset) {
    if (length < 16 || std::memcmp(head, "MComprHD", 8) != 0) return ChdOpen::NotChd;
    const auto header_size = static_cast<std::size_t>(be(head + 8, 4));
    chd.version = static_cast<std::uint32_t>(be(head + 12, 4));
    bool parent = false;
    if (chd.version == 5) {
        if (header_size != kV5HeaderSize || length < kV5HeaderSize) return ChdOpen::Bad;
        for (int i = 0; i < 4; ++i)
            chd.codecs[i] = static_cast<std::uint32_t>(be(head + 16 + 4 * i, 4));
        chd.logical_bytes = be(head + 32, 8);
        map_offset = be(head + 40, 8);
        meta_offset = be(head + 48, 8);
        chd.hunk_bytes = static_cast<std::uint32_t>(be(head + 56, 4));
        chd.unit_bytes = static_cast<std::uint32_t>(be(head + 60, 4));
        for (int i = 0; i < 20; ++i)
            parent = parent || head[104 + i] != 0;
        if (chd.hunk_bytes == 0) return ChdOpen::Bad;
        chd.hunk_count = (chd.logical_bytes + chd.hunk_bytes - 1) / chd.hunk_bytes;
    } else if (chd.version == 3 || chd.version == 4) {
        const std::size_t expected = chd.version == 3 ? kV3HeaderSize : kV4HeaderSize;
        if (header_size != expected || length < expected) return ChdOpen::Bad;
        parent = (be(head + 16, 4) & 1) != 0;
        const std::uint64_t compression = be(head + 20, 4);
        if (compression > 2) return ChdOpen::Bad; // 3 is audio/video
        chd.codecs[0] = compression == 0 ? 0 : chd_tag("zlib");
        chd.hunk_count = be(head + 24, 4);
        chd.logical_bytes = be(head + 28, 8);
        meta_offset = be(head + 36, 8);
        chd.hunk_bytes = static_cast<std::uint32_t>(be(head + (chd.version == 3 ? 76 : 44), 4));
        chd.unit_bytes = chd.hunk_bytes;
        map_offset = expected;
        if (chd.hunk_bytes == 0 ||
            chd.hunk_count != (chd.logical_bytes + chd.hunk_bytes - 1) / chd.hunk_bytes)
            return ChdOpen::Bad;
    } else {
        return ChdOpen::Bad;
    }
    if (parent) return ChdOpen::NeedsParent;
    if (chd.hunk_bytes > kChdMaxHunkBytes || chd.hunk_count > kChdMaxHunks) return ChdOpen::Bad;
    for (std::uint32_t codec : chd.codecs)
        if (codec != 0 && !chd_codec_known(codec)) return ChdOpen::Bad;
    return ChdOpen::Ok;
}

// ---- Map ----------------------------------------------------------------------------------

// v3/v4: sixteen bytes a hunk, right after the header.
bool read_v34_map(ChdFile& chd, std::uint64_t map_offset) {
    std::uint8_t entries[256 * 16];
    for (std::uint64_t hunk = 0; hunk < chd.hunk_count; ++hunk) {
        if (hunk % 256 == 0) {
            const std::uint64_t left = chd.hunk_count - hunk;
            const std::size_t n = left < 256 ? static_cast<std::size_t>(left) : 256;
            if (!read_exact(chd.fd, map_offset + hunk * 16, entries, n * 16)) return false;
        }
        const std::uint8_t* entry = entries + hunk % 256 * 16;
        ChdMapEntry& out = chd.map[hunk];
        out.offset = be(entry, 8);
        out.crc = static_cast<std::uint32_t>(be(entry + 8, 4));
        out.length = static_cast<std::uint32_t>(be(entry + 12, 2) | be(entry + 14, 1) << 16);
        const std::uint8_t flags = entry[15];
        out.check = (flags & 0x10) != 0 ? 0 : 32;
        switch (flags & 0x0F) {
        case 1: // compressed
            out.kind = chd.codecs[0] != 0 ? kCodec0 : kStored;
            break;
        case 2: // stored
            out.kind = kStored;
            break;
        case 3:
            out.kind = kMini;
            break;
        case 4:
            out.kind = kSelf;
            break;
        case 5:
            out.kind = kParent;
            break;
        default:
            return false;
        }
        if (out.kind == kStored && out.length != chd.hunk_bytes) out.length = chd.hunk_bytes;
    }
    return true;
}

// v5 without codecs: the hunk's place in units of the hunk size, zeros where it is 0.
bool read_v5_plain_map(ChdFile& chd, std::uint64_t map_offset) {
    std::uint8_t entries[4096];
    for (std::uint64_t hunk = 0; hunk < chd.hunk_count;) {
        std::size_t n =
            chd.hunk_count - hunk < 1024 ? static_cast<std::size_t>(chd.hunk_count - hunk) : 1024;
        if (!read_exact(chd.fd, map_offset + hunk * 4, entries, n * 4)) return false;
        for (std::size_t i = 0; i < n; ++i, ++hunk) {
            const std::uint64_t block = be(entries + 4 * i, 4);
            chd.map[hunk] = {block * chd.hunk_bytes, chd.hunk_bytes, 0,
                             block == 0 ? std::uint8_t{kZeros} : std::uint8_t{kStored}, 0};
        }
    }
    return true;
}

// The kinds a v5 compressed map codes beyond the stored ones: runs of the last kind, and
// copies that say where they copy from by reference to the last copy.
enum MapCode : std::uint8_t {
    kRleSmall = 7,
    kRleLarge = 8,
    kSelf0 = 9,
    kSelf1 = 10,
    kParentSelf = 11,
    kParent0 = 12,
    kParent1 = 13,
};

// v5 compressed: the kinds Huffman-coded (a 16-symbol code of up to 8 bits, its lengths
// run-length coded), then for each hunk its length and CRC, or where it copies from. The CRC
// after the map's header covers the 12-byte entries as chdman expands them.
bool read_v5_coded_map(ChdFile& chd, std::uint64_t map_offset) {
    std::uint8_t head[16];
    if (!read_exact(chd.fd, map_offset, head, sizeof head)) return false;
    const std::uint64_t length = be(head, 4);
    const std::uint64_t first_offset = be(head + 4, 6);
    const auto map_crc = static_cast<std::uint16_t>(be(head + 10, 2));
    const unsigned length_bits = head[12];
    const unsigned self_bits = head[13];
    const unsigned parent_bits = head[14];
    if (length_bits > 24 || self_bits > 32 || parent_bits > 32 || length > kMaxCompressedMap ||
        map_offset + 16 + length > chd.file_size)
        return false;
    auto* coded = new (std::nothrow) std::uint8_t[length == 0 ? 1 : length];
    auto* code = new (std::nothrow) ChdHuffman;
    bool ok = coded != nullptr && code != nullptr &&
              read_exact(chd.fd, map_offset + 16, coded, static_cast<std::size_t>(length));
    ChdBits bits{coded, static_cast<std::size_t>(length), 0, false};
    ok = ok && chd_huffman_read_rle(*code, bits, 16, 8);
    if (ok) {
        std::uint8_t last = 0;
        std::uint64_t repeat = 0;
        for (std::uint64_t hunk = 0; hunk < chd.hunk_count && !bits.overrun; ++hunk) {
            if (repeat > 0) {
                chd.map[hunk].kind = last;
                --repeat;
                continue;
            }
            const auto value = static_cast<std::uint8_t>(chd_huffman_decode(*code, bits));
            if (value == kRleSmall) {
                chd.map[hunk].kind = last;
                repeat = 2 + chd_huffman_decode(*code, bits);
            } else if (value == kRleLarge) {
                chd.map[hunk].kind = last;
                repeat = 2 + 16 + (chd_huffman_decode(*code, bits) << 4);
                repeat += chd_huffman_decode(*code, bits);
            } else {
                chd.map[hunk].kind = last = value;
            }
        }
        std::uint64_t offset = first_offset;
        std::uint64_t last_self = 0;
        std::uint64_t last_parent = 0;
        std::uint16_t crc = 0xFFFF;
        for (std::uint64_t hunk = 0; hunk < chd.hunk_count && ok; ++hunk) {
            ChdMapEntry& entry = chd.map[hunk];
            std::uint64_t at = offset;
            std::uint32_t size = 0;
            std::uint16_t hunk_crc = 0;
            switch (entry.kind) {
            case 0:
            case 1:
            case 2:
            case 3:
                size = chd_bits_read(bits, length_bits);
                offset += size;
                hunk_crc = static_cast<std::uint16_t>(chd_bits_read(bits, 16));
                ok = chd.codecs[entry.kind] != 0;
                break;
            case kStored:
                size = chd.hunk_bytes;
                offset += size;
                hunk_crc = static_cast<std::uint16_t>(chd_bits_read(bits, 16));
                break;
            case kSelf:
                last_self = at = chd_bits_read(bits, self_bits);
                break;
            case kParent:
                last_parent = at = chd_bits_read(bits, parent_bits);
                break;
            case kSelf1:
                ++last_self;
                [[fallthrough]];
            case kSelf0:
                entry.kind = kSelf;
                at = last_self;
                break;
            case kParentSelf:
                entry.kind = kParent;
                last_parent = at =
                    hunk * chd.hunk_bytes / (chd.unit_bytes == 0 ? 1 : chd.unit_bytes);
                break;
            case kParent1:
                last_parent += chd.hunk_bytes / (chd.unit_bytes == 0 ? 1 : chd.unit_bytes);
                [[fallthrough]];
            case kParent0:
                entry.kind = kParent;
                at = last_parent;
                break;
            default:
                ok = false;
            }
            entry.offset = at;
            entry.length = size;
            entry.crc = hunk_crc;
            entry.check = entry.kind <= kStored ? 16 : 0;
            std::uint8_t raw[12];
            raw[0] = entry.kind;
            put_be(raw + 1, size, 3);
            put_be(raw + 4, at, 6);
            put_be(raw + 10, hunk_crc, 2);
            crc = crc16(crc, raw, sizeof raw);
        }
        ok = ok && !bits.overrun && crc == map_crc;
    }
    delete code;
    delete[] coded;
    return ok;
}

// ---- Metadata: the CD's tracks ------------------------------------------------------------

// The number after `key` in the text, or false when it is not there.
bool text_number(const char* text, const char* key, std::uint32_t& value) {
    const char* at = std::strstr(text, key);
    if (at == nullptr) return false;
    at += std::strlen(key);
    std::uint64_t number = 0;
    int digits = 0;
    for (; *at >= '0' && *at <= '9' && digits < 10; ++at, ++digits)
        number = number * 10 + static_cast<unsigned>(*at - '0');
    if (digits == 0 || number > UINT32_MAX) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

// The word after `key`, up to a blank, into `word`.
bool text_word(const char* text, const char* key, char (&word)[32]) {
    const char* at = std::strstr(text, key);
    if (at == nullptr) return false;
    at += std::strlen(key);
    std::size_t n = 0;
    while (at[n] != '\0' && at[n] != ' ' && n + 1 < sizeof word) {
        word[n] = at[n];
        ++n;
    }
    word[n] = '\0';
    return n > 0;
}

struct TypeName {
    const char* name;
    ChdTrackType type;
    std::uint32_t data_bytes;
};
constexpr TypeName kTypes[] = {
    {"MODE1", ChdTrackType::Mode1, 2048},        {"MODE1_RAW", ChdTrackType::Mode1Raw, 2352},
    {"MODE2", ChdTrackType::Mode2, 2336},        {"MODE2_FORM1", ChdTrackType::Mode2Form1, 2048},
    {"MODE2_FORM2", ChdTrackType::Other, 2324},  {"MODE2_FORM_MIX", ChdTrackType::Other, 2336},
    {"MODE2_RAW", ChdTrackType::Mode2Raw, 2352}, {"AUDIO", ChdTrackType::Audio, 2352},
};

// A CHT2 or CHTR entry: "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:1234 PREGAP:0 PGTYPE:MODE1
// PGSUB:NONE POSTGAP:0". A pregap whose type begins with V is stored before INDEX 01.
bool parse_track_text(const char* text, ChdTrack& track) {
    char type[32];
    if (!text_number(text, "TRACK:", track.number) || !text_word(text, "TYPE:", type) ||
        !text_number(text, "FRAMES:", track.frames))
        return false;
    bool known = false;
    for (const TypeName& name : kTypes)
        if (std::strcmp(type, name.name) == 0) {
            track.type = name.type;
            track.data_bytes = name.data_bytes;
            known = true;
        }
    if (!known) return false;
    std::uint32_t pregap = 0;
    char pregap_type[32];
    track.stored_pregap = 0;
    if (text_number(text, "PREGAP:", pregap)) track.pregap = pregap;
    if (!text_number(text, "POSTGAP:", track.postgap)) track.postgap = 0;
    if (pregap > 0 && text_word(text, "PGTYPE:", pregap_type) && pregap_type[0] == 'V')
        track.stored_pregap = pregap;
    return track.stored_pregap <= track.frames;
}

// The binary CHCD entry of older files: a track count, then per track its type, subcode type,
// data bytes, subcode bytes, frames and the padding frames after it.
bool parse_track_binary(ChdFile& chd, const std::uint8_t* data, std::size_t length) {
    if (length < 4) return false;
    const std::uint64_t count = be(data, 4);
    if (count == 0 || count > kMaxTracks || length < 4 + count * 24) return false;
    std::uint64_t frame = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* at = data + 4 + i * 24;
        const std::uint64_t type = be(at, 4);
        if (type > 7) return false;
        static constexpr ChdTrackType kBinaryTypes[8] = {
            ChdTrackType::Mode1,      ChdTrackType::Mode1Raw, ChdTrackType::Mode2,
            ChdTrackType::Mode2Form1, ChdTrackType::Other,    ChdTrackType::Other,
            ChdTrackType::Mode2Raw,   ChdTrackType::Audio};
        // Each type's sector size, which the entry repeats.
        static constexpr std::uint32_t kBinarySizes[8] = {2048, 2352, 2336, 2048,
                                                          2324, 2336, 2352, 2352};
        ChdTrack& track = chd.tracks[i];
        track.number = static_cast<std::uint32_t>(i + 1);
        track.type = kBinaryTypes[type];
        track.data_bytes = kBinarySizes[type];
        track.frames = static_cast<std::uint32_t>(be(at + 16, 4));
        track.stored_pregap = 0;
        track.pregap = 0;
        track.postgap = 0;
        track.first_frame = frame;
        if (be(at + 8, 4) != track.data_bytes) return false;
        frame += track.frames + be(at + 20, 4);
    }
    chd.track_count = static_cast<std::size_t>(count);
    return true;
}

// Follows the metadata chain for the CD's tracks. False for a broken chain or track entries
// that contradict each other; a chain without them leaves `cd` false.
bool read_tracks(ChdFile& chd, std::uint64_t meta_offset) {
    ChdTrack found[kMaxTracks] = {};
    bool seen[kMaxTracks] = {};
    std::size_t count = 0;
    std::uint64_t at = meta_offset;
    for (int entries = 0; at != 0; ++entries) {
        if (entries == kMaxMetadata) return false;
        std::uint8_t head[kMetaHeaderSize];
        if (!read_exact(chd.fd, at, head, sizeof head)) return false;
        const auto tag = static_cast<std::uint32_t>(be(head, 4));
        const std::uint64_t length = be(head + 5, 3);
        const std::uint64_t next = be(head + 8, 8);
        if (at + kMetaHeaderSize + length > chd.file_size) return false;
        if (tag == chd_tag("CHT2") || tag == chd_tag("CHTR")) {
            char text[kMaxTrackText + 1];
            const std::size_t n =
                length < kMaxTrackText ? static_cast<std::size_t>(length) : kMaxTrackText;
            if (!read_exact(chd.fd, at + kMetaHeaderSize, reinterpret_cast<std::uint8_t*>(text), n))
                return false;
            text[n] = '\0';
            ChdTrack track{};
            if (!parse_track_text(text, track) || track.number == 0 || track.number > kMaxTracks ||
                seen[track.number - 1])
                return false;
            seen[track.number - 1] = true;
            found[track.number - 1] = track;
            ++count;
        } else if (tag == chd_tag("CHCD")) {
            std::uint8_t data[4 + kMaxTracks * 24];
            const std::size_t n =
                length < sizeof data ? static_cast<std::size_t>(length) : sizeof data;
            if (!read_exact(chd.fd, at + kMetaHeaderSize, data, n) ||
                !parse_track_binary(chd, data, n))
                return false;
            chd.cd = true;
            return true;
        }
        at = next;
    }
    if (count == 0) return true;
    // Tracks numbered from 1 without a gap, each stored from a multiple of four frames on.
    std::uint64_t frame = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!seen[i]) return false;
        chd.tracks[i] = found[i];
        chd.tracks[i].first_frame = frame;
        frame += (std::uint64_t{found[i].frames} + 3) / 4 * 4;
    }
    chd.track_count = count;
    chd.cd = true;
    return true;
}

} // namespace

// ---- Hunks --------------------------------------------------------------------------------

// One thread's buffers: the hunk as stored, and the decoded one it hands over.
struct ChdWorker {
    ChdCodecs* codecs;
    std::uint8_t* stored;
    std::uint8_t* decoded;
    // Of the hunk being decoded: the map's entry it comes from (a copy's original) and whether
    // its stored bytes arrived.
    const ChdMapEntry* entry;
    bool fetched;
};

namespace {

// The map's entry whose bytes give hunk `hunk`: the hunk's own or, for a copy, its original.
// Null for one that cannot be had: a parent's, or a copy of itself or of a later hunk.
const ChdMapEntry* original(const ChdFile& chd, std::uint64_t hunk) {
    const ChdMapEntry* entry = &chd.map[hunk];
    for (int step = 0; entry->kind == kSelf; ++step) {
        if (step == kMaxSelfSteps || entry->offset >= hunk) return nullptr;
        hunk = entry->offset;
        entry = &chd.map[hunk];
    }
    return entry->kind == kParent ? nullptr : entry;
}

// Reads the stored bytes of hunk `hunk` into the worker, at their place in the file: the
// threads' reads go on at once, each at its own offset.
void fetch(ChdFile& chd, ChdWorker& worker, std::uint64_t hunk) {
    worker.entry = original(chd, hunk);
    worker.fetched = false;
    const ChdMapEntry* entry = worker.entry;
    if (entry == nullptr) return;
    if (entry->kind == kMini || entry->kind == kZeros) {
        worker.fetched = true;
        return;
    }
    const std::uint64_t length = entry->kind == kStored ? chd.hunk_bytes : entry->length;
    if (length > chd.hunk_bytes || entry->offset > chd.file_size ||
        length > chd.file_size - entry->offset)
        return;
    worker.fetched =
        read_exact(chd.fd, entry->offset, worker.stored, static_cast<std::size_t>(length));
}

// Decodes what fetch read into `worker.decoded` and checks it by its CRC.
bool decode(const ChdFile& chd, ChdWorker& worker) {
    const ChdMapEntry* entry = worker.entry;
    if (!worker.fetched) return false;
    std::uint8_t* out = worker.decoded;
    const std::size_t size = chd.hunk_bytes;
    switch (entry->kind) {
    case kZeros:
        std::memset(out, 0, size);
        return true;
    case kMini:
        for (std::size_t i = 0; i < size; ++i)
            out[i] = static_cast<std::uint8_t>(entry->offset >> (8 * (7 - i % 8)));
        break;
    case kStored:
        std::memcpy(out, worker.stored, size);
        break;
    default:
        if (entry->kind > 3 ||
            !chd_decode(*worker.codecs, chd.codecs[entry->kind], worker.stored, entry->length, out))
            return false;
        break;
    }
    if (entry->check == 16) return crc16_fast(out, size) == entry->crc;
    if (entry->check == 32) return libdeflate_crc32(0, out, size) == entry->crc;
    return true;
}

} // namespace

// The ring of decoded hunks. Hunk h lives in slot h % slot_count while it lies in
// [window, window + slot_count); `window` is the hunk the reads are at, and `next` the first
// not yet taken up by a thread. A thread takes up `next` under the lock, then reads its stored
// bytes at their place in the file and decodes them without it, into its own buffer, which it
// swaps into the slot under the lock again. The lock is held for nothing else: with the read
// inside it the threads had queued for it, and only about five of fifteen processors decoded.
// A read before the window or beyond the ring starts it afresh from there, a new generation;
// a thread's work of an older one is thrown away. Only the caller moves the window, so the slot
// of the hunk it reads stays its own. A thread finding the ring full sleeps until a quarter of
// it is free again, so that the caller wakes sleepers once for many hunks, not once for each.
struct ChdDecoder {
    enum class State : std::uint8_t { Empty, Busy, Ready, Lost };
    struct Slot {
        std::uint8_t* bytes;
        std::uint64_t hunk;
        std::uint64_t generation;
        State state;
    };
    Slot* slots;
    unsigned slot_count;
    unsigned slots_made;       // allocated, the slot_count in use among them
    std::uint64_t waiting_for; // the hunk the caller waits for, or UINT64_MAX
    std::uint64_t window;
    std::uint64_t next;
    std::uint64_t generation;
    unsigned asleep; // threads waiting for room in the ring
    bool stopping;
    ChdWorker own; // the caller's, for the hunks it decodes rather than wait
    ChdWorker* workers;
    std::thread* threads;
    unsigned thread_count;
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable done;
};

namespace {

bool worker_make(ChdWorker& worker, std::size_t hunk_bytes) {
    worker.codecs = chd_codecs_create(hunk_bytes);
    worker.stored = new (std::nothrow) std::uint8_t[hunk_bytes];
    worker.decoded = new (std::nothrow) std::uint8_t[hunk_bytes];
    return worker.codecs != nullptr && worker.stored != nullptr && worker.decoded != nullptr;
}

void worker_free(ChdWorker& worker) {
    chd_codecs_destroy(worker.codecs);
    delete[] worker.stored;
    delete[] worker.decoded;
    worker = ChdWorker{};
}

// Whether hunk `next` may be taken up: it is in the ring and in the file.
bool room_ahead(const ChdDecoder& decoder, const ChdFile& chd) {
    return decoder.next < decoder.window + decoder.slot_count && decoder.next < chd.hunk_count;
}

// Takes up hunk `next` for `worker`, reads and decodes it and puts it in its slot. Called and
// returning with the lock held; the map it looks at does not change once the file is open.
void take_up(ChdFile& chd, ChdWorker& worker, std::unique_lock<std::mutex>& hold) {
    ChdDecoder& decoder = *chd.decoder;
    const std::uint64_t hunk = decoder.next++;
    const std::uint64_t generation = decoder.generation;
    ChdDecoder::Slot& slot = decoder.slots[hunk % decoder.slot_count];
    slot.hunk = hunk;
    slot.generation = generation;
    slot.state = ChdDecoder::State::Busy;
    hold.unlock();
    fetch(chd, worker, hunk);
    const bool good = decode(chd, worker);
    hold.lock();
    if (slot.generation == generation && slot.hunk == hunk &&
        slot.state == ChdDecoder::State::Busy) {
        std::swap(slot.bytes, worker.decoded);
        slot.state = good ? ChdDecoder::State::Ready : ChdDecoder::State::Lost;
        if (decoder.waiting_for == hunk) decoder.done.notify_one();
    }
}

void decode_run(ChdFile* chd, ChdWorker* worker) {
    ChdDecoder& decoder = *chd->decoder;
    std::unique_lock<std::mutex> hold(decoder.lock);
    for (;;) {
        if (!decoder.stopping && !room_ahead(decoder, *chd)) {
            ++decoder.asleep;
            decoder.work.wait(
                hold, [&decoder, chd] { return decoder.stopping || room_ahead(decoder, *chd); });
            --decoder.asleep;
        }
        if (decoder.stopping) return;
        take_up(*chd, *worker, hold);
    }
}

void decoder_free(ChdDecoder* decoder) {
    if (decoder->slots != nullptr)
        for (unsigned i = 0; i < decoder->slots_made; ++i)
            delete[] decoder->slots[i].bytes;
    delete[] decoder->slots;
    if (decoder->workers != nullptr)
        for (unsigned i = 0; i < decoder->thread_count; ++i)
            worker_free(decoder->workers[i]);
    delete[] decoder->workers;
    delete[] decoder->threads;
    worker_free(decoder->own);
    delete decoder;
}

// The decoded hunk, or null when it is lost. Valid until the next call.
const std::uint8_t* hunk_bytes(ChdFile& chd, std::uint64_t hunk) {
    ChdDecoder& decoder = *chd.decoder;
    // The hunk of the last call is still the caller's: its sectors are read one by one.
    if (hunk == chd.current_hunk) return chd.current_bytes;
    std::unique_lock<std::mutex> hold(decoder.lock);
    if (hunk < decoder.window || hunk >= decoder.window + decoder.slot_count) {
        ++decoder.generation;
        for (unsigned i = 0; i < decoder.slot_count; ++i)
            decoder.slots[i].state = ChdDecoder::State::Empty;
        decoder.window = hunk;
        decoder.next = hunk;
        if (decoder.asleep > 0) decoder.work.notify_all();
    } else if (hunk > decoder.window) {
        // Each slot passed over is room for one more hunk ahead; hunks skipped over are not
        // decoded any more.
        decoder.window = hunk;
        if (decoder.next < hunk) decoder.next = hunk;
        const std::uint64_t room = decoder.window + decoder.slot_count - decoder.next;
        if (decoder.asleep > 0 && room >= (decoder.slot_count + 3) / 4) decoder.work.notify_all();
    }
    ChdDecoder::Slot& slot = decoder.slots[hunk % decoder.slot_count];
    const auto settled = [&slot, &decoder, hunk] {
        return slot.hunk != hunk || slot.generation != decoder.generation ||
               slot.state == ChdDecoder::State::Ready || slot.state == ChdDecoder::State::Lost;
    };
    for (;;) {
        if (decoder.next == hunk) take_up(chd, decoder.own, hold);
        if (settled()) break;
        // Rather than sleep, and be woken a tenth of a millisecond late, the caller decodes a
        // hunk further on; it sleeps only when every hunk the ring has room for is taken.
        if (room_ahead(decoder, chd)) {
            take_up(chd, decoder.own, hold);
            continue;
        }
        decoder.waiting_for = hunk;
        decoder.done.wait(hold, settled);
        decoder.waiting_for = UINT64_MAX;
    }
    const bool ready = slot.hunk == hunk && slot.generation == decoder.generation &&
                       slot.state == ChdDecoder::State::Ready;
    chd.current_hunk = ready ? hunk : UINT64_MAX;
    chd.current_bytes = ready ? slot.bytes : nullptr;
    return chd.current_bytes;
}

} // namespace

ChdOpen chd_open(const char* path, ChdFile*& chd) {
    // The file's size bounds every place the header and the map give.
    std::uint64_t size = 0;
    const int fd = file_source_open(path, size);
    if (fd < 0) return ChdOpen::NotChd;
    std::uint8_t head[kV5HeaderSize] = {};
    SourceFault fault = SourceFault::None;
    const std::size_t got = file_source_read(fd, 0, head, sizeof head, fault);
    auto* opened = new (std::nothrow) ChdFile{};
    if (opened == nullptr) {
        file_source_close(fd);
        return ChdOpen::Bad;
    }
    opened->fd = fd;
    opened->file_size = size;
    std::uint64_t map_offset = 0;
    std::uint64_t meta_offset = 0;
    ChdOpen result = check_header(head, got, *opened, map_offset, meta_offset);
    if (result == ChdOpen::Ok) {
        // A map too large for the file is refused before its memory is taken: a v3/v4 entry
        // takes sixteen bytes of the file and a plain v5 one four; a coded v5 map spends one
        // bit at least on a run of up to 273 hunks of one kind.
        const std::uint64_t hunks = opened->hunk_count;
        const std::uint64_t bits = opened->file_size * 8;
        const bool too_many = opened->version < 5      ? hunks > bits / 128
                              : opened->codecs[0] == 0 ? hunks > bits / 32
                                                       : hunks / 273 > bits;
        if (too_many) result = ChdOpen::Bad;
    }
    if (result == ChdOpen::Ok) {
        opened->map = new (std::nothrow)
            ChdMapEntry[opened->hunk_count == 0 ? 1 : static_cast<std::size_t>(opened->hunk_count)];
        bool map = opened->map != nullptr;
        if (map && opened->version < 5)
            map = read_v34_map(*opened, map_offset);
        else if (map && opened->codecs[0] == 0)
            map = read_v5_plain_map(*opened, map_offset);
        else if (map)
            map = read_v5_coded_map(*opened, map_offset);
        if (!map || !read_tracks(*opened, meta_offset)) result = ChdOpen::Bad;
        if (opened->cd && opened->hunk_bytes % kChdFrameSize != 0) result = ChdOpen::Bad;
    }
    if (result == ChdOpen::Ok) {
        auto* decoder = new (std::nothrow) ChdDecoder{};
        opened->decoder = decoder;
        opened->current_hunk = UINT64_MAX;
        if (decoder != nullptr) decoder->waiting_for = UINT64_MAX;
        if (decoder == nullptr || !worker_make(decoder->own, opened->hunk_bytes)) {
            result = ChdOpen::Bad;
        } else {
            // Two slots at least: the reader's hunk and one for a thread to work ahead in. The
            // whole ring otherwise: the walk takes hunks in bursts, fast over filler and slowly
            // through a picture, and the hunks decoded ahead while it is slow carry it through
            // the fast stretch. With 64 slots (1.2 MB of a CD's hunks) it overtook the threads
            // a thousand times on the benchmark disc, and decoded those hunks itself.
            unsigned slots = static_cast<unsigned>(kChdRingBytes / opened->hunk_bytes);
            decoder->slot_count = slots < 2 ? 2 : slots > kMaxSlots ? kMaxSlots : slots;
            decoder->slots_made = decoder->slot_count;
            decoder->slots = new (std::nothrow) ChdDecoder::Slot[decoder->slot_count]{};
            if (decoder->slots == nullptr) result = ChdOpen::Bad;
            for (unsigned i = 0; result == ChdOpen::Ok && i < decoder->slot_count; ++i) {
                decoder->slots[i].bytes = new (std::nothrow) std::uint8_t[opened->hunk_bytes];
                if (decoder->slots[i].bytes == nullptr) result = ChdOpen::Bad;
            }
        }
    }
    if (result != ChdOpen::Ok) {
        chd_close(opened);
        return result;
    }
    chd = opened;
    return ChdOpen::Ok;
}

void chd_start_decoding(ChdFile& chd) {
    ChdDecoder& decoder = *chd.decoder;
    if (decoder.threads != nullptr) return;
    unsigned count = usable_processors();
    const unsigned by_memory = static_cast<unsigned>(kChdRingBytes / (2 * chd.hunk_bytes));
    if (count > by_memory) count = by_memory;
    if (count > decoder.slot_count) count = decoder.slot_count;
    if (count <= 1) {
        // The reads decode for themselves, each hunk as it is asked for: two slots are all they
        // need, where going round the whole ring would only fill its 8 MiB.
        ++decoder.generation;
        for (unsigned i = 0; i < decoder.slot_count; ++i)
            decoder.slots[i].state = ChdDecoder::State::Empty;
        decoder.slot_count = 2;
        decoder.window = 0;
        decoder.next = 0;
        chd.current_hunk = UINT64_MAX;
        chd.current_bytes = nullptr;
        return;
    }
    decoder.workers = new (std::nothrow) ChdWorker[count]{};
    decoder.threads = new (std::nothrow) std::thread[count];
    if (decoder.workers == nullptr || decoder.threads == nullptr) {
        delete[] decoder.workers;
        delete[] decoder.threads;
        decoder.workers = nullptr;
        decoder.threads = nullptr;
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        bool started = worker_make(decoder.workers[i], chd.hunk_bytes);
        // The one place where the standard library reports a failure by throwing.
        try {
            if (started) decoder.threads[i] = std::thread(decode_run, &chd, &decoder.workers[i]);
        } catch (const std::system_error&) {
            started = false;
        }
        if (!started) {
            worker_free(decoder.workers[i]);
            break;
        }
        decoder.thread_count = i + 1;
    }
}

std::size_t chd_read_pieces(ChdFile& chd, std::uint64_t first, std::size_t step, std::size_t take,
                            std::uint8_t* destination, std::size_t count) {
    for (std::size_t piece = 0; piece < count; ++piece) {
        if (step != 0 && piece > (UINT64_MAX - first) / step) return piece;
        const std::uint64_t start = first + piece * step;
        if (start > chd.logical_bytes || take > chd.logical_bytes - start) return piece;
        std::size_t done = 0;
        while (done < take) {
            const std::uint64_t at = start + done;
            const std::uint64_t hunk = at / chd.hunk_bytes;
            const auto within = static_cast<std::size_t>(at % chd.hunk_bytes);
            std::size_t n = chd.hunk_bytes - within;
            if (n > take - done) n = take - done;
            const std::uint8_t* bytes = hunk_bytes(chd, hunk);
            if (bytes == nullptr) return piece;
            std::memcpy(destination + piece * take + done, bytes + within, n);
            done += n;
        }
    }
    return count;
}

void chd_close(ChdFile* chd) {
    if (chd == nullptr) return;
    if (ChdDecoder* decoder = chd->decoder) {
        {
            std::lock_guard<std::mutex> hold(decoder->lock);
            decoder->stopping = true;
        }
        decoder->work.notify_all();
        for (unsigned i = 0; i < decoder->thread_count; ++i)
            decoder->threads[i].join();
        decoder_free(decoder);
    }
    delete[] chd->map;
    if (chd->fd >= 0) file_source_close(chd->fd);
    delete chd;
}

} // namespace zidura
