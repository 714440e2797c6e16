// bench_walk_disc: a disc folder whose archive holds no picture, for timing the walk alone.
//
//   filler  sectors of random bytes that fail the candidate test: the walk reads 36 bytes of
//           each and moves on, so the run measures the cost of examining a sector;
//   zeros   all-zero sectors, each a candidate of neither kind: the walk prints a progress line
//           for every one, so against a filler disc of the same size the run measures the cost
//           of the progress line.
//
// usage: bench_walk_disc filler|zeros MEGABYTES OUTDIR
// Exit status: 0 on success, 1 when the folder could not be written, 2 for a bad command line.

#include "fixture/fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const bool filler = argc == 4 && std::strcmp(argv[1], "filler") == 0;
    const bool zeros = argc == 4 && std::strcmp(argv[1], "zeros") == 0;
    const long megabytes = argc == 4 ? std::strtol(argv[2], nullptr, 10) : 0;
    if ((!filler && !zeros) || megabytes <= 0 || megabytes > 100000) {
        std::fprintf(stderr, "usage: bench_walk_disc filler|zeros MEGABYTES OUTDIR\n");
        return 2;
    }
    const std::string dir = argv[3];
    const std::string path = fixture::archive_path(dir);
    std::FILE* out = nullptr;
    if (fixture::write_disc_marker(dir, 1)) out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "bench_walk_disc: cannot create %s\n", path.c_str());
        return 1;
    }
    fixture::ArchiveBuilder builder;
    builder.sink = out;
    fixture::start_archive(builder, std::string("bench_walk_disc ") + argv[1]);
    // In pieces, so that the archive never lives in memory whole.
    constexpr int kPiece = 512; // sectors
    const long sectors = megabytes * 1024 * 1024 / static_cast<long>(fixture::kSectorSize) - 1;
    for (long done = 0; done < sectors; done += kPiece) {
        const int n = static_cast<int>(sectors - done < kPiece ? sectors - done : kPiece);
        if (filler) {
            fixture::add_filler(builder, n, static_cast<std::uint64_t>(done));
        } else {
            fixture::add_zero_sectors(builder, n);
        }
        fixture::flush_archive(builder);
    }
    const bool written = fixture::flush_archive(builder);
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "bench_walk_disc: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
