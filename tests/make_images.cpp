// Makes disc images of disc folders from the command line, for the tests that run a program on
// them from outside the test binary (the Windows build under Wine):
//
//   make_images iso FOLDER IMAGE.iso [plain|joliet|rockridge]
//   make_images cue FOLDER IMAGE.cue [plain|joliet|rockridge [mode1|mode2form1 [AUDIO_SECTORS
//                                                                            [AUDIO_PREGAP]]]]
//       the .bin beside the cue sheet, named after it, mastered from FOLDER or taken from an
//       .iso given in its place (NAMES then unused); AUDIO_SECTORS of an audio track after
//       the data track, the first AUDIO_PREGAP of them before its INDEX 01
//   make_images rename-joliet IMAGE.iso FROM TO
//       a Joliet name rewritten in place (the same length), for names no mastering tool writes
//   make_images cut IMAGE.iso FILE
//       the image cut short in the middle of FILE's bytes, found by its first block
//
// Exit status 0 on success, 1 when the image could not be made, 2 on a wrong command line.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/disc_images.h"
#include "support/run_program.h"

namespace {

using disc_images::IsoNames;

int usage() {
    std::fputs(
        "usage: make_images iso FOLDER IMAGE.iso [plain|joliet|rockridge]\n"
        "       make_images cue FOLDER IMAGE.cue [NAMES [mode1|mode2form1 [AUDIO [PREGAP]]]]\n"
        "       make_images rename-joliet IMAGE.iso FROM TO\n"
        "       make_images cut IMAGE.iso FILE\n",
        stderr);
    return 2;
}

bool iso_names(const std::string& word, IsoNames& names) {
    if (word == "plain")
        names = IsoNames::Plain;
    else if (word == "joliet")
        names = IsoNames::Joliet;
    else if (word == "rockridge")
        names = IsoNames::RockRidge;
    else
        return false;
    return true;
}

int make_cue(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 6) return usage();
    IsoNames names = IsoNames::Plain;
    if (args.size() >= 3 && !iso_names(args[2], names)) return usage();
    disc_images::RawLayout layout;
    if (args.size() >= 4) {
        if (args[3] == "mode1")
            layout.mode = disc_images::DataMode::Mode1;
        else if (args[3] == "mode2form1")
            layout.mode = disc_images::DataMode::Mode2Form1;
        else
            return usage();
    }
    if (args.size() >= 5) layout.audio_sectors = std::atoi(args[4].c_str());
    if (args.size() >= 6) layout.audio_pregap = std::atoi(args[5].c_str());
    std::filesystem::path cue = args[1];
    std::filesystem::path bin = std::filesystem::path(cue).replace_extension(".bin");
    std::filesystem::path iso = std::filesystem::path(cue).replace_extension(".iso.tmp");
    bool from_iso = std::filesystem::is_regular_file(args[0]);
    if (from_iso)
        std::filesystem::copy_file(args[0], iso, std::filesystem::copy_options::overwrite_existing);
    bool made = (from_iso || disc_images::make_iso(args[0], iso.string(), names)) &&
                disc_images::make_bin_cue(iso.string(), bin.string(), cue.string(), layout);
    std::filesystem::remove(iso);
    return made ? 0 : 1;
}

// Cuts the image at half of FILE's length past its first block, on a block boundary.
int cut(const std::string& image, const std::string& file) {
    std::vector<std::uint8_t> bytes = testing_support::read_file(image);
    std::vector<std::uint8_t> inside = testing_support::read_file(file);
    const std::size_t block = disc_images::kBlockSize;
    if (inside.size() < 2 * block) return 1;
    for (std::size_t start = 0; start + block <= bytes.size(); start += block) {
        if (std::equal(inside.begin(), inside.begin() + block,
                       bytes.begin() + static_cast<long>(start))) {
            std::filesystem::resize_file(image, start + inside.size() / 2 / block * block);
            return 0;
        }
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    // The mastering tools run in another folder: every path is made absolute (the words among
    // the arguments are no paths, and are left as they are).
    std::vector<std::string> args(argv + 2, argv + argc);
    std::size_t paths = command == "rename-joliet" ? 1 : 2;
    for (std::size_t i = 0; i < std::min(paths, args.size()); ++i)
        args[i] = std::filesystem::absolute(args[i]).string();
    if (command == "iso") {
        if (args.size() < 2 || args.size() > 3) return usage();
        IsoNames names = IsoNames::Plain;
        if (args.size() == 3 && !iso_names(args[2], names)) return usage();
        return disc_images::make_iso(args[0], args[1], names) ? 0 : 1;
    }
    if (command == "cue") return make_cue(args);
    if (command == "rename-joliet") {
        if (args.size() != 3) return usage();
        std::vector<std::uint8_t> bytes = testing_support::read_file(args[0]);
        if (disc_images::patch_joliet_names(bytes, args[1], args[2]) < 1) return 1;
        testing_support::write_file(args[0], bytes);
        return 0;
    }
    if (command == "cut") return args.size() == 2 ? cut(args[0], args[1]) : usage();
    return usage();
}
