#include "disc/cd_sector.h"
#include "common/bytes.h"

#include <array>
#include <cstring>

namespace zidura {
namespace {

constexpr std::size_t kSyncSize = 12;
constexpr std::uint8_t kSync[kSyncSize] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// More wrong sync bytes than this and the sector is taken for a hole, not for a damaged sector:
// the zeros past the end of a short image, say, whose EDC of zero "matches".
constexpr int kSyncSlack = 3;

// ---- EDC ------------------------------------------------------------------------------------
// Eight tables, so that the CRC takes eight bytes a step (slicing-by-8): every sector a raw
// image delivers is checked, and a byte a step would cost the walk most of its speed.
using EdcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr EdcTables make_edc_tables() {
    EdcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xD8018001u : 0);
        t[0][i] = crc;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr EdcTables kEdc = make_edc_tables();

// ---- GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1 ------------------------------------------------
struct Field {
    std::uint8_t exp[255]; // alpha^i
    std::uint8_t log[256]; // i for alpha^i; log[0] is unused
};

constexpr Field make_field() {
    Field f{};
    unsigned x = 1;
    for (unsigned i = 0; i < 255; ++i) {
        f.exp[i] = static_cast<std::uint8_t>(x);
        f.log[x] = static_cast<std::uint8_t>(i);
        x <<= 1;
        if ((x & 0x100) != 0) x ^= 0x11D;
    }
    return f;
}

constexpr Field kField = make_field();

constexpr std::uint8_t times_alpha(std::uint8_t x) {
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1D : 0));
}

// ---- Parity ---------------------------------------------------------------------------------
// The area the parity covers, from byte 12: 1032 pairs of bytes seen as two planes. A code
// word of `length` bytes (the last two its parity) takes byte `first`, then steps of `step`,
// wrapping around at `wrap`.
constexpr std::size_t kParityArea = 12;
constexpr std::size_t kPWords = 86, kPLength = 26, kPStep = 86, kPWrap = 86 * 26;
constexpr std::size_t kQWords = 52, kQLength = 45, kQStep = 88, kQWrap = 52 * 43;

enum class WordFix : std::uint8_t { Clean, Mended, Broken };

// Where the bytes of one code word lie in the area, its two parity bytes last.
void word_positions(std::size_t (&positions)[kQLength], std::size_t first, std::size_t step,
                    std::size_t wrap, std::size_t length, std::size_t parity_at,
                    std::size_t parity_gap) {
    std::size_t at = first;
    for (std::size_t i = 0; i + 2 < length; ++i) {
        positions[i] = at;
        at += step;
        if (at >= wrap) at -= wrap;
    }
    positions[length - 2] = parity_at;
    positions[length - 1] = parity_at + parity_gap;
}

// Checks one code word by its two syndromes, S0 = sum of v[i] and S1 = sum of v[i] alpha^(n-1-i),
// which a single wrong byte e at position i makes e and e alpha^(n-1-i); mends it in place.
WordFix fix_word(std::uint8_t* area, std::size_t first, std::size_t step, std::size_t wrap,
                 std::size_t length, std::size_t parity_at, std::size_t parity_gap) {
    std::size_t positions[kQLength];
    word_positions(positions, first, step, wrap, length, parity_at, parity_gap);
    std::uint8_t s0 = 0;
    std::uint8_t s1 = 0;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t v = area[positions[i]];
        s0 ^= v;
        s1 = times_alpha(s1) ^ v;
    }
    if (s0 == 0 && s1 == 0) return WordFix::Clean;
    if (s0 == 0 || s1 == 0) return WordFix::Broken;
    unsigned power = (255u + kField.log[s1] - kField.log[s0]) % 255u;
    if (power >= length) return WordFix::Broken;
    area[positions[length - 1 - power]] ^= s0;
    return WordFix::Mended;
}

// x alpha for every x, and x / (alpha + 1), so that encoding takes a lookup a byte.
struct ParityTables {
    std::uint8_t times_alpha[256];
    std::uint8_t over_alpha_plus_one[256];
};

constexpr ParityTables make_parity_tables() {
    ParityTables t{};
    for (unsigned x = 0; x < 256; ++x) {
        t.times_alpha[x] = times_alpha(static_cast<std::uint8_t>(x));
        t.over_alpha_plus_one[x] =
            x == 0 ? 0 : kField.exp[(255u + kField.log[x] - kField.log[3]) % 255u];
    }
    return t;
}

constexpr ParityTables kParity = make_parity_tables();

// Where the i-th data byte of each Q word lies.
struct QPositions {
    std::uint16_t at[kQLength - 2][56]; // 52 words and four unused lanes, which read byte 0
};

constexpr QPositions make_q_positions() {
    QPositions q{};
    for (std::size_t word = 0; word < kQWords; ++word) {
        std::size_t at = (word / 2) * kPStep + word % 2;
        for (std::size_t i = 0; i + 2 < kQLength; ++i) {
            q.at[i][word] = static_cast<std::uint16_t>(at);
            at += kQStep;
            if (at >= kQWrap) at -= kQWrap;
        }
    }
    return q;
}

constexpr QPositions kQPositions = make_q_positions();

// x alpha in each of the eight bytes of `x` at once.
constexpr std::uint64_t lanes_times_alpha(std::uint64_t x) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    return ((x & kLow7) << 1) ^ (((x >> 7) & kOnes) * 0x1D);
}

// The two parity bytes of one code word, so that both syndromes come out zero. With D0 the sum
// of the data bytes and D1 their sum weighted alpha^(n-3-i), the parity p (at n-2) and q (at
// n-1) must give D0 + p + q = 0 and D1 alpha^2 + p alpha + q = 0, so
// p = (D1 alpha^2 + D0) / (alpha + 1) and q = D0 + p.
inline void word_parity(std::uint8_t d0, std::uint8_t d1, std::uint8_t& p, std::uint8_t& q) {
    p = kParity.over_alpha_plus_one[kParity.times_alpha[kParity.times_alpha[d1]] ^ d0];
    q = static_cast<std::uint8_t>(d0 ^ p);
}

// P first: Q covers the P bytes. The words are walked as fix_word walks them: P word w takes
// bytes w + 86 i of the 24 rows, its parity rows 24 and 25; Q word w starts at (w / 2) 86 + w % 2
// and steps 88 bytes, wrapping around the 2236 bytes of data and P, its parity after them.
void encode_parity(std::uint8_t* area) {
    // P eight columns at a time: a lane of a 64-bit word per column. The lanes never mix, so
    // they may sit in the word in whichever order the machine loads them; the tail of six
    // columns is taken in a word of its own, the two lanes beyond it unused.
    constexpr std::size_t kLanes = 8;
    constexpr std::size_t kGroups = (kPWords + kLanes - 1) / kLanes;
    std::uint64_t d0[kGroups] = {};
    std::uint64_t d1[kGroups] = {};
    for (std::size_t row = 0; row + 2 < kPLength; ++row) {
        const std::uint8_t* bytes = area + row * kPStep;
        for (std::size_t group = 0; group < kGroups; ++group) {
            std::uint64_t v = 0;
            if (group + 1 < kGroups)
                std::memcpy(&v, bytes + group * kLanes, kLanes);
            else
                std::memcpy(&v, bytes + group * kLanes, kPWords - group * kLanes);
            d0[group] ^= v;
            d1[group] = lanes_times_alpha(d1[group]) ^ v;
        }
    }
    for (std::size_t group = 0; group < kGroups; ++group) {
        std::uint8_t sums[kLanes];
        std::uint8_t weighted[kLanes];
        std::memcpy(sums, &d0[group], kLanes);
        std::memcpy(weighted, &d1[group], kLanes);
        for (std::size_t lane = 0; lane < kLanes && group * kLanes + lane < kPWords; ++lane) {
            std::size_t word = group * kLanes + lane;
            word_parity(sums[lane], weighted[lane], area[kPWrap - 2 * kPWords + word],
                        area[kPWrap - kPWords + word]);
        }
    }
    // Q the same way, eight words a step, each lane's byte gathered from where its diagonal
    // passes.
    constexpr std::size_t kQGroups = (kQWords + kLanes - 1) / kLanes;
    std::uint64_t s0[kQGroups] = {};
    std::uint64_t s1[kQGroups] = {};
    for (std::size_t i = 0; i + 2 < kQLength; ++i) {
        const std::uint16_t* positions = kQPositions.at[i];
        for (std::size_t group = 0; group < kQGroups; ++group) {
            std::uint64_t v = 0;
            for (std::size_t lane = 0; lane < kLanes; ++lane)
                v |= static_cast<std::uint64_t>(area[positions[group * kLanes + lane]])
                     << (8 * lane);
            s0[group] ^= v;
            s1[group] = lanes_times_alpha(s1[group]) ^ v;
        }
    }
    for (std::size_t word = 0; word < kQWords; ++word) {
        std::size_t group = word / kLanes;
        std::size_t shift = 8 * (word % kLanes);
        word_parity(static_cast<std::uint8_t>(s0[group] >> shift),
                    static_cast<std::uint8_t>(s1[group] >> shift), area[kQWrap + word],
                    area[kQWrap + kQWords + word]);
    }
}

void put_le32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One pass of P or Q over the whole area; returns how many words it mended.
int p_pass(std::uint8_t* area) {
    int mended = 0;
    for (std::size_t word = 0; word < kPWords; ++word) {
        WordFix fix =
            fix_word(area, word, kPStep, kPWrap, kPLength, kPWrap - 2 * kPWords + word, kPWords);
        mended += fix == WordFix::Mended;
    }
    return mended;
}

int q_pass(std::uint8_t* area) {
    int mended = 0;
    for (std::size_t word = 0; word < kQWords; ++word) {
        std::size_t first = (word / 2) * kPStep + word % 2;
        WordFix fix = fix_word(area, first, kQStep, kQWrap, kQLength, kQWrap + word, kQWords);
        mended += fix == WordFix::Mended;
    }
    return mended;
}

// P then Q, again while they still mend something: a byte one of them cannot place (two wrong
// bytes in its word) the other may mend, and then the first can place the rest.
constexpr int kRepairRounds = 6;

void repair(std::uint8_t* area) {
    for (int round = 0; round < kRepairRounds; ++round) {
        int mended = p_pass(area);
        mended += q_pass(area);
        if (mended == 0) return;
    }
}

bool edc_matches(const std::uint8_t* sector, SectorMode mode) {
    if (mode == SectorMode::Mode1) return cd_edc(sector, 2064) == read_le32(sector + 2064);
    return cd_edc(sector + 16, 2056) == read_le32(sector + 2072);
}

} // namespace

std::uint32_t cd_edc(const std::uint8_t* bytes, std::size_t length) {
    return cd_edc_update(0, bytes, length);
}

std::uint32_t cd_edc_update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint32_t low = crc ^ read_le32(bytes + i);
        std::uint32_t high = read_le32(bytes + i + 4);
        crc = kEdc[7][low & 0xFF] ^ kEdc[6][(low >> 8) & 0xFF] ^ kEdc[5][(low >> 16) & 0xFF] ^
              kEdc[4][low >> 24] ^ kEdc[3][high & 0xFF] ^ kEdc[2][(high >> 8) & 0xFF] ^
              kEdc[1][(high >> 16) & 0xFF] ^ kEdc[0][high >> 24];
    }
    for (; i < length; ++i)
        crc = (crc >> 8) ^ kEdc[0][(crc ^ bytes[i]) & 0xFF];
    return crc;
}

bool cd_has_sync(const std::uint8_t* bytes) {
    return std::memcmp(bytes, kSync, kSyncSize) == 0;
}

SectorState cd_sector_check(std::uint8_t* sector, SectorMode mode) {
    int wrong_sync = 0;
    for (std::size_t i = 0; i < kSyncSize; ++i)
        wrong_sync += sector[i] != kSync[i];
    if (wrong_sync > kSyncSlack) return SectorState::Unreadable;
    std::memcpy(sector, kSync, kSyncSize);
    if (edc_matches(sector, mode)) return SectorState::Good;

    // Mode 2 parity treats the header as zero: mend without it, then put it back.
    std::uint8_t header[4];
    std::memcpy(header, sector + 12, sizeof header);
    if (mode == SectorMode::Mode2Form1) std::memset(sector + 12, 0, sizeof header);
    repair(sector + kParityArea);
    if (mode == SectorMode::Mode2Form1) std::memcpy(sector + 12, header, sizeof header);
    return edc_matches(sector, mode) ? SectorState::Corrected : SectorState::Unreadable;
}

void cd_sector_encode(std::uint8_t* sector, SectorMode mode) {
    std::memcpy(sector, kSync, kSyncSize);
    if (mode == SectorMode::Mode1) {
        put_le32(sector + 2064, cd_edc(sector, 2064));
        std::memset(sector + 2068, 0, 8);
        encode_parity(sector + kParityArea);
        return;
    }
    put_le32(sector + 2072, cd_edc(sector + 16, 2056));
    std::uint8_t header[4];
    std::memcpy(header, sector + 12, sizeof header);
    std::memset(sector + 12, 0, sizeof header);
    encode_parity(sector + kParityArea);
    std::memcpy(sector + 12, header, sizeof header);
}

void cd_sector_restore_codes(std::uint8_t* sector) {
    std::memcpy(sector, kSync, kSyncSize);
    if (sector[15] != 2) {
        encode_parity(sector + kParityArea);
        return;
    }
    std::uint8_t header[4];
    std::memcpy(header, sector + 12, sizeof header);
    std::memset(sector + 12, 0, sizeof header);
    encode_parity(sector + kParityArea);
    std::memcpy(sector + 12, header, sizeof header);
}

} // namespace zidura
