// A file's size, CRC-32, MD5 and SHA-1 as the datafile check takes them in one read, against
// python3's zlib and hashlib on the same files; sizes around the read buffer's.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/run_program.h"
#include "verify/hashes.h"

namespace {

using testing_support::hex;

// The program's line is built in the form the Python script prints, so one string comparison
// covers size, CRC-32, MD5 and SHA-1 together.
TEST(Hashes, AgreeWithPython) {
    if (std::string(ZIDURA_PYTHON3).empty()) GTEST_SKIP() << "no python3";
    const std::string dir = testing_support::fresh_dir();
    constexpr std::size_t kBuffer = 4099; // odd, so reads end anywhere
    // An empty file, a single byte, one byte short of a full buffer, exactly one buffer, one byte
    // over, and many: 1000003 bytes are 243 full buffers and 3946 bytes more.
    const std::size_t sizes[] = {0, 1, kBuffer - 1, kBuffer, kBuffer + 1, 1000003};
    const std::string script = dir + "/hashes.py";
    std::ofstream(script) << "import hashlib, sys, zlib\n"
                             "data = open(sys.argv[1], 'rb').read()\n"
                             "print(len(data), '%08x' % zlib.crc32(data), "
                             "hashlib.md5(data).hexdigest(), hashlib.sha1(data).hexdigest())\n";
    std::vector<std::uint8_t> buffer(kBuffer);
    for (std::size_t size : sizes) {
        std::vector<std::uint8_t> bytes(size);
        // Mixing the size into the seed gives each file its own content, the same on every run.
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        std::uint32_t x = 0x9E3779B9u ^ static_cast<std::uint32_t>(size);
        for (std::uint8_t& b : bytes) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        const std::string path = dir + "/file" + std::to_string(size);
        testing_support::write_file(path, bytes);
        zidura::FileHashes hashes;
        ASSERT_EQ(zidura::hash_file(path.c_str(), buffer.data(), buffer.size(), hashes),
                  zidura::HashRead::Ok);
        // Eight digits and the terminating null; %08x keeps leading zeros, as the script's format
        // does.
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(hashes.crc));
        const std::string ours = std::to_string(hashes.size) + " " + crc + " " +
                                 hex(hashes.md5, zidura::kMd5Size) + " " +
                                 hex(hashes.sha1, zidura::kSha1Size) + "\n";
        const testing_support::ProgramResult python =
            testing_support::run_program(ZIDURA_PYTHON3, {script, path}, dir);
        ASSERT_EQ(python.status, 0) << python.errors;
        EXPECT_EQ(ours, python.output) << size;
    }
    zidura::FileHashes hashes;
    // A missing file must be told apart from an empty one, which the loop expects to hash as Ok
    // with size 0.
    EXPECT_EQ(zidura::hash_file((dir + "/none").c_str(), buffer.data(), buffer.size(), hashes),
              zidura::HashRead::CannotOpen);
}

} // namespace
