// Raw data sectors checked by their EDC and mended from their P and Q parity, against sectors
// made by the tests' own encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "disc/cd_sector.h"
#include "support/disc_images.h"

namespace {

using zidura::SectorMode;
using zidura::SectorState;

std::vector<std::uint8_t> sector_for(SectorMode mode, std::uint32_t lba) {
    std::vector<std::uint8_t> data(disc_images::kBlockSize);
    std::mt19937 random(lba);
    for (std::uint8_t& byte : data)
        byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> sector(zidura::kRawSectorSize);
    disc_images::encode_sector(mode == SectorMode::Mode1 ? disc_images::DataMode::Mode1
                                                         : disc_images::DataMode::Mode2Form1,
                               lba, data.data(), sector.data());
    return sector;
}

// Whether the EDC covers byte `at`: a wrong byte outside it (in the parity, say) leaves the data
// as written, so the sector passes as it is.
bool under_edc(SectorMode mode, std::size_t at) {
    return mode == SectorMode::Mode1 ? at >= 12 && at < 2068 : at >= 16 && at < 2076;
}

bool same_data(SectorMode mode, const std::vector<std::uint8_t>& a,
               const std::vector<std::uint8_t>& b) {
    std::size_t data = zidura::cd_sector_data_offset(mode);
    return std::equal(a.begin() + static_cast<long>(data),
                      a.begin() + static_cast<long>(data + disc_images::kBlockSize),
                      b.begin() + static_cast<long>(data));
}

class SectorCheck : public ::testing::TestWithParam<SectorMode> {};

TEST_P(SectorCheck, GoodSectorPassesUntouched) {
    std::vector<std::uint8_t> sector = sector_for(GetParam(), 1234);
    std::vector<std::uint8_t> copy = sector;
    EXPECT_EQ(zidura::cd_sector_check(sector.data(), GetParam()), SectorState::Good);
    EXPECT_TRUE(sector == copy);
}

// Every single byte of the sector, flipped in turn: under the EDC it is mended, elsewhere the
// data stands as written. A wrong sync byte is put right.
TEST_P(SectorCheck, AnyOneWrongByteIsMended) {
    const SectorMode mode = GetParam();
    const std::vector<std::uint8_t> clean = sector_for(mode, 77);
    for (std::size_t at = 0; at < zidura::kRawSectorSize; ++at) {
        std::vector<std::uint8_t> sector = clean;
        sector[at] ^= static_cast<std::uint8_t>(1 + at % 255);
        SectorState expected = under_edc(mode, at) ? SectorState::Corrected : SectorState::Good;
        ASSERT_EQ(zidura::cd_sector_check(sector.data(), mode), expected) << "byte " << at;
        if (expected == SectorState::Corrected || at < 12) {
            ASSERT_TRUE(sector == clean) << "byte " << at;
        }
        ASSERT_TRUE(same_data(mode, sector, clean)) << "byte " << at;
    }
}

// Two wrong bytes share a P column or a Q diagonal at most, never both, so the other code
// always places them.
TEST_P(SectorCheck, AnyTwoWrongBytesAreMended) {
    const SectorMode mode = GetParam();
    const std::vector<std::uint8_t> clean = sector_for(mode, 4321);
    const std::size_t first_guarded = mode == SectorMode::Mode1 ? 12 : 16;
    struct Pair {
        std::size_t a, b;
    };
    std::vector<Pair> pairs = {
        {100, 186},    // the same P column, one row apart
        {16, 2064},    // first data byte and the EDC
        {2076, 2248},  // a P and a Q parity byte
        {2351, 2350},  // the last two Q parity bytes
        {24, 24 + 88}, // the same Q diagonal
        {2070, 2071},
    };
    std::mt19937 random(99);
    std::uniform_int_distribution<std::size_t> anywhere(first_guarded, zidura::kRawSectorSize - 1);
    for (int i = 0; i < 400; ++i)
        pairs.push_back({anywhere(random), anywhere(random)});
    for (const Pair& pair : pairs) {
        if (pair.a == pair.b) continue;
        std::vector<std::uint8_t> sector = clean;
        sector[pair.a] ^= 0x5A;
        sector[pair.b] ^= 0xC3;
        bool seen = under_edc(mode, pair.a) || under_edc(mode, pair.b);
        ASSERT_EQ(zidura::cd_sector_check(sector.data(), mode),
                  seen ? SectorState::Corrected : SectorState::Good)
            << "bytes " << pair.a << " and " << pair.b;
        if (seen) {
            ASSERT_TRUE(sector == clean) << "bytes " << pair.a << " and " << pair.b;
        }
        ASSERT_TRUE(same_data(mode, sector, clean)) << "bytes " << pair.a << " and " << pair.b;
    }
}

enum class Damage {
    ZeroedData,   // the whole user data area zero
    ZeroedSector, // sync and all: what lies past the end of a short image
    Scattered,    // one byte in every nine changed: far more than P and Q can place
    CodesAndData, // EDC, a run of P and of Q parity, and data bytes all changed
};

struct DamageCase {
    const char* name;
    Damage damage;
};

void damage(std::vector<std::uint8_t>& sector, SectorMode mode, Damage how) {
    std::size_t data = zidura::cd_sector_data_offset(mode);
    switch (how) {
    case Damage::ZeroedData:
        std::fill(sector.begin() + static_cast<long>(data),
                  sector.begin() + static_cast<long>(data + disc_images::kBlockSize), 0);
        break;
    case Damage::ZeroedSector:
        std::fill(sector.begin(), sector.end(), 0);
        break;
    case Damage::Scattered:
        for (std::size_t at = 16; at < sector.size(); at += 9)
            sector[at] ^= 0xFF;
        break;
    case Damage::CodesAndData:
        for (std::size_t at = data; at < data + 300; ++at)
            sector[at] ^= 0x44; // a burst through the data: two or more bytes in every word
        for (std::size_t at = data + disc_images::kBlockSize; at < data + 2052; ++at)
            sector[at] ^= 0x11; // the EDC
        for (std::size_t at = 2076; at < zidura::kRawSectorSize; ++at)
            sector[at] ^= 0x22; // every P and Q parity byte
        break;
    }
}

TEST_P(SectorCheck, DamageBeyondRepairIsUnreadable) {
    const DamageCase cases[] = {
        {"zeroed data", Damage::ZeroedData},
        {"zeroed sector", Damage::ZeroedSector},
        {"scattered", Damage::Scattered},
        {"codes and data", Damage::CodesAndData},
    };
    for (const DamageCase& c : cases) {
        std::vector<std::uint8_t> sector = sector_for(GetParam(), 500);
        damage(sector, GetParam(), c.damage);
        EXPECT_EQ(zidura::cd_sector_check(sector.data(), GetParam()), SectorState::Unreadable)
            << c.name;
    }
}

// The codes written anew over a sector whose codes are garbage come out as the tests' own
// encoder wrote them, whatever the address, the subheader and the data.
TEST_P(SectorCheck, EncodeRewritesEveryCodeByte) {
    const SectorMode mode = GetParam();
    std::mt19937 random(7);
    for (std::uint32_t lba : {0u, 16u, 4499u, 74u * 75u * 60u}) {
        const std::vector<std::uint8_t> clean = sector_for(mode, lba);
        std::vector<std::uint8_t> sector = clean;
        for (std::size_t at = 0; at < 12; ++at)
            sector[at] = static_cast<std::uint8_t>(random()); // sync
        std::size_t codes = mode == SectorMode::Mode1 ? 2064 : 2072;
        for (std::size_t at = codes; at < zidura::kRawSectorSize; ++at)
            sector[at] = static_cast<std::uint8_t>(random()); // EDC, zero bytes, P, Q
        zidura::cd_sector_encode(sector.data(), mode);
        ASSERT_TRUE(sector == clean) << "sector " << lba;
    }
}

// New data given to a sector: encoded, it passes the check as it stands, and keeps its header
// and subheader; a flipped byte of it is then mended back.
TEST_P(SectorCheck, EncodedNewDataPassesTheCheck) {
    const SectorMode mode = GetParam();
    std::vector<std::uint8_t> sector = sector_for(mode, 321);
    if (mode == SectorMode::Mode2Form1) {
        const std::uint8_t subheader[4] = {1, 2, 0x09, 0}; // file 1, channel 2, data, end of record
        std::copy(subheader, subheader + 4, sector.begin() + 16);
        std::copy(subheader, subheader + 4, sector.begin() + 20);
    }
    const std::size_t data = zidura::cd_sector_data_offset(mode);
    for (std::size_t i = 0; i < disc_images::kBlockSize; ++i)
        sector[data + i] = static_cast<std::uint8_t>(i * 13 + 5);
    const std::vector<std::uint8_t> head(sector.begin(), sector.begin() + static_cast<long>(data));
    zidura::cd_sector_encode(sector.data(), mode);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), sector.begin()));
    std::vector<std::uint8_t> encoded = sector;
    EXPECT_EQ(zidura::cd_sector_check(sector.data(), mode), SectorState::Good);
    EXPECT_TRUE(sector == encoded);
    sector[data + 1000] ^= 0x81;
    EXPECT_EQ(zidura::cd_sector_check(sector.data(), mode), SectorState::Corrected);
    EXPECT_TRUE(sector == encoded);
}

INSTANTIATE_TEST_SUITE_P(Modes, SectorCheck,
                         ::testing::Values(SectorMode::Mode1, SectorMode::Mode2Form1),
                         [](const ::testing::TestParamInfo<SectorMode>& info) {
                             return info.param == SectorMode::Mode1 ? "mode1" : "mode2_form1";
                         });

// The EDC over any length, against the CRC worked out a bit at a time.
TEST(SectorEdc, MatchesBitwiseCrcAtEveryLength) {
    std::vector<std::uint8_t> bytes(40);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        std::uint32_t crc = 0;
        for (std::size_t i = 0; i < length; ++i) {
            crc ^= bytes[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xD8018001u : 0);
        }
        EXPECT_EQ(zidura::cd_edc(bytes.data(), length), crc) << "length " << length;
    }
}

} // namespace
