/*
 * Decodes a 15-bit PIC file and returns the first breach of the format as text. read_pic checks
 * the header, then repeats one cycle: a length code leads to the next change point, a colour code
 * gives its colour, and an optional chain carries that colour down the rows below. The reads share
 * one BitReader, the Ring follows the colours as they are used, and the chained array holds what
 * chains left on pixels the fill has not reached yet.
 */
#include "support/pic_reader.h"

#include <array>
#include <cstring>

namespace pic_test {
namespace {

constexpr std::size_t kHeaderSize = 21;
constexpr int kSlots = 128;

struct BitReader {
    const std::vector<std::uint8_t>* file;
    std::size_t bit; // absolute bit position in the file
    bool overrun;
};

unsigned read_bit(BitReader& in) {
    // Past the end a read gives zero and sets overrun, which is never cleared, so a caller can
    // read a whole code and check once afterwards.
    if (in.bit >= 8 * in.file->size()) {
        in.overrun = true;
        return 0;
    }
    unsigned byte = (*in.file)[in.bit / 8];
    unsigned value = byte >> (7 - in.bit % 8) & 1;
    ++in.bit;
    return value;
}

// The first bit read ends up highest. n may be at most 32, or early bits are lost.
std::uint32_t read_bits(BitReader& in, int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value = value << 1 | read_bit(in);
    return value;
}

// The colour ring as a reader keeps it: slot numbers name colours, recency decides which slot a
// new colour overwrites.
struct Ring {
    std::array<std::uint16_t, kSlots> colour{};
    std::array<int, kSlots> prev{};
    // The slots form a circle from older to newer, and the one after the newest is the oldest.
    std::array<int, kSlots> next{};
    int newest = 0;
};

void ring_init(Ring& ring) {
    for (int i = 0; i < kSlots; ++i) {
        ring.colour[i] = 0;
        ring.next[i] = (i + 1) % kSlots;
        ring.prev[i] = (i + kSlots - 1) % kSlots;
    }
    // With slot 0 as newest, the first new colour goes into slot 1.
    ring.newest = 0;
}

void ring_use(Ring& ring, int slot) {
    // Relinking the newest slot would link it to itself and break the circle.
    if (slot == ring.newest) return;
    ring.next[ring.prev[slot]] = ring.next[slot];
    ring.prev[ring.next[slot]] = ring.prev[slot];
    // Read after the unlinking, because the slot in use may itself have been the oldest.
    int oldest = ring.next[ring.newest];
    ring.prev[oldest] = slot;
    ring.next[slot] = oldest;
    ring.next[ring.newest] = slot;
    ring.prev[slot] = ring.newest;
    ring.newest = slot;
}

void ring_add(Ring& ring, std::uint16_t colour) {
    // The oldest slot already follows the newest, so stepping onto it makes it the newest with no
    // relinking.
    ring.newest = ring.next[ring.newest];
    ring.colour[ring.newest] = colour;
}

// PIC pixels hold green, red and blue from the top down, with bit 0 unused. Pure green 0xF800
// becomes 0x03E0.
std::uint16_t archive_layout(std::uint16_t pic) {
    unsigned green = pic >> 11 & 31;
    unsigned red = pic >> 6 & 31;
    unsigned blue = pic >> 1 & 31;
    return static_cast<std::uint16_t>(blue << 10 | green << 5 | red);
}

} // namespace

std::string read_pic(const std::vector<std::uint8_t>& file, PicDecoded& decoded) {
    // Emptied first, so a reused object keeps nothing. After an error it may hold the size and
    // some chains, but no pixels.
    decoded = PicDecoded{};
    if (file.size() < kHeaderSize) return "shorter than the header";
    static const std::uint8_t kHeaderStart[] = {'P', 'I', 'C',  '/', 'M', 'M', '/', 'X', 'S',
                                                'S', ':', 0x1A, 0,   0,   0,   0,   15};
    if (std::memcmp(file.data(), kHeaderStart, sizeof kHeaderStart) != 0) return "bad header";
    if ((file.size() - kHeaderSize) % 4 != 0) return "stream is not whole 32-bit words";
    const int width = file[17] << 8 | file[18];
    const int height = file[19] << 8 | file[20];
    if (width == 0 || height == 0) return "empty picture";
    decoded.width = width;
    decoded.height = height;

    const std::size_t total = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint16_t> pic(total, 0);
    std::vector<int> chained(total, -1); // colour a chain left at the pixel, or -1
    Ring ring;
    ring_init(ring);
    BitReader in{&file, 8 * kHeaderSize, false};

    std::uint16_t colour = 0;
    std::size_t next_pixel = 0; // first pixel not yet given its colour
    for (;;) {
        int k = 1;
        while (read_bit(in) == 1) {
            if (++k > 31 || in.overrun) return "runaway length code";
        }
        // k is one more than the number of leading ones. The prefix 0 gives lengths 1 and 2, and
        // the prefix 10 gives 3 to 6.
        std::uint64_t length = read_bits(in, k) + ((std::uint64_t{1} << k) - 1);
        if (in.overrun) return "stream ends inside a length code";
        // The point lies `length` pixels on from the previous one; before the first point the
        // count starts just before pixel 0.
        std::uint64_t point = next_pixel + length - 1;
        if (point > total) return "length runs past the picture";
        // Skipped pixels repeat the colour to their left, across row ends too, until one with a
        // chain's colour changes it.
        for (; next_pixel < point; ++next_pixel) {
            if (chained[next_pixel] >= 0) colour = static_cast<std::uint16_t>(chained[next_pixel]);
            pic[next_pixel] = colour;
        }
        if (point == total) break; // the closing length
        if (chained[point] >= 0) return "change point on a pixel a chain already took";

        if (read_bit(in) == 1) {
            // Seven bits give 0 to 127, exactly the slots of the ring.
            int slot = static_cast<int>(read_bits(in, 7));
            colour = ring.colour[slot];
            ring_use(ring, slot);
        } else {
            colour = static_cast<std::uint16_t>(read_bits(in, 15) << 1);
            ring_add(ring, colour);
        }
        if (in.overrun) return "stream ends inside a colour code";
        pic[point] = colour;
        next_pixel = point + 1;
        ++decoded.points;

        if (read_bit(in) == 0) continue;
        PicChain chain;
        chain.start = point;
        int x = static_cast<int>(point % width);
        int y = static_cast<int>(point / width);
        // The codes are 10 for straight down, 01 and 11 for one column left and right, 0010 and
        // 0011 for two, and 000 for the end. In a picture 5 wide, a chain from pixel 7 (column 2,
        // row 1) with code 01 reaches pixel 11.
        for (;;) {
            unsigned code = read_bits(in, 2);
            int step = 0;
            if (code == 0b10) {
                step = 0;
            } else if (code == 0b01) {
                step = -1;
            } else if (code == 0b11) {
                step = +1;
            } else if (read_bit(in) == 0) {
                break; // 000
            } else {
                step = read_bit(in) == 0 ? -2 : +2;
            }
            if (in.overrun) return "stream ends inside a chain";
            x += step;
            ++y;
            if (y >= height || x < 0 || x >= width) return "chain leaves the picture";
            std::size_t at = static_cast<std::size_t>(y) * width + x;
            if (chained[at] >= 0) return "two chains reach the same pixel";
            // A step always goes down a row, so this pixel lies after the change point and the
            // fill has yet to meet it.
            chained[at] = colour;
            chain.steps.push_back(step);
        }
        // Past the end the bits read as 000, the end code, so a truncated chain leaves the loop as
        // if it were complete.
        if (in.overrun) return "stream ends inside a chain";
        if (chain.steps.empty()) return "chain begun and ended with no step";
        decoded.chains.push_back(chain);
    }

    if (read_bits(in, 8) != 0 || in.overrun) return "no eight zero bits after the closing length";
    std::size_t padding = 8 * file.size() - in.bit;
    // This limit also keeps the next read within the 32 bits that read_bits can return.
    if (padding >= 32) return "more than one word of padding";
    if (read_bits(in, static_cast<int>(padding)) != 0) return "padding bits are not zero";

    decoded.pixels.resize(total);
    for (std::size_t i = 0; i < total; ++i)
        decoded.pixels[i] = archive_layout(pic[i]);
    return "";
}

} // namespace pic_test
