// The root directory of the disc, read here for every image and drive: libiso9660's directory
// reader reads past its buffer on a broken Joliet name.
#include <cstring>
#include <strings.h>

#include "common/bytes.h"
#include "disc/image_kinds.h"

namespace zidura {
namespace {

// The length of a directory name without its version suffix (";1") and without the dot an
// ISO 9660 name keeps when it has no extension ("DISK01.;1").
std::size_t listed_length(const char* listed) {
    std::size_t length = std::strlen(listed);
    std::size_t digits = length;
    while (digits > 0 && listed[digits - 1] >= '0' && listed[digits - 1] <= '9')
        --digits;
    if (digits < length && digits > 0 && listed[digits - 1] == ';') length = digits - 1;
    if (length > 0 && listed[length - 1] == '.') --length;
    return length;
}

// Picks `name` among the files of a root directory, one listed name at a time. An exact match
// wins over one that differs in case only, as in a folder.
struct RootMatch {
    const char* name;
    std::size_t name_length;
    bool found;
    bool exact;
    RootFile file;
};

void consider(RootMatch& match, const char* listed, std::uint32_t first_block, std::uint64_t size) {
    if (listed_length(listed) != match.name_length) return;
    if (strncasecmp(listed, match.name, match.name_length) != 0) return;
    bool same_case = std::strncmp(listed, match.name, match.name_length) == 0;
    if (match.found && (match.exact || !same_case)) return;
    match.file = {first_block, size};
    match.found = true;
    match.exact = same_case;
}

// Root directories longer than this are not searched further: the game's root holds a handful
// of files, and a broken length must not send the search through the whole image.
constexpr std::uint32_t kMaxRootBlocks = 64;

// Volume descriptors looked at from block 16 on before giving up on finding their end.
constexpr std::uint32_t kMaxDescriptors = 32;

// The volume descriptors from block 16 on give the root's extent: a Joliet one (a
// supplementary descriptor with the escape sequence %/@, %/C or %/E) where there is one, since
// its names keep their case and suffixes, as libiso9660 would read them; else the primary one.
// The directory's records give each name, place and size.
bool find_in_root(DiscImage& image, RootMatch& match) {
    std::uint8_t block[kSectorSize];
    std::uint8_t root[34];
    bool found_root = false;
    bool joliet = false;
    for (std::uint32_t n = 16; n < 16 + kMaxDescriptors && !joliet; ++n) {
        if (read_blocks(image, nullptr, image.raw.base + n, block, 1) != 1) return false;
        if (std::memcmp(block + 1, "CD001", 5) != 0 || block[0] == 255) break;
        bool is_joliet = block[0] == 2 && block[88] == '%' && block[89] == '/' &&
                         (block[90] == '@' || block[90] == 'C' || block[90] == 'E');
        if ((block[0] == 1 && !found_root) || is_joliet) {
            std::memcpy(root, block + 156, sizeof root);
            found_root = true;
            joliet = is_joliet;
        }
    }
    if (!found_root) return false;
    std::uint32_t extent = read_le32(root + 2);
    std::uint32_t blocks = (read_le32(root + 10) + kSectorSize - 1) / kSectorSize;
    if (blocks > kMaxRootBlocks) blocks = kMaxRootBlocks;
    for (std::uint32_t n = 0; n < blocks; ++n) {
        if (read_blocks(image, nullptr, std::uint64_t{extent} + n, block, 1) != 1) return false;
        std::size_t at = 0;
        while (at + 33 <= kSectorSize && block[at] != 0) {
            std::size_t length = block[at];
            std::size_t name_length = block[at + 32];
            if (length < 33 || at + length > kSectorSize || 33 + name_length > length) break;
            const std::uint8_t* name = block + at + 33;
            bool directory = (block[at + 25] & 0x02) != 0;
            bool special = name_length == 1 && name[0] <= 1; // "." and ".."
            if (!directory && !special) {
                // Joliet names are UCS-2, most significant byte first; a character beyond
                // ASCII matches no name the program looks for.
                char listed[256];
                std::size_t chars = joliet ? name_length / 2 : name_length;
                for (std::size_t i = 0; i < chars; ++i) {
                    bool ascii = !joliet || (name[2 * i] == 0 && name[2 * i + 1] < 0x80);
                    listed[i] = static_cast<char>(!ascii   ? '?'
                                                  : joliet ? name[2 * i + 1]
                                                           : name[i]);
                }
                listed[chars] = '\0';
                consider(match, listed, read_le32(block + at + 2), read_le32(block + at + 10));
            }
            at += length;
        }
    }
    return match.found;
}

} // namespace

bool find_root_file(DiscImage& image, const char* name, RootFile& file) {
    RootMatch match{name, std::strlen(name), false, false, {}};
    if (!find_in_root(image, match)) return false;
    file = match.file;
    return true;
}

} // namespace zidura
