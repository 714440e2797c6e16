// The ECM decoder against files made by the tests' own encoder: every record type decoded to
// the sectors it stands for, and each way a file can be broken told apart.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "disc/ecm/ecm_read.h"
#include "support/disc_images.h"
#include "support/ecm_encode.h"

namespace {

using zidura::UnpackResult;

struct Decoded {
    UnpackResult result;
    std::uint64_t written;
    std::vector<std::uint8_t> bytes;
};

Decoded decode(const std::vector<std::uint8_t>& ecm, std::uint64_t limit = 1u << 30) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    EXPECT_NE(in, nullptr);
    EXPECT_NE(out, nullptr);
    std::fwrite(ecm.data(), 1, ecm.size(), in);
    std::fflush(in);
    Decoded decoded{UnpackResult::Ok, 0, {}};
    decoded.result = zidura::ecm_decode(in, out, limit, decoded.written);
    long size = std::ftell(out);
    decoded.bytes.resize(static_cast<std::size_t>(size));
    std::rewind(out);
    EXPECT_EQ(std::fread(decoded.bytes.data(), 1, decoded.bytes.size(), out), decoded.bytes.size());
    std::fclose(in);
    std::fclose(out);
    return decoded;
}

std::vector<std::uint8_t> data_block(int seed, std::size_t size = 2048) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + seed * 31 + (i >> 8));
    return data;
}

// Three bytes as they are, two Mode 1 sectors in one record, a Mode 2 Form 1 sector after its
// sync and header, and a Form 2 sector: what each decodes to is built independently.
struct MixedFile {
    std::vector<std::uint8_t> ecm;
    std::vector<std::uint8_t> expected;
};

MixedFile mixed_file() {
    MixedFile file;
    ecm_encode::put_magic(file.ecm);
    const std::uint8_t bytes[3] = {0xAB, 0x00, 0x17};
    ecm_encode::put_record(file.ecm, 0, 3, bytes, 3);
    file.expected.insert(file.expected.end(), bytes, bytes + 3);

    std::vector<std::uint8_t> stored;
    for (std::uint32_t lba = 20; lba < 22; ++lba) {
        std::vector<std::uint8_t> data = data_block(static_cast<int>(lba));
        std::uint8_t sector[2352] = {};
        disc_images::encode_sector(disc_images::DataMode::Mode1, lba, data.data(), sector);
        stored.insert(stored.end(), sector + 12, sector + 15);
        stored.insert(stored.end(), data.begin(), data.end());
        file.expected.insert(file.expected.end(), sector, sector + 2352);
    }
    ecm_encode::put_record(file.ecm, 1, 2, stored.data(), stored.size());

    std::vector<std::uint8_t> data = data_block(5);
    std::uint8_t sector[2352] = {};
    disc_images::encode_sector(disc_images::DataMode::Mode2Form1, 40, data.data(), sector);
    stored.assign(sector + 20, sector + 24);
    stored.insert(stored.end(), data.begin(), data.end());
    ecm_encode::put_record(file.ecm, 2, 1, stored.data(), stored.size());
    // The Mode 2 sector without its sync and header: its parity takes the header as zero.
    file.expected.insert(file.expected.end(), sector + 16, sector + 2352);

    // Form 2: subheader twice, 2324 bytes of data, the EDC of both, no parity.
    const std::uint8_t subheader[4] = {1, 2, 0x20, 0};
    std::vector<std::uint8_t> form2 = data_block(9, 2324);
    stored.assign(subheader, subheader + 4);
    stored.insert(stored.end(), form2.begin(), form2.end());
    ecm_encode::put_record(file.ecm, 3, 1, stored.data(), stored.size());
    std::vector<std::uint8_t> whole(subheader, subheader + 4);
    whole.insert(whole.end(), subheader, subheader + 4);
    whole.insert(whole.end(), form2.begin(), form2.end());
    const std::uint32_t sum = ecm_encode::edc(whole.data(), whole.size());
    for (int i = 0; i < 4; ++i)
        whole.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
    file.expected.insert(file.expected.end(), whole.begin(), whole.end());

    ecm_encode::put_end(file.ecm, file.expected);
    return file;
}

TEST(EcmDecode, EveryRecordTypeGivesItsSectors) {
    MixedFile file = mixed_file();
    Decoded decoded = decode(file.ecm);
    EXPECT_EQ(decoded.result, UnpackResult::Ok);
    EXPECT_EQ(decoded.written, file.expected.size());
    EXPECT_TRUE(decoded.bytes == file.expected);
}

TEST(EcmDecode, LongCountsSpanSeveralBytes) {
    // 5000 bytes as they are: a count of 4999 needs two bytes of count after the first.
    std::vector<std::uint8_t> ecm;
    ecm_encode::put_magic(ecm);
    std::vector<std::uint8_t> bytes = data_block(3, 5000);
    ecm_encode::put_record(ecm, 0, bytes.size(), bytes.data(), bytes.size());
    ecm_encode::put_end(ecm, bytes);
    EXPECT_EQ(ecm[4] & 0x80, 0x80);
    Decoded decoded = decode(ecm);
    EXPECT_EQ(decoded.result, UnpackResult::Ok);
    EXPECT_TRUE(decoded.bytes == bytes);
}

// Each fault, and what the decoder makes of it.
struct EcmFault {
    const char* name;
    void (*apply)(std::vector<std::uint8_t>& ecm);
    UnpackResult result;
    std::uint64_t limit;
    std::size_t whole_records; // bytes of decoded output kept: the records before the fault
};

void PrintTo(const EcmFault& c, std::ostream* os) {
    *os << c.name;
}

class EcmBroken : public ::testing::TestWithParam<EcmFault> {};

TEST_P(EcmBroken, ToldApartAndKeepsWhatCameWhole) {
    const EcmFault& c = GetParam();
    MixedFile file = mixed_file();
    c.apply(file.ecm);
    Decoded decoded = decode(file.ecm, c.limit);
    EXPECT_EQ(decoded.result, c.result);
    EXPECT_EQ(decoded.written, c.whole_records);
    ASSERT_EQ(decoded.bytes.size(), c.whole_records);
    // A corrupt file's bytes are not trusted, and are not looked at.
    if (c.result != UnpackResult::Corrupt) {
        EXPECT_TRUE(std::equal(decoded.bytes.begin(), decoded.bytes.end(), file.expected.begin()));
    }
}

constexpr std::size_t kAll = 3 + 2 * 2352 + 2 * 2336;
constexpr std::size_t kFirstMode1 = 4 + 1 + 3 + 1; // magic, bytes record, sector record header

INSTANTIATE_TEST_SUITE_P(
    Faults, EcmBroken,
    ::testing::Values(
        EcmFault{"no_magic", [](std::vector<std::uint8_t>& e) { e[3] = '1'; },
                 UnpackResult::NotThisKind, 1u << 30, 0},
        EcmFault{"cut_inside_second_mode1_sector",
                 [](std::vector<std::uint8_t>& e) { e.resize(kFirstMode1 + 2051 + 1000); },
                 UnpackResult::CutShort, 1u << 30, 3 + 2352},
        EcmFault{"cut_before_checksum",
                 [](std::vector<std::uint8_t>& e) { e.resize(e.size() - 2); },
                 UnpackResult::CutShort, 1u << 30, kAll},
        EcmFault{"data_byte_changed",
                 [](std::vector<std::uint8_t>& e) { e[kFirstMode1 + 3 + 100] ^= 0x01; },
                 UnpackResult::Corrupt, 1u << 30, kAll},
        EcmFault{"checksum_changed", [](std::vector<std::uint8_t>& e) { e.back() ^= 0x80; },
                 UnpackResult::Corrupt, 1u << 30, kAll},
        EcmFault{"count_of_six_bytes",
                 [](std::vector<std::uint8_t>& e) {
                     const std::uint8_t count[] = {0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
                     e.erase(e.begin() + 4, e.end());
                     e.insert(e.end(), count, count + sizeof count);
                 },
                 UnpackResult::Corrupt, 1u << 30, 0},
        EcmFault{"more_than_the_limit", [](std::vector<std::uint8_t>&) {}, UnpackResult::TooLarge,
                 3 + 2352 + 100, 3 + 2352}),
    [](const ::testing::TestParamInfo<EcmFault>& info) { return std::string(info.param.name); });

} // namespace
