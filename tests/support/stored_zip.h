// Zip archives and gzip files made in code, their data stored rather than compressed, for the
// fuzz seeds, where no program is run: written from PKWARE's APPNOTE.TXT (local file headers,
// the central directory and its end record) and RFC 1951/1952 (stored deflate blocks inside a
// gzip member).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stored_zip {

using Member = std::pair<std::string, std::vector<std::uint8_t>>;

// A zip archive holding `members` in order, each stored.
std::vector<std::uint8_t> zip(const std::vector<Member>& members);

// A gzip file of `data`, in stored deflate blocks.
std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& data);

} // namespace stored_zip
