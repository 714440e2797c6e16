#include "support/disc_images.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "support/run_program.h"

namespace disc_images {
namespace {

// ---- EDC and ECC of a data sector -----------------------------------------------------------
// The EDC is a CRC-32 over the sector's leading bytes (polynomial 0x8001801B, taken bit-reversed
// since the CRC runs least significant bit first). The ECC is a product code over GF(2^8)
// (x^8 + x^4 + x^3 + x^2 + 1) of the 2064 bytes from the header on, seen as 1032 pairs of
// bytes: P parity per column of 24 rows by 43 columns, then Q parity along the diagonals,
// which take the P bytes in too.
struct EccTables {
    std::uint8_t forward[256];  // x -> x * 2
    std::uint8_t backward[256]; // x * 3 -> x
    std::uint32_t edc[256];
};

EccTables make_tables() {
    EccTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned doubled = (i << 1) ^ ((i & 0x80) != 0 ? 0x11D : 0);
        t.forward[i] = static_cast<std::uint8_t>(doubled);
        t.backward[i ^ doubled] = static_cast<std::uint8_t>(i);
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xD8018001u : 0);
        t.edc[i] = crc;
    }
    return t;
}

const EccTables& tables() {
    static const EccTables t = make_tables();
    return t;
}

std::uint32_t edc(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ tables().edc[(crc ^ bytes[i]) & 0xFF];
    return crc;
}

void put_le32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One parity pass: `majors` code words of `minors` symbols each, the first symbol of word m at
// (m / 2) * major_step + m % 2, the next ones `minor_step` further on, wrapping around the
// area. The two parity bytes of word m go to parity[m] and parity[m + majors].
void ecc_pass(const std::uint8_t* area, std::size_t majors, std::size_t minors,
              std::size_t major_step, std::size_t minor_step, std::uint8_t* parity) {
    const EccTables& t = tables();
    const std::size_t size = majors * minors;
    for (std::size_t major = 0; major < majors; ++major) {
        std::size_t index = (major >> 1) * major_step + (major & 1);
        std::uint8_t a = 0;
        std::uint8_t b = 0;
        for (std::size_t minor = 0; minor < minors; ++minor) {
            std::uint8_t symbol = area[index];
            index += minor_step;
            if (index >= size) index -= size;
            a ^= symbol;
            b ^= symbol;
            a = t.forward[a];
        }
        a = t.backward[t.forward[a] ^ b];
        parity[major] = a;
        parity[major + majors] = static_cast<std::uint8_t>(a ^ b);
    }
}

void ecc(std::uint8_t* sector) {
    ecc_pass(sector + 12, 86, 24, 2, 86, sector + 2076);  // P: 172 bytes
    ecc_pass(sector + 12, 52, 43, 86, 88, sector + 2248); // Q: 104 bytes
}

std::uint8_t bcd(unsigned value) {
    return static_cast<std::uint8_t>((value / 10) << 4 | value % 10);
}

// A cue sheet's mm:ss:ff for a sector count from the start of the file.
std::string msf(std::uint32_t sectors) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / (75 * 60), sectors / 75 % 60,
                  sectors % 75);
    return text;
}

std::string file_name(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

const char* genisoimage_path() {
    return ZIDURA_GENISOIMAGE;
}
const char* xorriso_path() {
    return ZIDURA_XORRISO;
}

bool make_iso(const std::string& folder, const std::string& iso, IsoNames names) {
    // Both tools are tried, so that images from either are read; each stands in for the other.
    std::string genisoimage = genisoimage_path();
    std::string xorriso = xorriso_path();
    std::string tool = genisoimage;
    std::vector<std::string> args;
    if (genisoimage.empty() || (names == IsoNames::RockRidge && !xorriso.empty())) {
        if (xorriso.empty()) return false;
        tool = xorriso;
        args = {"-as", "mkisofs"};
    }
    args.push_back("-quiet");
    if (names == IsoNames::Joliet) args.push_back("-J");
    if (names == IsoNames::RockRidge) args.push_back("-R");
    args.insert(args.end(), {"-o", iso, folder});
    return testing_support::run_program(tool, args, "/").status == 0;
}

int patch_joliet_names(std::vector<std::uint8_t>& iso, const std::string& from,
                       const std::string& to) {
    if (from.size() != to.size() || from.empty()) return 0;
    std::vector<std::uint8_t> wide_from;
    for (char c : from)
        wide_from.insert(wide_from.end(), {0, static_cast<std::uint8_t>(c)});
    int count = 0;
    for (std::size_t at = 0; at + wide_from.size() <= iso.size(); ++at) {
        if (!std::equal(wide_from.begin(), wide_from.end(), iso.begin() + static_cast<long>(at)))
            continue;
        for (std::size_t i = 0; i < to.size(); ++i)
            iso[at + 2 * i + 1] = static_cast<std::uint8_t>(to[i]);
        ++count;
    }
    return count;
}

void encode_sector(DataMode mode, std::uint32_t lba, const std::uint8_t* data,
                   std::uint8_t* sector) {
    std::fill(sector, sector + kRawSectorSize, std::uint8_t{0});
    std::fill(sector + 1, sector + 11, std::uint8_t{0xFF}); // sync: 00, ten FF, 00
    // Header: the sector's address as minutes, seconds and frames in BCD, counted from the
    // start of the disc's lead-in gap of 150 sectors, then the mode.
    std::uint32_t address = lba + 150;
    sector[12] = bcd(address / (75 * 60));
    sector[13] = bcd(address / 75 % 60);
    sector[14] = bcd(address % 75);
    if (mode == DataMode::Mode1) {
        sector[15] = 1;
        std::copy(data, data + kBlockSize, sector + 16);
        put_le32(sector + 2064, edc(sector, 2064));
        ecc(sector); // bytes 2068 to 2075 stay zero
        return;
    }
    sector[15] = 2;
    // Subheader, given twice: file 0, channel 0, submode "data" (Form 1), coding 0.
    const std::uint8_t subheader[4] = {0, 0, 0x08, 0};
    std::copy(subheader, subheader + 4, sector + 16);
    std::copy(subheader, subheader + 4, sector + 20);
    std::copy(data, data + kBlockSize, sector + 24);
    put_le32(sector + 2072, edc(sector + 16, 2056));
    // Form 1 parity treats the header as zeros, so a sector moved by copying stays valid.
    std::uint8_t header[4];
    std::copy(sector + 12, sector + 16, header);
    std::fill(sector + 12, sector + 16, std::uint8_t{0});
    ecc(sector);
    std::copy(header, header + 4, sector + 12);
}

std::vector<std::uint8_t> raw_sectors(const std::vector<std::uint8_t>& iso, DataMode mode,
                                      std::size_t subchannel) {
    const std::size_t blocks = iso.size() / kBlockSize;
    const std::size_t stride = kRawSectorSize + subchannel;
    std::vector<std::uint8_t> raw(blocks * stride);
    for (std::size_t lba = 0; lba < blocks; ++lba) {
        std::uint8_t* sector = raw.data() + lba * stride;
        encode_sector(mode, static_cast<std::uint32_t>(lba), iso.data() + lba * kBlockSize, sector);
        // Subchannel Q carries the position; any bytes serve, as long as they are not a sync.
        for (std::size_t i = 0; i < subchannel; ++i)
            sector[kRawSectorSize + i] = static_cast<std::uint8_t>(0x40 + (lba + i) % 64);
    }
    return raw;
}

namespace {

bool write_checked(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    testing_support::write_file(path, bytes);
    std::error_code error;
    return std::filesystem::file_size(path, error) == bytes.size();
}

bool write_text(const std::string& path, const std::string& text) {
    return write_checked(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void put_be(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_tag(std::vector<std::uint8_t>& out, const char* tag, std::uint32_t length) {
    out.insert(out.end(), tag, tag + 4);
    put_be(out, length, 4);
}

} // namespace

bool make_raw_image(const std::string& iso, const std::string& image, DataMode mode,
                    std::size_t subchannel) {
    std::vector<std::uint8_t> data = testing_support::read_file(iso);
    if (data.empty() || data.size() % kBlockSize != 0) return false;
    return write_checked(image, raw_sectors(data, mode, subchannel));
}

bool make_bin_toc(const std::string& iso, const std::string& bin, const std::string& toc,
                  DataMode mode) {
    if (!make_raw_image(iso, bin, mode, 0)) return false;
    std::string text = mode == DataMode::Mode1 ? "CD_ROM\n\nTRACK MODE1_RAW\n"
                                               : "CD_ROM_XA\n\nTRACK MODE2_FORM1_RAW\n";
    text += "DATAFILE \"" + file_name(bin) + "\"\n";
    return write_text(toc, text);
}

bool make_cooked_bin(const std::string& iso, const std::string& bin, const std::string& sheet,
                     bool toc) {
    std::vector<std::uint8_t> data = testing_support::read_file(iso);
    if (data.empty() || !write_checked(bin, data)) return false;
    if (toc)
        return write_text(sheet, "CD_ROM\n\nTRACK MODE1\nDATAFILE \"" + file_name(bin) + "\"\n");
    return write_text(sheet, "FILE \"" + file_name(bin) +
                                 "\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
}

bool make_nrg(const std::string& iso, const std::string& nrg, NeroLayout layout, DataMode mode) {
    std::vector<std::uint8_t> data = testing_support::read_file(iso);
    if (data.empty() || data.size() % kBlockSize != 0) return false;
    std::vector<std::uint8_t> out;
    std::uint64_t track_start = 0;
    std::uint64_t track_end = 0;
    if (layout == NeroLayout::TrackAtOnce) {
        out = data;
        track_end = out.size();
    } else {
        // The pregap of the first track comes first, 150 sectors of zeros, then the track.
        out.assign(150 * kRawSectorSize, 0);
        track_start = out.size();
        std::vector<std::uint8_t> raw = raw_sectors(data, mode, 0);
        out.insert(out.end(), raw.begin(), raw.end());
        track_end = out.size();
    }
    const std::uint64_t footer = out.size();
    if (layout == NeroLayout::TrackAtOnce) {
        put_tag(out, "ETN2", 32);
        put_be(out, track_start, 8);                     // track's first byte
        put_be(out, track_end - track_start, 8);         // its length in bytes
        put_be(out, mode == DataMode::Mode1 ? 0 : 2, 4); // 2048-byte Mode 1 or Mode 2 Form 1
        put_be(out, 0, 4);                               // first sector
        put_be(out, 0, 8);                               // unused
    } else {
        put_tag(out, "DAOX", 22 + 42);
        put_be(out, 22 + 42, 4);      // chunk size again (stored least significant byte first
                                      // by Nero; read by nobody here)
        out.insert(out.end(), 13, 0); // catalogue number
        out.push_back(0);             // unknown
        out.push_back(mode == DataMode::Mode1 ? 0 : 0x20);     // disc type
        out.push_back(0);                                      // unknown
        out.push_back(1);                                      // first track
        out.push_back(1);                                      // last track
        out.insert(out.end(), 12, 0);                          // ISRC
        put_be(out, kRawSectorSize, 2);                        // sector size
        put_be(out, mode == DataMode::Mode1 ? 0x07 : 0x06, 2); // mode: raw data
        put_be(out, 0, 2);                                     // unknown
        put_be(out, track_start - 150 * kRawSectorSize, 8);    // index 0
        put_be(out, track_start, 8);                           // index 1
        put_be(out, track_end, 8);                             // end of track
    }
    put_tag(out, "SINF", 4);
    put_be(out, 1, 4); // one session
    put_tag(out, "END!", 0);
    out.insert(out.end(), {'N', 'E', 'R', '5'});
    put_be(out, footer, 8);
    return write_checked(nrg, out);
}

bool make_bin_cue(const std::string& iso, const std::string& bin, const std::string& cue,
                  const RawLayout& layout) {
    std::vector<std::uint8_t> data = testing_support::read_file(iso);
    if (data.empty() || data.size() % kBlockSize != 0) return false;
    const auto blocks = static_cast<std::uint32_t>(data.size() / kBlockSize);
    std::vector<std::uint8_t> raw(
        (blocks + static_cast<std::size_t>(layout.audio_pregap + layout.audio_sectors)) *
        kRawSectorSize);
    for (std::uint32_t lba = 0; lba < blocks; ++lba)
        encode_sector(layout.mode, lba, data.data() + lba * kBlockSize,
                      raw.data() + lba * kRawSectorSize);
    // The pregap is silence; the track itself a sawtooth in both channels, 16-bit samples least
    // significant byte first.
    std::size_t audio = (blocks + static_cast<std::size_t>(layout.audio_pregap)) * kRawSectorSize;
    for (std::size_t i = 0; audio + 4 * i + 3 < raw.size(); ++i) {
        auto sample = static_cast<std::uint16_t>(i * 97);
        for (int channel = 0; channel < 2; ++channel) {
            raw[audio + 4 * i + 2 * channel] = static_cast<std::uint8_t>(sample);
            raw[audio + 4 * i + 2 * channel + 1] = static_cast<std::uint8_t>(sample >> 8);
        }
    }
    testing_support::write_file(bin, raw);
    std::error_code error;
    if (std::filesystem::file_size(bin, error) != raw.size()) return false;

    std::string sheet = "FILE \"" + file_name(bin) + "\" BINARY\n";
    sheet += layout.mode == DataMode::Mode1 ? "  TRACK 01 MODE1/2352\n" : "  TRACK 01 MODE2/2352\n";
    sheet += "    INDEX 01 00:00:00\n";
    if (layout.audio_sectors > 0) {
        sheet += "  TRACK 02 AUDIO\n";
        if (layout.audio_pregap > 0) sheet += "    INDEX 00 " + msf(blocks) + "\n";
        sheet +=
            "    INDEX 01 " + msf(blocks + static_cast<std::uint32_t>(layout.audio_pregap)) + "\n";
    }
    testing_support::write_file(cue, std::vector<std::uint8_t>(sheet.begin(), sheet.end()));
    return std::filesystem::file_size(cue, error) == sheet.size();
}

} // namespace disc_images
