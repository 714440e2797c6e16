// Putting pictures back: the real program run over discs built here, its new archive or image
// compared byte for byte with the input and extracted again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixture/fixture.h"
#include "support/disc_images.h"
#include "support/end_to_end.h"
#include "support/run_program.h"

#include <png.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using fixture::EntryKind;
using fixture::Picture;
using fixture::PictureKind;
using testing_support::read_file;
using testing_support::run_zidura;
using testing_support::write_file;

// The disc: pictures of both kinds with filler between them, a picture too small for a file,
// and a flat picture whose entry has little room.
struct Sample {
    std::vector<Picture> pictures; // entry n's picture, as the disc's tokens give it
    std::vector<std::uint64_t> offsets;
    Bytes archive;
};

const Sample& sample() {
    static const Sample disc = [] {
        Sample s;
        fixture::ArchiveBuilder builder;
        fixture::start_archive(builder);
        auto add = [&](const Picture& picture, EntryKind kind, std::uint8_t key) {
            s.pictures.push_back(picture);
            s.offsets.push_back(
                fixture::add_entry(builder, fixture::make_picture_entry(picture, kind, key)));
        };
        add(fixture::make_picture(PictureKind::Shapes, 40, 30, 1), EntryKind::Direct, 0x5A);
        fixture::add_filler(builder, 2, 7);
        add(fixture::make_picture(PictureKind::Scene, 33, 17, 2), EntryKind::Prefixed, 0xA5);
        add(fixture::make_picture(PictureKind::Noise, 8, 8, 3), EntryKind::Direct, 0x11);
        fixture::add_zero_sectors(builder, 1);
        add(fixture::make_picture(PictureKind::Gradient, 64, 48, 4), EntryKind::Direct, 0x00);
        Picture flat;
        flat.width = 32;
        flat.height = 32;
        flat.pixels.assign(32 * 32, fixture::rgb15(3, 20, 9));
        add(flat, EntryKind::Prefixed, 0x42);
        fixture::add_filler(builder, 1, 8);
        add(fixture::make_picture(PictureKind::Text, 50, 20, 5), EntryKind::Direct, 0x77);
        s.archive = builder.bytes;
        return s;
    }();
    return disc;
}

constexpr int kTooSmall = 2; // the 8 x 8 entry: no file
constexpr int kFlat = 4;     // one colour: its entry is one sector, nearly empty
constexpr int kLast = 5;

std::string name_of(int entry, const char* extension = ".BMP", char letter = 'A') {
    char name[32];
    std::snprintf(name, sizeof name, "TAWN%c%03X%s", letter, entry, extension);
    return name;
}

Picture swapped(const Picture& picture) {
    Picture out = picture;
    for (std::uint16_t& p : out.pixels)
        p = fixture::rgb15(p >> 10 & 31, p >> 5 & 31, p & 31);
    return out;
}

// Noise of the picture's size: no copy run helps it, so it needs far more tokens.
Picture noisy(const Picture& picture) {
    Picture out = fixture::make_picture(PictureKind::Noise, picture.width, picture.height, 99);
    return out;
}

std::vector<std::string> files_in(const std::string& dir) {
    return testing_support::list_files(dir);
}

// Runs quietly, so that the console holds only the run's own lines; a run that waits on what
// it should never have opened (a FIFO) is killed at its deadline and fails.
testing_support::ProgramResult run(std::vector<std::string> args, const std::string& cwd) {
    args.insert(args.begin(), "-q");
    return run_zidura(args, cwd, 120);
}

// A disc folder `disc` in `root` and its extraction `bmp`.
void make_disc(const std::string& root, const Bytes& archive = sample().archive) {
    ASSERT_TRUE(fixture::write_disc_folder(root + "/disc", 1, archive));
    ASSERT_EQ(run({"-o", "bmp", "disc"}, root).status, 0);
}

// The archive extracted again from a new archive file, into `folder`.
void extract_archive(const std::string& root, const std::string& archive,
                     const std::string& folder) {
    fs::remove_all(root + "/again");
    ASSERT_TRUE(fixture::write_disc_folder(root + "/again", 1, read_file(archive)));
    ASSERT_EQ(run({"-o", folder, "again"}, root).status, 0);
}

bool same_files(const std::string& a, const std::string& b) {
    std::vector<std::string> names = files_in(a);
    if (names != files_in(b)) return false;
    for (const std::string& name : names)
        if (read_file(a + "/" + name) != read_file(b + "/" + name)) return false;
    return true;
}

// ---- Unchanged round trip -------------------------------------------------------------------

enum class Input { Folder, Iso, CueBin };

struct RoundTripCase {
    const char* name;
    Input input;
    const char* format; // of the extraction put back
};

class ReplaceRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// A whole extraction put back unchanged gives the input again, byte for byte.
TEST_P(ReplaceRoundTrip, UnchangedFolderGivesTheInputBack) {
    const RoundTripCase& c = GetParam();
    const std::string root = testing_support::fresh_dir();
    ASSERT_TRUE(fixture::write_disc_folder(root + "/disc", 1, sample().archive));
    std::string disc = "disc", out = "new.dez";
    std::vector<std::pair<std::string, std::string>> compared = {{"disc/ROZURE.DEZ", "new.dez"}};
    if (c.input != Input::Folder) {
        if (!disc_images::have_mastering_tool()) GTEST_SKIP() << "no mastering tool";
        ASSERT_TRUE(disc_images::make_iso(root + "/disc", root + "/disc.iso",
                                          disc_images::IsoNames::Plain));
        disc = "disc.iso", out = "new.iso";
        compared = {{"disc.iso", "new.iso"}};
        if (c.input == Input::CueBin) {
            ASSERT_TRUE(disc_images::make_bin_cue(root + "/disc.iso", root + "/Disc (1).bin",
                                                  root + "/Disc (1).cue", {}));
            disc = "Disc (1).cue", out = "new.cue";
            compared = {{"Disc (1).bin", "new.bin"}};
        }
    }
    ASSERT_EQ(run({"-f", c.format, "-o", "pictures", disc}, root).status, 0);
    write_file(root + "/pictures/notes.txt", {'h', 'i'});

    testing_support::ProgramResult result = run({"-r", "pictures", "-o", out, disc}, root);
    EXPECT_EQ(result.output,
              "1 other files skipped![pictures]\n"
              "completed! pictures replaced: 0, showing replaced pixels: 0, unchanged: "
              "5; their tokens: 0 before, 0 now\n");
    ASSERT_EQ(result.status, 0);
    for (const auto& [input, output] : compared)
        EXPECT_EQ(read_file(root + "/" + input), read_file(root + "/" + output)) << output;
    if (c.input == Input::CueBin) {
        // The sheet names the new .bin, and is otherwise the input's.
        std::string sheet(reinterpret_cast<const char*>(read_file(root + "/new.cue").data()),
                          read_file(root + "/new.cue").size());
        EXPECT_NE(sheet.find("FILE \"new.bin\" BINARY"), std::string::npos) << sheet;
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReplaceRoundTrip,
                         ::testing::Values(RoundTripCase{"folder_bmp", Input::Folder, "bmp"},
                                           RoundTripCase{"folder_png", Input::Folder, "png"},
                                           RoundTripCase{"iso_bmp", Input::Iso, "bmp"},
                                           RoundTripCase{"iso_png", Input::Iso, "png"},
                                           RoundTripCase{"cue_bin_bmp", Input::CueBin, "bmp"}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- A changed picture ----------------------------------------------------------------------

// The changed pictures come back from the new archive as edited; the entry keeps its place and
// every byte outside it is the input's.
TEST(Replace, ChangedPicturesExtractAsEditedInPlace) {
    const std::string root = testing_support::fresh_dir();
    make_disc(root);
    const Sample& s = sample();
    for (int entry : {1, kLast})
        write_file(root + "/bmp/" + name_of(entry), end_to_end::bmp_of(swapped(s.pictures[entry])));

    testing_support::ProgramResult result =
        run({"--replace", "bmp", "-o", "new.dez", "disc"}, root);
    ASSERT_EQ(result.status, 0) << result.output;
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "picture replaced![TAWNA001.BMP, entry 001 at 0x%08llX]\n"
                  "picture replaced![TAWNA005.BMP, entry 005 at 0x%08llX]\n",
                  static_cast<unsigned long long>(s.offsets[1]),
                  static_cast<unsigned long long>(s.offsets[kLast]));
    EXPECT_EQ(result.output.substr(0, result.output.find("completed!")), expected);
    EXPECT_EQ(result.output.find(
                  "completed! pictures replaced: 2, showing replaced pixels: 0, unchanged: 3"),
              std::strlen(expected));

    const Bytes in = read_file(root + "/disc/ROZURE.DEZ");
    const Bytes out = read_file(root + "/new.dez");
    ASSERT_EQ(in.size(), out.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        bool inside = false;
        for (int entry : {1, kLast})
            inside |=
                i >= s.offsets[entry] && i < s.offsets[entry] + in[s.offsets[entry] + 3] * 2048u;
        if (!inside) {
            ASSERT_EQ(in[i], out[i]) << "byte " << i;
        }
    }
    extract_archive(root, root + "/new.dez", "again_bmp");
    EXPECT_TRUE(same_files(root + "/bmp", root + "/again_bmp"));

    // The edited files alone give the same archive; an existing folder gets ROZURE.DEZ.
    fs::create_directories(root + "/edited");
    fs::create_directories(root + "/into");
    for (int entry : {1, kLast})
        fs::copy_file(root + "/bmp/" + name_of(entry), root + "/edited/" + name_of(entry));
    ASSERT_EQ(run({"-r", "edited", "-o", "into", "disc"}, root).status, 0);
    EXPECT_EQ(read_file(root + "/into/ROZURE.DEZ"), out);
}

// A PNG as libpng writes it, in another colour type than zidura's own; pixel 0 gets `alpha`
// where the type has alpha. A palette holds the picture's colours, grey its red level.
Bytes png_of(const Picture& picture, int color_type, int bit_depth, bool interlaced,
             unsigned alpha = 255) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes bytes;
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            Bytes& out = *static_cast<Bytes*>(png_get_io_ptr(p));
            out.insert(out.end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, picture.width, picture.height, bit_depth, color_type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<std::uint16_t> colours;
    const int channels = color_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                         : color_type == PNG_COLOR_TYPE_RGB     ? 3
                                                                : 1;
    const int width_bytes = picture.width * channels * bit_depth / 8;
    std::vector<Bytes> rows(picture.height, Bytes(width_bytes));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned v = picture.pixels[y * picture.width + x];
            const unsigned levels[4] = {(v & 31) << 3, (v >> 5 & 31) << 3, (v >> 10 & 31) << 3,
                                        x == 0 && y == 0 ? alpha : 255};
            if (color_type == PNG_COLOR_TYPE_PALETTE) {
                auto at = std::find(colours.begin(), colours.end(), v);
                if (at == colours.end()) {
                    colours.push_back(static_cast<std::uint16_t>(v));
                    palette.push_back({static_cast<png_byte>(levels[0]),
                                       static_cast<png_byte>(levels[1]),
                                       static_cast<png_byte>(levels[2])});
                    at = colours.end() - 1;
                }
                rows[y][x] = static_cast<std::uint8_t>(at - colours.begin());
                continue;
            }
            for (int k = 0; k < channels; ++k) {
                if (bit_depth == 16) {
                    rows[y][(x * channels + k) * 2] = static_cast<std::uint8_t>(levels[k]);
                    // The low byte of a colour is dropped; full alpha is 0xFFFF.
                    rows[y][(x * channels + k) * 2 + 1] = k == 3 ? 0xFF : 0x5A;
                } else {
                    rows[y][x * channels + k] = static_cast<std::uint8_t>(levels[k]);
                }
            }
        }
    if (color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows)
        pointers.push_back(row.data());
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

Picture grey(const Picture& picture) {
    Picture out = picture;
    for (std::uint16_t& p : out.pixels)
        p = fixture::rgb15(p & 31, p & 31, p & 31);
    return out;
}

// Few colours, so that a palette holds them all.
Picture posterised(const Picture& picture) {
    Picture out = picture;
    for (std::uint16_t& p : out.pixels)
        p = fixture::rgb15(p & 24, p >> 5 & 16, p >> 10 & 24);
    return out;
}

// PNG files as image editors save them, of other colour types, depths and interlacing, give
// the same archive as the BMP files of the same pictures.
TEST(Replace, PngOfOtherColourTypesIsAccepted) {
    const std::string root = testing_support::fresh_dir();
    make_disc(root);
    const Sample& s = sample();
    struct Kind {
        const char* name;
        int color_type, bit_depth;
        bool interlaced;
        Picture (*edit)(const Picture&);
    };
    const Kind kinds[] = {
        {"rgb", PNG_COLOR_TYPE_RGB, 8, false, swapped},
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, swapped},
        {"rgb16_interlaced", PNG_COLOR_TYPE_RGB, 16, true, swapped},
        {"rgba16_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, swapped},
        {"grey", PNG_COLOR_TYPE_GRAY, 8, false, grey},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, false, posterised},
    };
    char offset[16];
    std::snprintf(offset, sizeof offset, "%08llX", static_cast<unsigned long long>(s.offsets[1]));
    for (const Kind& kind : kinds) {
        const Picture edited = kind.edit(s.pictures[1]);
        write_file(root + "/bmp/" + name_of(1), end_to_end::bmp_of(edited));
        fs::remove(root + "/from_bmp.dez");
        ASSERT_EQ(run({"-r", "bmp", "-o", "from_bmp.dez", "disc"}, root).status, 0) << kind.name;
        fs::remove_all(root + "/png");
        fs::create_directories(root + "/png");
        write_file(root + "/png/tawna001.png",
                   png_of(edited, kind.color_type, kind.bit_depth, kind.interlaced));
        fs::remove(root + "/from_png.dez");
        testing_support::ProgramResult result =
            run({"-r", "png", "-o", "from_png.dez", "disc"}, root);
        ASSERT_EQ(result.status, 0) << result.output << kind.name;
        EXPECT_EQ(result.output.substr(0, result.output.find('\n')),
                  std::string("picture replaced![tawna001.png, entry 001 at 0x") + offset + "]")
            << kind.name;
        EXPECT_EQ(read_file(root + "/from_png.dez"), read_file(root + "/from_bmp.dez"))
            << kind.name;
    }
}

// One pixel short of full alpha refuses the picture.
TEST(Replace, APixelNotFullyOpaqueIsRefused) {
    const std::string root = testing_support::fresh_dir();
    make_disc(root);
    for (int depth : {8, 16}) {
        fs::remove_all(root + "/png");
        fs::create_directories(root + "/png");
        write_file(root + "/png/TAWNA001.PNG", png_of(swapped(sample().pictures[1]),
                                                      PNG_COLOR_TYPE_RGB_ALPHA, depth, false, 254));
        testing_support::ProgramResult result = run({"-r", "png", "-o", "new.dez", "disc"}, root);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "picture not opaque![TAWNA001.PNG]\n") << depth;
        EXPECT_FALSE(fs::exists(root + "/new.dez"));
        EXPECT_FALSE(fs::exists(root + "/new.dez.tmp"));
    }
}

// ---- Failures -------------------------------------------------------------------------------

struct ErrorCase {
    const char* name;
    // Prepares the picture folder `bmp` (a whole extraction, entry 1 already edited) in `root`;
    // returns the arguments after "-q".
    std::vector<std::string> (*prepare)(const std::string& root);
    const char* message; // the one line, %s for nothing
    const char* out;     // where nothing may appear
};

std::vector<std::string> replace_into(const char* out, bool grow = false) {
    std::vector<std::string> args = {"-r", "bmp", "-o", out, "disc"};
    if (grow) args.insert(args.begin(), "--grow");
    return args;
}

const ErrorCase kErrors[] = {
    {"other_size",
     [](const std::string& root) {
         Picture other = fixture::make_picture(PictureKind::Shapes, 41, 30, 1);
         write_file(root + "/bmp/" + name_of(kLast), end_to_end::bmp_of(other));
         return replace_into("new.dez");
     },
     "picture size differs![TAWNA005.BMP is 41x30, entry 005 is 50x20]\n", "new.dez"},
    {"truncated",
     [](const std::string& root) {
         Bytes bmp = read_file(root + "/bmp/" + name_of(kLast));
         bmp.resize(bmp.size() - 10);
         write_file(root + "/bmp/" + name_of(kLast), bmp);
         return replace_into("new.dez");
     },
     "picture truncated![TAWNA005.BMP]\n", "new.dez"},
    {"not_a_picture",
     [](const std::string& root) {
         write_file(root + "/bmp/" + name_of(kLast), {'n', 'o', 't', 'e', 's', '\n'});
         return replace_into("new.dez");
     },
     "not a readable picture![TAWNA005.BMP: neither PNG nor BMP]\n", "new.dez"},
    {"bmp_of_2_bits",
     [](const std::string& root) {
         Bytes bmp = read_file(root + "/bmp/" + name_of(kLast));
         bmp[28] = 2; // bits a pixel: a depth no BMP has
         write_file(root + "/bmp/" + name_of(kLast), bmp);
         return replace_into("new.dez");
     },
     "not a readable picture![TAWNA005.BMP: BMP of 2 bits]\n", "new.dez"},
    {"fifo_picture",
     [](const std::string& root) {
         fs::remove(root + "/bmp/" + name_of(3));
         EXPECT_EQ(mkfifo((root + "/bmp/" + name_of(3)).c_str(), 0600), 0);
         return replace_into("new.dez");
     },
     "not a regular file![TAWNA003.BMP]\n", "new.dez"},
    {"device_picture",
     [](const std::string& root) {
         fs::remove(root + "/bmp/" + name_of(3));
         fs::create_symlink("/dev/zero", root + "/bmp/" + name_of(3));
         return replace_into("new.dez");
     },
     "not a regular file![TAWNA003.BMP]\n", "new.dez"},
    {"no_such_entry",
     [](const std::string& root) {
         fs::copy_file(root + "/bmp/" + name_of(0), root + "/bmp/" + name_of(0xFF));
         return replace_into("new.dez");
     },
     "no such picture on this disc![TAWNA0FF.BMP]\n", "new.dez"},
    {"entry_without_file",
     [](const std::string& root) {
         fs::copy_file(root + "/bmp/" + name_of(0), root + "/bmp/" + name_of(kTooSmall));
         return replace_into("new.dez");
     },
     "no such picture on this disc![TAWNA002.BMP]\n", "new.dez"},
    {"other_disc",
     [](const std::string& root) {
         fs::copy_file(root + "/bmp/" + name_of(0), root + "/bmp/" + name_of(3, ".bmp", 'B'));
         return replace_into("new.dez");
     },
     "picture of another disc![TAWNB003.bmp, this is disc 1]\n", "new.dez"},
    {"two_files",
     [](const std::string& root) {
         fs::copy_file(root + "/bmp/" + name_of(3), root + "/bmp/" + name_of(3, ".png"));
         return replace_into("new.dez");
     },
     "two files for one picture![TAWNA003.BMP, TAWNA003.png]\n", "new.dez"},
    {"too_big",
     [](const std::string& root) {
         write_file(root + "/bmp/" + name_of(kFlat),
                    end_to_end::bmp_of(noisy(sample().pictures[kFlat])));
         return replace_into("new.dez");
     },
     "picture does not fit![TAWNA004.BMP needs 2100 bytes, entry 004 has 2048]\n", "new.dez"},
    {"first_failure_wins",
     [](const std::string& root) {
         // Entries 4 and 5 fail on workers, in either order: entry 4 is told.
         write_file(root + "/bmp/" + name_of(kFlat),
                    end_to_end::bmp_of(noisy(sample().pictures[kFlat])));
         write_file(root + "/bmp/" + name_of(kLast), {'B', 'M'});
         // And the walk's end finds a name with no entry.
         fs::copy_file(root + "/bmp/" + name_of(0), root + "/bmp/" + name_of(0xFF));
         return replace_into("new.dez");
     },
     "picture does not fit![TAWNA004.BMP needs 2100 bytes, entry 004 has 2048]\n", "new.dez"},
    {"out_is_the_input", [](const std::string&) { return replace_into("disc/ROZURE.DEZ"); },
     "output inside the disc folder![disc/ROZURE.DEZ]\n", "disc/ROZURE.DEZ.tmp"},
    {"out_inside_the_disc",
     [](const std::string& root) {
         fs::create_directories(root + "/disc/sub");
         return replace_into("disc/sub/../sub");
     },
     "output inside the disc folder![disc/sub/../sub/ROZURE.DEZ]\n", "disc/sub/ROZURE.DEZ"},
    {"out_inside_the_pictures", [](const std::string&) { return replace_into("bmp/new.dez"); },
     "output inside the picture folder![bmp/new.dez]\n", "bmp/new.dez"},
    {"out_unwritable", [](const std::string&) { return replace_into("missing/new.dez"); },
     "file create errror.[missing/new.dez]\n", "missing"},
    {"out_is_a_folder_taken",
     [](const std::string& root) {
         fs::create_directories(root + "/taken/ROZURE.DEZ");
         return replace_into("taken");
     },
     "file create errror.[taken/ROZURE.DEZ]\n", "taken/ROZURE.DEZ.tmp"},
};

class ReplaceFailure : public ::testing::TestWithParam<ErrorCase> {};

// Each failure is one line naming the file and why, status 1, and nothing left at OUT: no new
// file, no temporary one, the disc as it was.
TEST_P(ReplaceFailure, IsOneLineAndLeavesNothing) {
    const ErrorCase& c = GetParam();
    const std::string root = testing_support::fresh_dir();
    make_disc(root);
    write_file(root + "/bmp/" + name_of(1), end_to_end::bmp_of(swapped(sample().pictures[1])));
    std::vector<std::string> args = c.prepare(root);
    const std::vector<std::string> before = files_in(root);
    const std::vector<std::string> disc_before = files_in(root + "/disc");

    testing_support::ProgramResult result = run(args, root);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, c.message);
    EXPECT_FALSE(fs::exists(root + "/" + c.out));
    EXPECT_EQ(files_in(root), before);
    EXPECT_EQ(files_in(root + "/disc"), disc_before);
    EXPECT_EQ(read_file(root + "/disc/ROZURE.DEZ"), sample().archive);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceFailure, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                             return std::string(info.param.name);
                         });

// A picture of fewer than 512 pixels has a file only because its last copy run carries the
// position to 512. Edited so that no run can copy its end, it cannot be coded so that the game
// writes it: an error naming it, not one about its size.
TEST(Replace, ASmallPictureNoRunCanCloseIsRefused) {
    const std::string root = testing_support::fresh_dir();
    constexpr int kSide = 20; // 400 pixels
    Picture edited;
    edited.width = kSide;
    edited.height = kSide;
    std::vector<std::uint8_t> tokens;
    for (int i = 0; i < kSide * kSide; ++i) {
        edited.pixels.push_back(static_cast<std::uint16_t>(i * 37 + 5));
        if (i == kSide * kSide - 1) break;
        tokens.push_back(static_cast<std::uint8_t>(0x80 | edited.pixels.back() >> 8));
        tokens.push_back(static_cast<std::uint8_t>(edited.pixels.back() & 0xFF));
    }
    // On the disc the last pixel repeats the one before it, in a run carried to 526.
    tokens.push_back(127);
    tokens.push_back(0xF0);
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    fixture::add_entry(builder,
                       fixture::make_entry(EntryKind::Direct, 0x3C,
                                           fixture::make_image_block(kSide, kSide, tokens)));
    make_disc(root, builder.bytes);
    write_file(root + "/bmp/" + name_of(0), end_to_end::bmp_of(edited));

    testing_support::ProgramResult result = run(replace_into("new.dez"), root);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "picture cannot be coded![TAWNA000.BMP: no run can carry it to 512 "
                             "pixels]\n");
    EXPECT_FALSE(fs::exists(root + "/new.dez"));
}

// ---- Growing --------------------------------------------------------------------------------

// With --grow a picture takes the sectors it needs; the entries after it move on by whole
// sectors with their bytes unchanged, and every picture extracts as the folder has it.
TEST(Replace, GrowMovesTheEntriesAfterByWholeSectors) {
    const std::string root = testing_support::fresh_dir();
    make_disc(root);
    const Sample& s = sample();
    write_file(root + "/bmp/" + name_of(kFlat), end_to_end::bmp_of(noisy(s.pictures[kFlat])));

    testing_support::ProgramResult result =
        run({"-r", "bmp", "--grow", "-o", "grown.dez", "disc"}, root);
    ASSERT_EQ(result.status, 0) << result.output;
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "picture replaced![TAWNA004.BMP, entry 004 at 0x%08llX, 1 more sectors]\n",
                  static_cast<unsigned long long>(s.offsets[kFlat]));
    EXPECT_EQ(result.output.substr(0, result.output.find("completed!")), expected);

    const Bytes in = read_file(root + "/disc/ROZURE.DEZ");
    const Bytes out = read_file(root + "/grown.dez");
    const std::size_t shift = 2048;
    ASSERT_EQ(out.size(), in.size() + shift);
    const std::size_t after = s.offsets[kFlat] + 2048; // the flat entry had one sector
    EXPECT_TRUE(
        std::equal(in.begin(), in.begin() + static_cast<long>(s.offsets[kFlat]), out.begin()));
    EXPECT_TRUE(std::equal(in.begin() + static_cast<long>(after), in.end(),
                           out.begin() + static_cast<long>(after + shift)));
    EXPECT_EQ(out[s.offsets[kFlat] + 3], 2); // its sector count

    extract_archive(root, root + "/grown.dez", "again_bmp");
    EXPECT_TRUE(same_files(root + "/bmp", root + "/again_bmp"));
}

// ---- Stale pixels ---------------------------------------------------------------------------

// Two frames drawn over one another: entry 0 a noisy picture, entry 1 of the same size whose
// tokens give only its top rows, flat grey (red equal to blue, so swapping them leaves it), and
// leave the rest showing entry 0. Entry 1 takes one sector; coded whole it would need more.
struct Frames {
    Picture first;
    Picture top; // entry 1's own rows
    Bytes archive;
    std::uint64_t offsets[2];
};

const Frames& frames() {
    static const Frames f = [] {
        Frames out;
        out.first = fixture::make_picture(PictureKind::Noise, 64, 48, 21);
        out.top.width = 64;
        out.top.height = 9; // 576 pixels: enough for a file
        out.top.pixels.assign(64 * 9, fixture::rgb15(12, 20, 12));
        fixture::ArchiveBuilder builder;
        fixture::start_archive(builder);
        out.offsets[0] = fixture::add_entry(
            builder, fixture::make_picture_entry(out.first, EntryKind::Direct, 0x21));
        out.offsets[1] = fixture::add_entry(
            builder, fixture::make_entry(
                         EntryKind::Direct, 0x22,
                         fixture::make_image_block(64, 48, fixture::encode_tokens(out.top))));
        fixture::add_filler(builder, 1, 5);
        out.archive = builder.bytes;
        return out;
    }();
    return f;
}

struct FollowCase {
    const char* name;
    bool whole_folder;  // the whole extraction put back, not entry 0's file alone
    bool swap_second;   // entry 1's file with red and blue swapped, as a whole-disc edit gives
    const char* label;  // entry 1 as its line names it
    unsigned unchanged; // files kept as they are
};

class ReplaceFollowing : public ::testing::TestWithParam<FollowCase> {};

// A picture that shows what the one before it left keeps its bytes when that one is replaced,
// so that it shows the new pixels as the game draws them; it is told, and the run succeeds.
TEST_P(ReplaceFollowing, APictureShowingAReplacedOnesPixelsKeepsItsBytes) {
    const FollowCase& c = GetParam();
    const Frames& f = frames();
    const std::string root = testing_support::fresh_dir();
    make_disc(root, f.archive);
    const Picture edited = swapped(f.first);
    // Entry 1 as the new archive shows it: its own rows, then the edited picture's.
    Picture second = edited;
    std::copy(f.top.pixels.begin(), f.top.pixels.end(), second.pixels.begin());
    std::string pictures = "bmp";
    if (!c.whole_folder) {
        pictures = "edited";
        fs::create_directories(root + "/edited");
    }
    write_file(root + "/" + pictures + "/" + name_of(0), end_to_end::bmp_of(edited));
    if (c.swap_second) write_file(root + "/bmp/" + name_of(1), end_to_end::bmp_of(second));

    testing_support::ProgramResult result = run({"-r", pictures, "-o", "new.dez", "disc"}, root);
    ASSERT_EQ(result.status, 0) << result.output;
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "picture replaced![TAWNA000.BMP, entry 000 at 0x%08llX]\n"
                  "picture shows replaced pixels![%s, entry 001 at 0x%08llX, from TAWNA000.BMP]\n"
                  "completed! pictures replaced: 1, showing replaced pixels: 1, unchanged: %u; ",
                  static_cast<unsigned long long>(f.offsets[0]), c.label,
                  static_cast<unsigned long long>(f.offsets[1]), c.unchanged);
    EXPECT_EQ(result.output.substr(0, std::strlen(expected)), expected);

    // Every byte from entry 1 on is the input's.
    const Bytes out = read_file(root + "/new.dez");
    ASSERT_EQ(out.size(), f.archive.size());
    EXPECT_TRUE(std::equal(f.archive.begin() + static_cast<long>(f.offsets[1]), f.archive.end(),
                           out.begin() + static_cast<long>(f.offsets[1])));
    extract_archive(root, root + "/new.dez", "again");
    EXPECT_EQ(read_file(root + "/again/" + name_of(0)), end_to_end::bmp_of(edited));
    EXPECT_EQ(read_file(root + "/again/" + name_of(1)), end_to_end::bmp_of(second));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceFollowing,
    ::testing::Values(FollowCase{"not_in_the_folder", false, false, "TAWNA001", 0},
                      FollowCase{"file_as_the_input_gives_it", true, false, "TAWNA001.BMP", 1},
                      FollowCase{"every_picture_swapped", true, true, "TAWNA001.BMP", 1}),
    [](const ::testing::TestParamInfo<FollowCase>& info) { return std::string(info.param.name); });

// ---- Disc images ----------------------------------------------------------------------------

// A changed picture put back into an .iso: only the archive's sectors change, and the new
// image extracts as edited. An image is patched in place only.
TEST(Replace, ChangedPictureIntoAnIso) {
    if (!disc_images::have_mastering_tool()) GTEST_SKIP() << "no mastering tool";
    const std::string root = testing_support::fresh_dir();
    ASSERT_TRUE(fixture::write_disc_folder(root + "/disc", 1, sample().archive));
    ASSERT_TRUE(
        disc_images::make_iso(root + "/disc", root + "/disc.iso", disc_images::IsoNames::Plain));
    ASSERT_EQ(run({"-o", "bmp", "disc.iso"}, root).status, 0);
    write_file(root + "/bmp/" + name_of(kLast),
               end_to_end::bmp_of(swapped(sample().pictures[kLast])));

    testing_support::ProgramResult grow =
        run({"--grow", "-r", "bmp", "-o", "new.iso", "disc.iso"}, root);
    EXPECT_EQ(grow.status, 1);
    EXPECT_EQ(grow.output, "option only with a disc folder![--grow]\n");
    testing_support::ProgramResult same = run({"-r", "bmp", "-o", "disc.iso", "disc.iso"}, root);
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.output, "output is the disc image![disc.iso]\n");
    EXPECT_EQ(files_in(root), (std::vector<std::string>{"disc.iso"}));

    testing_support::ProgramResult result = run({"-r", "bmp", "-o", "new.iso", "disc.iso"}, root);
    ASSERT_EQ(result.status, 0) << result.output;
    const Bytes in = read_file(root + "/disc.iso");
    const Bytes out = read_file(root + "/new.iso");
    ASSERT_EQ(in.size(), out.size());
    std::size_t changed_blocks = 0;
    for (std::size_t b = 0; b < in.size() / 2048; ++b)
        changed_blocks +=
            !std::equal(in.begin() + b * 2048, in.begin() + (b + 1) * 2048, out.begin() + b * 2048);
    EXPECT_EQ(changed_blocks, 1u); // the last entry's one sector
    ASSERT_EQ(run({"-o", "again_bmp", "new.iso"}, root).status, 0);
    EXPECT_TRUE(same_files(root + "/bmp", root + "/again_bmp"));
}
// ---- What OUT's name says --------------------------------------------------------------------

// The input a kind case starts from, in `root`: "disc" (a folder), "disc.iso", or "disc.cue" with
// its "disc.bin" of raw sectors and an audio track after the data track.
bool make_input(const std::string& root) {
    if (!fixture::write_disc_folder(root + "/disc", 1, sample().archive) ||
        !disc_images::make_iso(root + "/disc", root + "/disc.iso", disc_images::IsoNames::Plain))
        return false;
    disc_images::RawLayout layout;
    layout.audio_sectors = 30;
    layout.audio_pregap = 2;
    return disc_images::make_bin_cue(root + "/disc.iso", root + "/disc.bin", root + "/disc.cue",
                                     layout);
}

struct KindCase {
    const char* name;
    const char* disc;
    const char* out;
    const char* message; // the one line
};

class ReplaceOutputKind : public ::testing::TestWithParam<KindCase> {};

// A name that says another kind than the run can write there is refused, naming both kinds;
// nothing is written.
TEST_P(ReplaceOutputKind, AnotherKindIsRefused) {
    if (!disc_images::have_mastering_tool()) GTEST_SKIP() << "no mastering tool";
    const KindCase& c = GetParam();
    const std::string root = testing_support::fresh_dir();
    ASSERT_TRUE(make_input(root));
    ASSERT_EQ(run({"-o", "bmp", c.disc}, root).status, 0);
    write_file(root + "/bmp/" + name_of(1), end_to_end::bmp_of(swapped(sample().pictures[1])));
    const std::vector<std::string> before = files_in(root);

    testing_support::ProgramResult result = run({"-r", "bmp", "-o", c.out, c.disc}, root);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, c.message);
    EXPECT_EQ(files_in(root), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceOutputKind,
    ::testing::Values(
        KindCase{"folder_as_iso", "disc", "new.iso",
                 "output kind differs![new.iso names an .iso image, the copy of disc is an "
                 "archive]\n"},
        KindCase{"iso_as_cue", "disc.iso", "x.cue",
                 "output kind differs![x.cue names a cue sheet, the copy of disc.iso is an .iso "
                 "image]\n"},
        KindCase{"cue_as_toc", "disc.cue", "new.TOC",
                 "output kind differs![new.TOC names a .toc sheet, the copy of disc.cue is a cue "
                 "sheet]\n"},
        KindCase{"cue_as_bin", "disc.cue", "new.bin",
                 "output kind differs![new.bin names raw sectors, the copy of disc.cue is a cue "
                 "sheet]\n"}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// A cue sheet's image put back as an .iso is its data track's blocks: the .iso the sheet's .bin
// was made from, with the changed sectors in, which isoinfo lists and zidura reads. Put back as
// a .dez it is the archive alone, as from the disc folder.
TEST(Replace, ACueSheetsImageIsWrittenAsTheKindOutNames) {
    if (!disc_images::have_mastering_tool()) GTEST_SKIP() << "no mastering tool";
    const std::string root = testing_support::fresh_dir();
    ASSERT_TRUE(make_input(root));
    ASSERT_EQ(run({"-o", "bmp", "disc.cue"}, root).status, 0);
    write_file(root + "/bmp/" + name_of(kLast),
               end_to_end::bmp_of(swapped(sample().pictures[kLast])));

    ASSERT_EQ(run({"-r", "bmp", "-o", "from_iso.iso", "disc.iso"}, root).status, 0);
    testing_support::ProgramResult result = run({"-r", "bmp", "-o", "other.iso", "disc.cue"}, root);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read_file(root + "/other.iso"), read_file(root + "/from_iso.iso"));
    EXPECT_FALSE(fs::exists(root + "/other.bin"));
    testing_support::ProgramResult listed =
        testing_support::run_program("/usr/bin/isoinfo", {"-i", "other.iso", "-l"}, root);
    if (fs::exists("/usr/bin/isoinfo")) {
        EXPECT_EQ(listed.status, 0) << listed.errors;
        EXPECT_NE(listed.output.find("ROZURE.DEZ"), std::string::npos) << listed.output;
    }
    ASSERT_EQ(run({"-o", "again_bmp", "other.iso"}, root).status, 0);
    EXPECT_TRUE(same_files(root + "/bmp", root + "/again_bmp"));

    ASSERT_EQ(run({"-r", "bmp", "-o", "from_folder.dez", "disc"}, root).status, 0);
    result = run({"-r", "bmp", "-o", "archive.dez", "disc.cue"}, root);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read_file(root + "/archive.dez"), read_file(root + "/from_folder.dez"));
}

} // namespace
