// Appliers for the patches zidura writes, to check them from outside: BPS and PPF applied here,
// written from the formats' public descriptions alone (BPS by its author's description, PPF by
// PPF3.txt), sharing no code with the writers; VCDIFF applied by Debian's xdelta3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace patch_apply {

using Bytes = std::vector<std::uint8_t>;

// Applies a BPS patch as a careful patcher does: refuses a malformed patch, an action reaching
// outside the source, the target or the patch, and any of the three CRC-32s that does not
// match. "" on success, else why.
std::string bps(const Bytes& source, const Bytes& patch, Bytes& target);

// Applies a PPF 3.0 patch to a copy of `source`: refuses another version, undo data it was
// not asked for, a check block that differs from the source's at 0x9320, and a record past the
// file's end. "" on success, else why.
std::string ppf(const Bytes& source, const Bytes& patch, Bytes& target);

// Debian's xdelta3, or "" when it is not installed.
std::string xdelta3_path();
// Runs `xdelta3 -d -s SOURCE PATCH OUT` on files; "" on success, else what it said.
std::string xdelta3(const std::string& source, const std::string& patch, const std::string& out);

} // namespace patch_apply

// Ends the test without xdelta3: skipped, or failed when ZIDURA_REQUIRE_TOOLS=1.
#define XDELTA3_OR_SKIP() TOOL_OR_SKIP(patch_apply::xdelta3_path(), "xdelta3")
