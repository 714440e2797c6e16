// The body of the run search, included by each file that builds it for an instruction set,
// after that file has defined `equal_lanes` for it. Everything here has internal linkage: each
// build keeps its own copy, and a copy built for AVX2 can never stand in for the other.
//
// Only compiler builtins, no library function, so that nothing built for AVX2 is shared.

namespace zidura {
namespace {

// The preferred lane of a row's mask: of the same row the nearest (horizontal -1 first, down
// to -8), of a row up the leftmost (-8 first, up to 7).
int preferred_lane(unsigned bits, int v) {
    return v == 0 ? (31 - __builtin_clz(bits)) / 2 : __builtin_ctz(bits) / 2;
}

struct Run {
    std::uint32_t length; // pixels; 0 when no distance gives even one
    std::uint8_t b1;      // the token's second byte
};

// The longest copy run from pixel p, up to `limit` pixels, over every legal distance: the
// pixels from p on equal, one for one, the pixels at that distance (a run may overlap the pixels
// it writes, as the decoder copies one at a time). Of equally long runs the first in the order
// of preference: the same row, then one row up, two rows up and so on.
//
// A row's sixteen distances are sixteen neighbouring pixels, so one compare follows all of them
// a pixel further; a row is given up once none is left. A row can only beat the longest run so
// far with a lane that matches at its end, which is tested first: most rows stop there.
Run longest_run(const SearchPicture& picture, std::uint32_t p, std::uint32_t limit) {
    const std::uint16_t* here = picture.pixels + p;
    // The first pixel's compares of every row at once, with no branch between them: in a noisy
    // picture most rows end there.
    unsigned first[kRowsUp + 1];
    unsigned any = 0;
    for (int v = 0; v <= picture.rows; ++v) {
        first[v] =
            picture.legal[v] &
            equal_lanes(here + kLeftmost - static_cast<std::ptrdiff_t>(v) * picture.width, here[0]);
        any |= first[v];
    }
    Run best{0, 0};
    if (any == 0) return best;
    for (int v = 0; v <= picture.rows; ++v) {
        unsigned alive = first[v];
        if (alive == 0) continue;
        const std::uint16_t* row =
            here + kLeftmost - static_cast<std::ptrdiff_t>(v) * picture.width;
        if (best.length > 0) alive &= equal_lanes(row + best.length, here[best.length]);
        if (alive == 0) continue;
        std::uint32_t i = 1; // every lane alive matches the first pixel
        for (; i < limit; ++i) {
            const unsigned same = alive & equal_lanes(row + i, here[i]);
            if (same == 0) break;
            alive = same;
        }
        // The lanes still alive when the last went out have this row's longest run, i.
        if (i > best.length) best = {i, distance_byte(kLeftmost + preferred_lane(alive, v), v)};
        if (best.length == limit) break; // nothing can be longer
    }
    return best;
}

// The longest token at every step is the best: the farthest position a token from p reaches,
// p plus its longest run, never decreases with p, for the run from p continues from p + 1 one
// pixel shorter (and a literal reaches p + 1). So no shorter token can leave a position from
// which the rest takes fewer tokens.
std::size_t encode_runs(const SearchPicture& picture, std::uint32_t goal, std::uint8_t* tokens,
                        std::size_t capacity) {
    constexpr std::uint32_t kLongest = 127;
    std::size_t length = 0;
    for (std::uint32_t p = 0; p < goal;) {
        if (length + 2 > capacity) return 0;
        const std::uint32_t left = goal - p;
        const Run run = longest_run(picture, p, left < kLongest ? left : kLongest);
        if (run.length >= 2) {
            tokens[length] = static_cast<std::uint8_t>(run.length);
            tokens[length + 1] = run.b1;
            p += run.length;
        } else {
            const std::uint16_t pixel = picture.pixels[p];
            tokens[length] = static_cast<std::uint8_t>(0x80 | pixel >> 8);
            tokens[length + 1] = static_cast<std::uint8_t>(pixel);
            ++p;
        }
        length += 2;
    }
    return length;
}

} // namespace
} // namespace zidura
