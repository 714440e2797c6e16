#include "support/stored_zip.h"

namespace stored_zip {
namespace {

// CRC-32 of zip and gzip (polynomial 0xEDB88320, reflected), a bit at a time.
std::uint32_t crc32(const std::vector<std::uint8_t>& data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::uint8_t byte : data) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0);
    }
    return ~crc;
}

void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The fields a local header and a central directory header share, from "version needed" on.
void put_common(std::vector<std::uint8_t>& out, const Member& member) {
    put(out, 10, 2);                   // version needed: 1.0
    put(out, 0, 2);                    // flags
    put(out, 0, 2);                    // method: stored
    put(out, 0, 2);                    // time
    put(out, 0x21, 2);                 // date: 1980-01-01
    put(out, crc32(member.second), 4); // CRC-32
    put(out, member.second.size(), 4); // compressed size
    put(out, member.second.size(), 4); // uncompressed size
    put(out, member.first.size(), 2);  // name length
    put(out, 0, 2);                    // extra field length
}

} // namespace

std::vector<std::uint8_t> zip(const std::vector<Member>& members) {
    std::vector<std::uint8_t> out;
    std::vector<std::size_t> offsets;
    for (const Member& member : members) {
        offsets.push_back(out.size());
        put(out, 0x04034B50, 4); // local file header
        put_common(out, member);
        out.insert(out.end(), member.first.begin(), member.first.end());
        out.insert(out.end(), member.second.begin(), member.second.end());
    }
    const std::size_t directory = out.size();
    for (std::size_t i = 0; i < members.size(); ++i) {
        put(out, 0x02014B50, 4); // central directory header
        put(out, 20, 2);         // version made by
        put_common(out, members[i]);
        put(out, 0, 2);          // comment length
        put(out, 0, 2);          // disk number
        put(out, 0, 2);          // internal attributes
        put(out, 0, 4);          // external attributes
        put(out, offsets[i], 4); // offset of the local header
        out.insert(out.end(), members[i].first.begin(), members[i].first.end());
    }
    const std::size_t directory_size = out.size() - directory;
    put(out, 0x06054B50, 4);     // end of central directory
    put(out, 0, 2);              // this disk
    put(out, 0, 2);              // the directory's disk
    put(out, members.size(), 2); // entries on this disk
    put(out, members.size(), 2); // entries in all
    put(out, directory_size, 4);
    put(out, directory, 4);
    put(out, 0, 2); // comment length
    return out;
}

std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 255}; // no name, OS unknown
    std::size_t at = 0;
    do {
        const std::size_t length = data.size() - at < 65535 ? data.size() - at : 65535;
        const bool last = at + length == data.size();
        out.push_back(last ? 1 : 0); // BFINAL, BTYPE 00: stored
        put(out, length, 2);
        put(out, ~length & 0xFFFF, 2);
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < data.size());
    put(out, crc32(data), 4);
    put(out, data.size() & 0xFFFFFFFF, 4);
    return out;
}

} // namespace stored_zip
