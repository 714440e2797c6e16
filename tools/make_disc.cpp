// make_disc: writes a disc folder (marker file DISK0n and the archive ROZURE.DEZ) for tests
// and the demo.
//
// Exit status: 0 when the folder is complete, 1 when it could not be written, 2 for a bad
// command line.

#include "fixture/fixture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Settings for one run, holding the defaults that apply when an option is absent. parse_options
// overwrites them in place, so a repeated option takes its last value.
struct Options {
    int disc = 1;
    std::uint64_t seed = 1;
    int pictures = 0; // 0: the sample disc
    bool bench = false;
    // Points into argv, so nothing here owns or frees it. Null means no folder has been seen yet,
    // which parse_options uses to detect both a missing and a second folder.
    const char* outdir = nullptr;
};

void usage(std::FILE* out) {
    std::fputs("usage: make_disc [--disc N] [--seed S] [--pictures K] [--bench] OUTDIR\n"
               "  Writes OUTDIR/DISK0N and OUTDIR/ROZURE.DEZ.\n"
               "  default       the sample disc: a handful of pictures of both entry kinds\n"
               "  --pictures K  K generated pictures of mixed kinds and sizes\n"
               "  --bench       a CD-sized archive (~650 MB, ~3000 pictures)\n"
               "  --disc N      disc number 1..4 (default 1)\n"
               "  --seed S      seed of the generated pictures (default 1)\n",
               out);
}

// Accepts text only if all of it is one number no greater than max; value is left untouched on
// failure. Null is rejected too, which covers an option given as the last argument with no value
// after it.
bool parse_number(const char* text, std::uint64_t max, std::uint64_t& value) {
    if (text == nullptr || *text == '\0' || *text == '-') return false;
    // strtoull sets errno on overflow but never clears it, so an old error would otherwise reject
    // a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 picks the radix from the prefix: "16" and "0x10" both give 16, while "010" gives 8.
    const unsigned long long v = std::strtoull(text, &end, 0);
    // end stops at the first character not consumed, so "12x" leaves it on 'x' and fails.
    if (errno != 0 || *end != '\0' || v > max) return false;
    value = v;
    return true;
}

// Returns 0 on success or the exit status for a bad command line.
int parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        std::uint64_t n = 0;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            usage(stdout);
            std::exit(0);
        } else if (std::strcmp(arg, "--bench") == 0) {
            options.bench = true;
        } else if (std::strcmp(arg, "--disc") == 0) {
            if (!parse_number(value, 4, n) || n < 1) {
                std::fprintf(stderr, "make_disc: --disc needs a number from 1 to 4\n");
                return 2;
            }
            options.disc = static_cast<int>(n);
            // Steps over the value just consumed; without this the loop would read it again as the
            // output folder.
            ++i;
        } else if (std::strcmp(arg, "--seed") == 0) {
            if (!parse_number(value, UINT64_MAX, n)) {
                std::fprintf(stderr, "make_disc: --seed needs a non-negative number\n");
                return 2;
            }
            options.seed = n;
            ++i;
        } else if (std::strcmp(arg, "--pictures") == 0) {
            // Zero is refused because options.pictures uses 0 to mean that the option was not
            // given, and the check against --bench relies on that.
            if (!parse_number(value, 100000, n) || n < 1) {
                std::fprintf(stderr, "make_disc: --pictures needs a number from 1 to 100000\n");
                return 2;
            }
            options.pictures = static_cast<int>(n);
            ++i;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "make_disc: unknown option %s\n", arg);
            return 2;
        } else if (options.outdir == nullptr) {
            // A lone "-" also lands here and is taken as a folder name, since the unknown option
            // test needs a second character.
            options.outdir = arg;
        } else {
            std::fprintf(stderr, "make_disc: more than one output folder (%s)\n", arg);
            return 2;
        }
    }
    if (options.outdir == nullptr) {
        usage(stderr);
        return 2;
    }
    // Checked after the loop so that the order of the two options does not matter.
    if (options.bench && options.pictures != 0) {
        std::fprintf(stderr, "make_disc: --bench and --pictures exclude each other\n");
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = parse_options(argc, argv, options); status != 0) return status;

    const std::string dir = options.outdir;
    if (!fixture::write_disc_marker(dir, options.disc)) {
        std::fprintf(stderr, "make_disc: cannot create %s/DISK0%d\n", dir.c_str(), options.disc);
        return 1;
    }
    fixture::DiscPlan plan;
    if (options.bench) {
        plan = fixture::plan_bench_disc(options.seed);
    } else if (options.pictures > 0) {
        plan = fixture::plan_mixed_disc(options.pictures, options.seed);
    } else {
        plan = fixture::plan_sample_disc(options.seed);
    }

    // Streamed: the bench archive is far larger than anything worth holding in memory.
    const std::string path = fixture::archive_path(dir);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "make_disc: cannot create %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    fixture::ArchiveBuilder builder;
    builder.sink = out;
    fixture::start_archive(builder, "make_disc seed " + std::to_string(options.seed));
    int entries = 0;
    for (const fixture::DiscStep& step : plan.steps) {
        // Steps reach the builder in plan order, and the first one that fails ends the run with
        // status 1, leaving the partly written archive on disk.
        if (!fixture::add_step(builder, step)) {
            std::fprintf(stderr, "make_disc: entry %d (%s %dx%d) does not fit a record\n", entries,
                         fixture::picture_kind_name(step.picture), step.width, step.height);
            std::fclose(out);
            return 1;
        }
        // Counts only Entry steps, and only after success, so the number in the error message
        // above is the zero-based index of the entry being added.
        if (step.what == fixture::StepKind::Entry) ++entries;
    }
    const bool written = fixture::flush_archive(builder);
    // fclose comes first in the condition so that the file is closed even when the flush failed.
    // Its result matters as well, because buffered bytes may reach the disk only now and a full
    // disk can show up here.
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "make_disc: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s: %d entries, %llu bytes, disc %d\n", path.c_str(), entries,
                static_cast<unsigned long long>(fixture::archive_size(builder)), options.disc);
    return 0;
}
