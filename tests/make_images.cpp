// Makes disc images of disc folders from the command line, for the tests that run a program on
// them from outside the test binary (the Windows build under Wine):
//
//   make_images KIND SOURCE IMAGE [NAMES [MODE [AUDIO_SECTORS [AUDIO_PREGAP]]]]
//       SOURCE is a disc folder, mastered with NAMES (plain, joliet or rockridge; plain when
//       not given), or an .iso to take as it is. KIND is one of
//         iso      the .iso itself
//         cue      IMAGE.cue and the .bin beside it of raw sectors in MODE (mode1, the default,
//                  or mode2form1), then AUDIO_SECTORS of an audio track, the first
//                  AUDIO_PREGAP of them before its INDEX 01
//         toc      IMAGE.toc, cdrdao's table of contents, and the .bin of raw sectors beside it
//         cue2048  IMAGE.cue and the .bin of the .iso's 2048-byte blocks as they are
//         toc2048  the same with a table of contents
//         nrg      a Nero image of a track written at once (2048-byte blocks)
//         nrgraw   a Nero image of a disc written at once (raw sectors in MODE)
//         bin      raw sectors alone, without a sheet
//         ccd      IMAGE.ccd, CloneCD's sheet, and the .img of raw sectors beside it
//         mds      IMAGE.mds, Alcohol's descriptor, and the .mdf beside it of raw sectors, each
//                  followed by 96 bytes of subchannel data
//         mdf      such raw sectors and subchannel data alone
//         tracks   IMAGE.cue naming one file per track, "<IMAGE's name> (Track 1).bin" with the
//                  raw data track and two audio tracks after it, with a byte-order mark and
//                  CR LF, as preservation sets store them
//         sjis     IMAGE.cue naming a .bin beside it whose name is Shift-JIS bytes (and the
//                  same file under its UTF-8 name, as Wine shows a Windows name)
//         ccdfull  IMAGE.ccd with its [TRACK 1] section, the .IMG (in upper case) and .sub
//         mdsfull  IMAGE.mds, a media descriptor with its track block, and the .MDF
//         nrgdao1  an older Nero image (NERO, DAOI) written at once: its pregap, 2448-byte
//                  sectors and an audio track
//         nrgdao2  a Nero image written at once (NER5, DAOX): its pregap, 2352-byte sectors
//                  and two audio tracks
//       Files beside IMAGE take its name with their own extension, in its case.
//   make_images rename-joliet IMAGE.iso FROM TO
//       a Joliet name rewritten in place (the same length), for names no mastering tool writes
//   make_images cut IMAGE.iso FILE
//       the image cut short in the middle of FILE's bytes, found by its first block
//   make_images harm RAW FILE SECTOR HOW MODE
//       in the file of raw sectors RAW (a .bin, .img, .mdf or .nrg), the SECTOR-th sector of
//       FILE's bytes (found by its first block) harmed HOW: onebyte or twobytes (which its
//       EDC and ECC mend), zeroed or beyondrepair (which they cannot); MODE as above
//
// Exit status 0 on success, 1 when the image could not be made, 2 on a wrong command line.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/disc_images.h"
#include "support/ecm_encode.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using disc_images::DataMode;
using disc_images::IsoNames;

int usage() {
    std::fputs(
        "usage: make_images KIND SOURCE IMAGE [NAMES [MODE [AUDIO [PREGAP]]]]\n"
        "         KIND: iso cue toc cue2048 toc2048 nrg nrgraw bin ccd mds mdf tracks sjis\n"
        "               ccdfull mdsfull nrgdao1 nrgdao2\n"
        "         NAMES: plain joliet rockridge; MODE: mode1 mode2form1\n"
        "       make_images rename-joliet IMAGE.iso FROM TO\n"
        "       make_images cut IMAGE.iso FILE\n"
        "       make_images ecm RAW OUT.ecm\n"
        "       make_images harm RAW FILE SECTOR onebyte|twobytes|zeroed|beyondrepair MODE\n",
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

bool data_mode(const std::string& word, DataMode& mode) {
    if (word == "mode1")
        mode = DataMode::Mode1;
    else if (word == "mode2form1")
        mode = DataMode::Mode2Form1;
    else
        return false;
    return true;
}

// IMAGE with another extension, upper case where IMAGE's is: DISC.MDS beside DISC.MDF.
std::string beside(const fs::path& image, const char* extension) {
    std::string wanted = extension;
    std::string own = image.extension().string();
    if (std::any_of(own.begin(), own.end(), [](unsigned char c) { return std::isupper(c); })) {
        for (char& c : wanted)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return fs::path(image).replace_extension(wanted).string();
}

void write_text(const std::string& path, const std::string& text) {
    testing_support::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The image of `kind` from the .iso at `iso`.
bool convert(const std::string& kind, const std::string& iso, const fs::path& image,
             const disc_images::RawLayout& layout) {
    const std::string out = image.string();
    if (kind == "iso") {
        return iso == out || fs::copy_file(iso, image, fs::copy_options::overwrite_existing);
    }
    if (kind == "cue") return disc_images::make_bin_cue(iso, beside(image, ".bin"), out, layout);
    if (kind == "toc")
        return disc_images::make_bin_toc(iso, beside(image, ".bin"), out, layout.mode);
    if (kind == "cue2048" || kind == "toc2048")
        return disc_images::make_cooked_bin(iso, beside(image, ".bin"), out, kind == "toc2048");
    if (kind == "nrg" || kind == "nrgraw") {
        return disc_images::make_nrg(iso, out,
                                     kind == "nrg" ? disc_images::NeroLayout::TrackAtOnce
                                                   : disc_images::NeroLayout::DiscAtOnce,
                                     layout.mode);
    }
    if (kind == "bin") return disc_images::make_raw_image(iso, out, layout.mode, 0);
    if (kind == "mdf") return disc_images::make_raw_image(iso, out, layout.mode, 96);
    if (kind == "ccd") {
        // The program reads the .img beside the sheet alone.
        write_text(out, "[CloneCD]\r\nVersion=3\r\n");
        return disc_images::make_raw_image(iso, beside(image, ".img"), layout.mode, 0);
    }
    if (kind == "tracks") {
        disc_images::SheetText text{true, true};
        return disc_images::make_track_files(iso, image.parent_path().string(),
                                             image.stem().string(), out, layout.mode, 2, text);
    }
    if (kind == "sjis") {
        // "ソフト.bin": the second byte of "ソ" is a backslash.
        std::string bin = (image.parent_path() / "\x83\x5C\x83\x74\x83\x67.bin").string();
        if (!disc_images::make_bin_cue(iso, bin, out, layout)) return false;
        // On Windows the file has that name in Unicode, which Wine shows from its UTF-8
        // spelling here: the same file under both names, one for each build.
        std::error_code error;
        fs::create_hard_link(bin, image.parent_path() / "\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88.bin",
                             error);
        return !error;
    }
    if (kind == "ccdfull")
        return disc_images::make_clonecd(iso, fs::path(image).replace_extension(".IMG").string(),
                                         beside(image, ".sub"), out, layout.mode);
    if (kind == "mdsfull")
        return disc_images::make_mdf_mds(iso, fs::path(image).replace_extension(".MDF").string(),
                                         out, layout.mode);
    if (kind == "nrgdao1" || kind == "nrgdao2") {
        disc_images::NeroOptions options;
        options.version1 = kind == "nrgdao1";
        options.subchannel = options.version1 ? 96 : 0;
        options.audio_tracks = options.version1 ? 1 : 2;
        return disc_images::make_nrg(iso, out, disc_images::NeroLayout::DiscAtOnce, layout.mode,
                                     options);
    }
    if (kind == "mds") {
        write_text(out, "MEDIA DESCRIPTOR");
        return disc_images::make_raw_image(iso, beside(image, ".mdf"), layout.mode, 96);
    }
    return false;
}

const char* const kKinds[] = {"iso",    "cue",     "toc",     "cue2048", "toc2048", "nrg",
                              "nrgraw", "bin",     "ccd",     "mds",     "mdf",     "tracks",
                              "sjis",   "ccdfull", "mdsfull", "nrgdao1", "nrgdao2"};

int make(const std::string& kind, const std::vector<std::string>& args) {
    if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds)) return usage();
    if (args.size() < 2 || args.size() > 6) return usage();
    IsoNames names = IsoNames::Plain;
    disc_images::RawLayout layout;
    if (args.size() >= 3 && !iso_names(args[2], names)) return usage();
    if (args.size() >= 4 && !data_mode(args[3], layout.mode)) return usage();
    if (args.size() >= 5) layout.audio_sectors = std::atoi(args[4].c_str());
    if (args.size() >= 6) layout.audio_pregap = std::atoi(args[5].c_str());
    const fs::path image = args[1];
    if (fs::is_regular_file(args[0])) return convert(kind, args[0], image, layout) ? 0 : 1;
    const std::string iso = kind == "iso" ? image.string() : image.string() + ".mastered.iso";
    bool made = disc_images::make_iso(args[0], iso, names) && convert(kind, iso, image, layout);
    if (iso != image.string()) fs::remove(iso);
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
            fs::resize_file(image, start + inside.size() / 2 / block * block);
            return 0;
        }
    }
    return 1;
}

// Harms one sector of FILE's bytes in a file of raw sectors, with or without 96 bytes of
// subchannel data after each, wherever the sectors begin.
int harm(const std::string& raw, const std::string& file, const std::vector<std::string>& how) {
    DataMode mode = DataMode::Mode1;
    if (how.size() != 3 || !data_mode(how[2], mode)) return usage();
    const std::size_t sector = static_cast<std::size_t>(std::atol(how[0].c_str()));
    const std::string& kind = how[1];
    std::vector<std::uint8_t> bytes = testing_support::read_file(raw);
    std::vector<std::uint8_t> inside = testing_support::read_file(file);
    const std::size_t block = disc_images::kBlockSize;
    const std::size_t raw_size = disc_images::kRawSectorSize;
    const std::size_t data = mode == DataMode::Mode1 ? 16 : 24;
    if (inside.size() < block) return 1;
    for (std::size_t stride : {raw_size, raw_size + 96}) {
        for (std::size_t first = 0; first + raw_size <= bytes.size(); first += stride) {
            if (!std::equal(inside.begin(), inside.begin() + block,
                            bytes.begin() + static_cast<long>(first + data)))
                continue;
            const std::size_t at = first + sector * stride;
            if (at + raw_size > bytes.size()) return 1;
            std::uint8_t* s = bytes.data() + at;
            if (kind == "onebyte") {
                s[data + 1000] ^= 0x20;
            } else if (kind == "twobytes") {
                s[data + 5] ^= 0xFF;
                s[data + 2049] ^= 0x01;
            } else if (kind == "zeroed") {
                std::fill(s, s + raw_size, 0);
            } else if (kind == "beyondrepair") {
                // Too many bytes of the data and of the parity for the codes to mend.
                for (std::size_t i = data; i < data + 400; ++i)
                    s[i] ^= 0x44;
                for (std::size_t i = data + 2048; i < raw_size; ++i)
                    s[i] ^= 0x22;
            } else {
                return usage();
            }
            testing_support::write_file(raw, bytes);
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
        args[i] = fs::absolute(args[i]).string();
    if (command == "rename-joliet") {
        if (args.size() != 3) return usage();
        std::vector<std::uint8_t> bytes = testing_support::read_file(args[0]);
        if (disc_images::patch_joliet_names(bytes, args[1], args[2]) < 1) return 1;
        testing_support::write_file(args[0], bytes);
        return 0;
    }
    if (command == "cut") return args.size() == 2 ? cut(args[0], args[1]) : usage();
    if (command == "ecm") {
        // As the ECM tool encodes a raw image; no Debian program writes ECM.
        if (args.size() != 2) return usage();
        testing_support::write_file(args[1],
                                    ecm_encode::encode_image(testing_support::read_file(args[0])));
        return 0;
    }
    if (command == "harm") {
        if (args.size() != 5) return usage();
        return harm(args[0], args[1], {args.begin() + 2, args.end()});
    }
    return make(command, args);
}
