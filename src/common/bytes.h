// Byte order, through shifts only, never by reading a wider type through a cast: the archive,
// PIC and PNG are big-endian; BMP, ISO 9660's little-endian halves and most image descriptors
// little-endian. The readers take the first byte of the field; the writers move `at` on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zidura {

inline std::uint16_t read_be16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

inline std::uint32_t read_be24(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) << 16 | static_cast<std::uint32_t>(at[1]) << 8 | at[2];
}

inline std::uint32_t read_be32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) << 24 | read_be24(at + 1);
}

inline std::uint16_t read_le16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[1] << 8 | at[0]);
}

inline std::uint32_t read_le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[3]) << 24 | static_cast<std::uint32_t>(at[2]) << 16 |
           static_cast<std::uint32_t>(at[1]) << 8 | at[0];
}

// A field of `bytes` bytes, 1 to 8.
inline std::uint64_t read_be(const std::uint8_t* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | at[i];
    return value;
}

inline std::uint64_t read_le(const std::uint8_t* at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes; i > 0; --i)
        value = value << 8 | at[i - 1];
    return value;
}

inline void put_be16(std::uint8_t*& at, std::uint32_t value) {
    *at++ = static_cast<std::uint8_t>(value >> 8 & 0xFF);
    *at++ = static_cast<std::uint8_t>(value & 0xFF);
}

inline void put_be32(std::uint8_t*& at, std::uint32_t value) {
    put_be16(at, value >> 16);
    put_be16(at, value & 0xFFFF);
}

inline void put_le16(std::uint8_t*& at, std::uint32_t value) {
    *at++ = static_cast<std::uint8_t>(value & 0xFF);
    *at++ = static_cast<std::uint8_t>(value >> 8 & 0xFF);
}

inline void put_le32(std::uint8_t*& at, std::uint32_t value) {
    put_le16(at, value & 0xFFFF);
    put_le16(at, value >> 16);
}

// A cursor over bytes read whole (a descriptor, a table of contents) that stops, and stays
// stopped, at their end: a reader takes field after field and looks at `ok` once.
struct ByteCursor {
    const std::uint8_t* bytes;
    std::size_t length;
    std::size_t at;
    bool ok;
};

// The next `size` bytes, or null (and the cursor stopped) when fewer are left.
inline const std::uint8_t* take(ByteCursor& c, std::uint64_t size) {
    if (!c.ok || c.at > c.length || c.length - c.at < size) {
        c.ok = false;
        return nullptr;
    }
    const std::uint8_t* here = c.bytes + c.at;
    c.at += static_cast<std::size_t>(size);
    return here;
}

// The next little-endian field of `size` bytes, 1 to 8; 0 once the cursor has stopped.
inline std::uint64_t take_le(ByteCursor& c, int size) {
    const std::uint8_t* here = take(c, static_cast<std::uint64_t>(size));
    return here != nullptr ? read_le(here, size) : 0;
}

} // namespace zidura
