// Writes the seed corpus of the raw-sector and disc-image fuzz targets into a folder: for the
// sector check, good sectors of both modes and the same with bytes knocked out; for the images,
// one small disc (its markers, a short archive) in every kind of image the program reads.
//
//   disc_seeds sector FOLDER
//   disc_seeds image FOLDER
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "support/disc_images.h"
#include "support/disc_input.h"
#include "support/ecm_encode.h"
#include "support/isz_encode.h"
#include "support/run_program.h"
#include "support/stored_zip.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using disc_images::DataMode;
using disc_input::ImageKind;

// The file is closed even after a short write, since fclose stands on the left of the &&. Its
// result counts too: buffered bytes may reach the disk only at the close, so a full disk can first
// show there.
bool write_seed(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Built from the range and not from a C string, so the zero bytes that fill sectors and images are
// kept.
std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// ---- Sectors --------------------------------------------------------------------------------

Bytes good_sector(DataMode mode, std::uint32_t lba) {
    Bytes data(disc_images::kBlockSize);
    // Byte i holds (i * 7 + lba) modulo 256. At block 16 that gives 16, 23, 30 and so on, up to
    // 254 at byte 34 and 5 at byte 35. As 7 is odd, each run of 256 bytes holds every value once,
    // so a byte moved or lost within it shows.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + lba);
    Bytes sector(disc_images::kRawSectorSize);
    disc_images::encode_sector(mode, lba, data.data(), sector.data());
    return sector;
}

std::string sector_input(DataMode mode, const Bytes& sector) {
    // The leading byte chooses the mode: 0 for Mode 1, 1 for Mode 2 Form 1. It is made with the
    // count constructor because a literal "\0" would give an empty string.
    return std::string(1, mode == DataMode::Mode1 ? '\0' : '\1') + text_of(sector);
}

bool sector_seeds(const std::string& folder) {
    // Offsets count from the start of the raw sector: sync at 0 to 11, header at 12 to 15, P
    // parity at 2076 to 2247, Q parity at 2248 to 2351. P columns step by 86 bytes from byte 12,
    // so 16 and 16 + 172 = 188 fall in one column, two rows apart, which is more than P parity
    // alone can correct. The eight bytes of the burst fall in eight neighbouring columns, one
    // each.
    const struct {
        const char* name;
        std::vector<std::size_t> flipped; // bytes inverted
    } damage[] = {
        {"good", {}},
        {"one_data_byte", {700}},
        {"sync_byte", {3}},
        {"header_byte", {13}},
        {"edc_byte", {2065}},
        {"p_parity_byte", {2100}},
        {"q_parity_byte", {2300}},
        {"two_in_one_column", {16, 16 + 86 * 2}},
        {"scattered", {20, 500, 1001, 1555, 2040}},
        {"burst", {900, 901, 902, 903, 904, 905, 906, 907}},
    };
    // Both modes get the same ten kinds of damage, so this loop writes twenty seeds, told apart by
    // the prefix.
    for (DataMode mode : {DataMode::Mode1, DataMode::Mode2Form1}) {
        const char* prefix = mode == DataMode::Mode1 ? "mode1_" : "mode2_";
        for (const auto& d : damage) {
            // A fresh sector for each entry, so that damage from one seed does not carry over into
            // the next.
            Bytes sector = good_sector(mode, 16);
            for (std::size_t at : d.flipped)
                sector[at] ^= 0xA5;
            if (!write_seed(folder, prefix + std::string(d.name), sector_input(mode, sector)))
                return false;
        }
    }
    // A zero mode byte before a sector of zeros: Mode 1 with neither a sync pattern nor a header.
    return write_seed(folder, "hole", std::string(1 + disc_images::kRawSectorSize, '\0'));
}

// ---- Images ---------------------------------------------------------------------------------

void put_both16(Bytes& out, std::size_t at, std::uint16_t value) {
    // ISO 9660 stores such numbers twice, little-endian and then big-endian. 0x1234 becomes 34 12
    // 12 34, four bytes from `at`.
    out[at] = out[at + 3] = static_cast<std::uint8_t>(value);
    out[at + 1] = out[at + 2] = static_cast<std::uint8_t>(value >> 8);
}

void put_both32(Bytes& out, std::size_t at, std::uint32_t value) {
    // The same value written from both ends towards the middle: 22 becomes 16 00 00 00 00 00 00 16
    // in hex, eight bytes in all.
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        out[at + 7 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// One directory record at `at`; returns its length.
std::size_t put_record(Bytes& out, std::size_t at, std::uint32_t extent, std::uint32_t size,
                       bool directory, const Bytes& name) {
    // Records have an even length, so a name of even length gets one pad byte. The one-byte name
    // of a root gives 33 + 1 = 34, and the twelve bytes of "ROZURE.DEZ;1" give 33 + 12 + 1 = 46.
    // The pad is not written here: it relies on `out` being zero already. The length must fit in
    // one byte.
    std::size_t length = 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0);
    out[at] = static_cast<std::uint8_t>(length);
    put_both32(out, at + 2, extent);
    put_both32(out, at + 10, size);
    out[at + 18] = 95; // recorded in 1995, January the first
    out[at + 19] = 1;
    out[at + 20] = 1;
    // Bit 1 of the flags marks a directory; a plain file has none set.
    out[at + 25] = directory ? 0x02 : 0;
    put_both16(out, at + 28, 1); // volume sequence number
    out[at + 32] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), out.begin() + static_cast<long>(at + 33));
    return length;
}

// Joliet names are big-endian, two bytes a character. A zero high byte is enough for the ASCII
// names used here.
Bytes ucs2(const std::string& name) {
    Bytes wide;
    for (char c : name)
        wide.insert(wide.end(), {0, static_cast<std::uint8_t>(c)});
    return wide;
}

// The smallest disc the program reads: the system area, a primary volume descriptor and a
// Joliet one, the root directory in both namings, the marker and a short archive.
Bytes small_iso() {
    constexpr std::size_t kBlock = disc_images::kBlockSize;
    fixture::ArchiveBuilder builder;
    fixture::start_archive(builder);
    fixture::add_entry(builder, fixture::make_picture_entry(
                                    fixture::make_picture(fixture::PictureKind::Shapes, 12, 9, 1),
                                    fixture::EntryKind::Direct, 0x3C));
    // A reference into the builder, which must therefore outlive the last copy below.
    const Bytes& archive = builder.bytes;
    const std::string marker = "DISK01\r\n";
    // Blocks: 16 primary, 17 Joliet, 18 end of descriptors, 19 and 20 the roots, 21 the marker,
    // 22 on the archive.
    const std::uint32_t archive_blocks =
        static_cast<std::uint32_t>((archive.size() + kBlock - 1) / kBlock);
    // The archive comes last, so its blocks, rounded up, end the disc. The same count goes into
    // both volume descriptors.
    const std::uint32_t blocks = 22 + archive_blocks;
    // Everything starts as zero, so only fields with another value are set below, and the tails of
    // blocks need no padding.
    Bytes iso(blocks * kBlock, 0);
    for (std::uint32_t n : {16u, 17u, 18u}) {
        std::uint8_t* d = iso.data() + n * kBlock;
        // Descriptor types: 1 is primary, 2 supplementary (Joliet here), 255 the end of the list.
        d[0] = n == 16 ? 1 : n == 17 ? 2 : 255;
        std::memcpy(d + 1, "CD001", 5);
        d[6] = 1;
        // The terminator has no fields beyond its type, identifier and version.
        if (n == 18) continue;
        std::memset(d + 8, ' ', 64); // system and volume identifiers
        std::memcpy(d + 40, "ZIDURA", 6);
        put_both32(iso, n * kBlock + 80, blocks);
        put_both16(iso, n * kBlock + 120, 1);      // volume set size
        put_both16(iso, n * kBlock + 124, 1);      // volume sequence number
        put_both16(iso, n * kBlock + 128, kBlock); // logical block size
        // This escape sequence declares UCS-2 level 3. Without it a reader has no sign that the
        // supplementary descriptor is a Joliet one.
        if (n == 17) std::memcpy(d + 88, "%/E", 3);
        // The descriptor embeds the record of its root directory. Each naming has its own root
        // block, 19 or 20, which must agree with the loop below.
        put_record(iso, n * kBlock + 156, n == 16 ? 19 : 20, kBlock, true, {0});
        d[881] = 1; // file structure version
    }
    for (std::uint32_t root : {19u, 20u}) {
        bool joliet = root == 20;
        std::size_t at = root * kBlock;
        // A directory opens with itself, named by a byte 0, and its parent, named by a byte 1. A
        // root is its own parent, so both point to the same block.
        at += put_record(iso, at, root, kBlock, true, {0});
        at += put_record(iso, at, root, kBlock, true, {1});
        // Both roots point to the same extents, 21 and 22, so each file is stored once under two
        // names. Names go in ascending order, and the zero byte after the last record ends the
        // list.
        at += put_record(iso, at, 21, static_cast<std::uint32_t>(marker.size()), false,
                         joliet ? ucs2("DISK01")
                                : Bytes{'D', 'I', 'S', 'K', '0', '1', '.', ';', '1'});
        Bytes name = joliet ? ucs2("ROZURE.DEZ")
                            : Bytes{'R', 'O', 'Z', 'U', 'R', 'E', '.', 'D', 'E', 'Z', ';', '1'};
        put_record(iso, at, 22, static_cast<std::uint32_t>(archive.size()), false, name);
    }
    std::copy(marker.begin(), marker.end(), iso.begin() + 21 * kBlock);
    std::copy(archive.begin(), archive.end(), iso.begin() + 22 * kBlock);
    return iso;
}

bool image_seeds(const std::string& folder) {
    // The image makers work on files: a scratch folder beside the seeds, removed at the end.
    std::string scratch = folder + "/.making";
    std::filesystem::create_directories(scratch);
    const std::string iso_path = scratch + "/disc.iso";
    const std::string bin = scratch + "/image.bin";
    const std::string sheet = scratch + "/sheet";
    Bytes iso = small_iso();
    testing_support::write_file(iso_path, iso);
    auto file = [](const std::string& path) { return text_of(testing_support::read_file(path)); };

    struct Seed {
        const char* name;
        std::string input;
    };
    std::vector<Seed> seeds;
    seeds.push_back({"iso", disc_input::image_input(ImageKind::Iso, text_of(iso))});
    for (DataMode mode : {DataMode::Mode1, DataMode::Mode2Form1}) {
        bool one = mode == DataMode::Mode1;
        if (!disc_images::make_nrg(iso_path, bin, disc_images::NeroLayout::TrackAtOnce, mode))
            return false;
        seeds.push_back({one ? "nrg_tao_mode1" : "nrg_tao_mode2",
                         disc_input::image_input(ImageKind::Nero, file(bin))});
        if (!disc_images::make_bin_toc(iso_path, bin, sheet, mode)) return false;
        seeds.push_back({one ? "toc_mode1" : "toc_mode2",
                         disc_input::image_input(ImageKind::TocBin, file(bin), file(sheet))});
        if (!disc_images::make_raw_image(iso_path, bin, mode, 0)) return false;
        seeds.push_back({one ? "bin_mode1" : "bin_mode2",
                         disc_input::image_input(ImageKind::LoneBin, file(bin))});
        if (!disc_images::make_bin_cue(iso_path, bin, sheet, {mode, one ? 0 : 20, one ? 0 : 5}))
            return false;
        seeds.push_back({one ? "cue_mode1" : "cue_mode2_audio",
                         disc_input::image_input(ImageKind::CueBin, file(bin), file(sheet))});
    }
    // ECM of both modes, alone and beside the cue sheet that names the .bin it decodes to.
    for (DataMode mode : {DataMode::Mode1, DataMode::Mode2Form1}) {
        bool one = mode == DataMode::Mode1;
        if (!disc_images::make_bin_cue(iso_path, bin, sheet, {mode, 0, 0})) return false;
        const std::string ecm = text_of(ecm_encode::encode_image(testing_support::read_file(bin)));
        seeds.push_back(
            {one ? "ecm_mode1" : "ecm_mode2", disc_input::image_input(ImageKind::Ecm, ecm)});
        seeds.push_back({one ? "cue_ecm_mode1" : "cue_ecm_mode2",
                         disc_input::image_input(ImageKind::CueEcm, ecm, file(sheet))});
    }
    // A zip holding a sheet and the .bin it names, and an .iso in gzip.
    if (!disc_images::make_bin_cue(iso_path, bin, sheet, {DataMode::Mode1, 0, 0})) return false;
    seeds.push_back({"zip_cue_bin",
                     disc_input::image_input(
                         ImageKind::Zip, text_of(stored_zip::zip(
                                             {{"disc.cue", testing_support::read_file(sheet)},
                                              {"image.bin", testing_support::read_file(bin)}})))});
    seeds.push_back(
        {"iso_gz", disc_input::image_input(ImageKind::Gzip, text_of(stored_zip::gzip(iso)))});
    isz_encode::Options chunks;
    chunks.chunk_size = 8 * 2048;
    chunks.kinds = {isz_encode::Chunk::Zlib, isz_encode::Chunk::Stored};
    seeds.push_back(
        {"isz", disc_input::image_input(ImageKind::Isz, text_of(isz_encode::encode(iso, chunks)))});
    if (!disc_images::make_nrg(iso_path, bin, disc_images::NeroLayout::DiscAtOnce, DataMode::Mode1))
        return false;
    seeds.push_back({"nrg_dao", disc_input::image_input(ImageKind::Nero, file(bin))});
    // CloneCD's three files and Alcohol's two, their sheets naming the fuzzer's data file.
    const std::string img = scratch + "/image.img";
    const std::string mdf = scratch + "/image.mdf";
    if (!disc_images::make_clonecd(iso_path, img, "", sheet, DataMode::Mode2Form1)) return false;
    seeds.push_back(
        {"ccd_mode2", disc_input::image_input(ImageKind::CloneCd, file(img), file(sheet))});
    seeds.push_back({"ccd_without_tracks", disc_input::image_input(ImageKind::CloneCd, file(img),
                                                                   "[CloneCD]\r\nVersion=3\r\n")});
    if (!disc_images::make_mdf_mds(iso_path, mdf, sheet, DataMode::Mode1)) return false;
    seeds.push_back(
        {"mds_subchannel", disc_input::image_input(ImageKind::Alcohol, file(mdf), file(sheet))});
    // Nero written at once, its pregap first: v1 with subchannel and an audio track, v2 with
    // two.
    for (bool v1 : {true, false}) {
        disc_images::NeroOptions options;
        options.version1 = v1;
        options.subchannel = v1 ? 96 : 0;
        options.audio_tracks = v1 ? 1 : 2;
        if (!disc_images::make_nrg(iso_path, bin, disc_images::NeroLayout::DiscAtOnce,
                                   DataMode::Mode2Form1, options))
            return false;
        seeds.push_back({v1 ? "nrg_v1_dao_subchannel_audio" : "nrg_v2_dao_audio",
                         disc_input::image_input(ImageKind::Nero, file(bin))});
    }
    // A cue sheet as dumping tools write it: byte-order mark, CR LF, the lines that place
    // nothing, an audio track with its INDEX 00 in the same file.
    if (!disc_images::make_bin_cue(iso_path, bin, sheet, {DataMode::Mode1, 20, 5})) return false;
    seeds.push_back(
        {"cue_bom_crlf_audio",
         disc_input::image_input(ImageKind::CueBin, file(bin),
                                 "\xEF\xBB\xBFREM DISCID 00000000\r\nCATALOG 0000000000000\r\n"
                                 "PERFORMER \"Tawn\"\r\nFILE \"IMAGE.BIN\" BINARY\r\n  TRACK 01 "
                                 "MODE1/2352\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    "
                                 "FLAGS DCP\r\n    PREGAP 00:02:00\r\n    INDEX 00 00:00:28\r\n    "
                                 "INDEX 01 00:00:33\r\n")});
    seeds.push_back(
        {"toc_audio_offset",
         disc_input::image_input(ImageKind::TocBin, file(bin),
                                 "CD_ROM // a comment\nCD_TEXT { LANGUAGE_MAP { 0 : EN } }\n"
                                 "TRACK MODE1_RAW\nDATAFILE \"image.bin\" #0 00:00:28\n"
                                 "TRACK AUDIO\nNO COPY\nFILE \"image.bin\" #65856 0 00:00:25\n"
                                 "START 00:00:05\n")});
    // DiscJuggler's descriptor versions, raw with an audio track and in 2048-byte blocks.
    const std::string cdi = scratch + "/image.cdi";
    for (disc_images::CdiVersion version :
         {disc_images::CdiVersion::V2, disc_images::CdiVersion::V3Build780,
          disc_images::CdiVersion::V35}) {
        disc_images::CdiOptions options;
        options.version = version;
        options.raw = version != disc_images::CdiVersion::V2;
        options.audio_tracks = options.raw ? 1 : 0;
        if (!disc_images::make_cdi(iso_path, cdi, DataMode::Mode1, options)) return false;
        seeds.push_back({version == disc_images::CdiVersion::V2           ? "cdi_v2_blocks"
                         : version == disc_images::CdiVersion::V3Build780 ? "cdi_v3_780_audio"
                                                                          : "cdi_v35_audio",
                         disc_input::image_input(ImageKind::Cdi, file(cdi))});
    }
    // readcd's -clone set, 2448-byte sectors and 2352 with an audio track.
    const std::string clone = scratch + "/image";
    for (std::size_t subchannel : {std::size_t{96}, std::size_t{0}}) {
        if (!disc_images::make_readcd_clone(iso_path, clone, DataMode::Mode2Form1, subchannel,
                                            subchannel == 0 ? 1 : 0))
            return false;
        seeds.push_back(
            {subchannel != 0 ? "clone_2448" : "clone_2352_audio",
             disc_input::image_input(ImageKind::CloneToc, file(clone), file(clone + ".toc"))});
    }
    // BlindWrite's descriptor and its first data file, an audio track after the data.
    disc_images::B6tOptions b6t;
    b6t.audio_tracks = 1;
    if (!disc_images::make_b6t(iso_path, scratch, "image", DataMode::Mode1, b6t)) return false;
    seeds.push_back(
        {"b6t_audio", disc_input::image_input(ImageKind::B6t, file(scratch + "/image.b00"),
                                              file(scratch + "/image.b6t"))});
    for (bool toc : {false, true}) {
        if (!disc_images::make_cooked_bin(iso_path, bin, sheet, toc)) return false;
        seeds.push_back({toc ? "toc_cooked" : "cue_cooked",
                         disc_input::image_input(toc ? ImageKind::TocBin : ImageKind::CueBin,
                                                 file(bin), file(sheet))});
    }
    // CHDs as chdman writes them, where it is installed: each file is taken for one by its
    // signature, whatever it is called, so they go in as the bytes of an .iso. A cue sheet
    // with an audio track gives the CD codecs and the track metadata; raw data the generic
    // codecs; uncompressed, the plain map.
    const std::string chdman = ZIDURA_CHDMAN;
    if (!chdman.empty() &&
        disc_images::make_bin_cue(iso_path, bin, sheet + ".cue", {DataMode::Mode1, 12, 4})) {
        const std::string chd = scratch + "/image.chd";
        const struct {
            const char* name;
            std::vector<std::string> args;
        } made[] = {
            {"chd_cd", {"createcd", "-i", sheet + ".cue"}},
            {"chd_cd_none", {"createcd", "-i", sheet + ".cue", "-c", "none"}},
            {"chd_raw", {"createraw", "-i", iso_path, "-us", "2048", "-hs", "8192"}},
        };
        for (const auto& m : made) {
            std::vector<std::string> args = m.args;
            args.insert(args.end(), {"-o", chd, "-f"});
            if (testing_support::run_program(chdman, args, scratch).status == 0)
                seeds.push_back({m.name, disc_input::image_input(ImageKind::Iso, file(chd))});
        }
    }
    std::filesystem::remove_all(scratch);
    for (const Seed& seed : seeds)
        if (!write_seed(folder, seed.name, seed.input)) return false;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // A failed seed ends like wrong arguments do, with the usage line and status 1.
    if (argc == 3 && std::strcmp(argv[1], "sector") == 0 && sector_seeds(argv[2])) return 0;
    if (argc == 3 && std::strcmp(argv[1], "image") == 0 && image_seeds(argv[2])) return 0;
    std::fprintf(stderr, "usage: disc_seeds sector|image FOLDER\n");
    return 1;
}
