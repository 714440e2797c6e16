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

bool have_mastering_tool() {
    return genisoimage_path()[0] != '\0' || xorriso_path()[0] != '\0';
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

namespace {

// Raw sectors of silence before block 0 of a data track, as a pregap is written: whole sectors
// with sync and header, their data zero.
std::vector<std::uint8_t> pregap_sectors(DataMode mode, int count, std::size_t subchannel) {
    const std::size_t stride = kRawSectorSize + subchannel;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(count) * stride, 0);
    const std::vector<std::uint8_t> zero(kBlockSize, 0);
    for (int i = 0; i < count; ++i)
        encode_sector(mode, static_cast<std::uint32_t>(i - count), zero.data(),
                      raw.data() + static_cast<std::size_t>(i) * stride);
    return raw;
}

// `sectors` of audio (a sawtooth in both channels) after `pregap` sectors of silence.
std::vector<std::uint8_t> audio_sectors(int pregap, int sectors, std::size_t stride) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(pregap + sectors) * stride, 0);
    for (int s = pregap; s < pregap + sectors; ++s)
        for (std::size_t i = 0; i < kRawSectorSize / 4; ++i) {
            auto sample = static_cast<std::uint16_t>((static_cast<std::size_t>(s) * 588 + i) * 97);
            std::uint8_t* at = raw.data() + static_cast<std::size_t>(s) * stride + 4 * i;
            at[0] = at[2] = static_cast<std::uint8_t>(sample);
            at[1] = at[3] = static_cast<std::uint8_t>(sample >> 8);
        }
    return raw;
}

void put_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

bool make_nrg(const std::string& iso, const std::string& nrg, NeroLayout layout, DataMode mode,
              const NeroOptions& options) {
    std::vector<std::uint8_t> data = testing_support::read_file(iso);
    if (data.empty() || data.size() % kBlockSize != 0) return false;
    std::vector<std::uint8_t> out;
    const bool v1 = options.version1;
    const std::size_t stride = kRawSectorSize + options.subchannel;
    struct Placed {
        std::uint64_t index0, index1, end;
        bool audio;
    };
    std::vector<Placed> tracks;
    if (layout == NeroLayout::TrackAtOnce) {
        out = data;
        tracks.push_back({0, 0, out.size(), false});
    } else {
        // The first track's pregap comes first, then the track, then each audio track with its
        // own pregap of two seconds.
        out = pregap_sectors(mode, 150, options.subchannel);
        std::uint64_t start = out.size();
        std::vector<std::uint8_t> raw = raw_sectors(data, mode, options.subchannel);
        out.insert(out.end(), raw.begin(), raw.end());
        tracks.push_back({0, start, out.size(), false});
        for (int t = 0; t < options.audio_tracks; ++t) {
            std::uint64_t index0 = out.size();
            std::vector<std::uint8_t> audio = audio_sectors(150, 200 + 50 * t, stride);
            out.insert(out.end(), audio.begin(), audio.end());
            tracks.push_back({index0, index0 + 150 * stride, out.size(), true});
        }
    }
    const std::uint64_t footer = out.size();
    const int wide = v1 ? 4 : 8;
    if (layout == NeroLayout::TrackAtOnce) {
        put_tag(out, v1 ? "ETNF" : "ETN2", v1 ? 20 : 32);
        put_be(out, tracks[0].index1, wide);                 // track's first byte
        put_be(out, tracks[0].end - tracks[0].index1, wide); // its length in bytes
        put_be(out, mode == DataMode::Mode1 ? 0 : 2, 4);     // 2048-byte Mode 1 or Mode 2 Form 1
        put_be(out, 0, 4);                                   // first sector
        put_be(out, 0, 4);                                   // unused
    } else {
        const std::uint32_t entry = v1 ? 30 : 42;
        const auto size = static_cast<std::uint32_t>(22 + entry * tracks.size());
        put_tag(out, v1 ? "DAOI" : "DAOX", size);
        put_le(out, size, 4);         // chunk size again, least significant byte first
        out.insert(out.end(), 13, 0); // catalogue number
        out.push_back(0);             // unknown
        out.push_back(mode == DataMode::Mode1 ? 0 : 0x20);       // disc type
        out.push_back(0);                                        // unknown
        out.push_back(1);                                        // first track
        out.push_back(static_cast<std::uint8_t>(tracks.size())); // last track
        for (const Placed& t : tracks) {
            out.insert(out.end(), 12, 0); // ISRC
            put_be(out, stride, 2);       // sector size
            // Mode: raw Mode 1 or Mode 2, audio, each with subchannel or without.
            std::uint8_t code = t.audio ? 0x07 : mode == DataMode::Mode1 ? 0x05 : 0x06;
            if (options.subchannel != 0) code = t.audio ? 0x10 : code == 0x05 ? 0x0F : 0x11;
            out.push_back(code);
            out.insert(out.end(), 3, 0); // unknown
            put_be(out, t.index0, wide); // index 0
            put_be(out, t.index1, wide); // index 1
            put_be(out, t.end, wide);    // end of track
        }
    }
    put_tag(out, "SINF", 4);
    put_be(out, 1, 4); // one session
    put_tag(out, "END!", 0);
    if (v1) {
        out.insert(out.end(), {'N', 'E', 'R', 'O'});
        put_be(out, footer, 4);
    } else {
        out.insert(out.end(), {'N', 'E', 'R', '5'});
        put_be(out, footer, 8);
    }
    return write_checked(nrg, out);
}

bool make_track_files(const std::string& iso, const std::string& dir, const std::string& base,
                      const std::string& cue, DataMode mode, int audio_tracks,
                      const SheetText& text) {
    std::vector<std::uint8_t> data = testing_support::read_file(iso);
    if (data.empty() || data.size() % kBlockSize != 0) return false;
    const std::string eol = text.crlf ? "\r\n" : "\n";
    std::string sheet = text.bom ? "\xEF\xBB\xBF" : "";
    sheet += "REM GENRE Adventure" + eol + "CATALOG 0000000000000" + eol +
             "TITLE \"Tawn Hollow Rain (Disc 4)\"" + eol;
    for (int t = 1; t <= 1 + audio_tracks; ++t) {
        std::string name = base + " (Track " + std::to_string(t) + ").bin";
        std::string number = (t < 10 ? "0" : "") + std::to_string(t);
        sheet += "FILE \"" + name + "\" BINARY" + eol;
        if (t == 1) {
            if (!write_checked(dir + "/" + name, raw_sectors(data, mode, 0))) return false;
            sheet += "  TRACK 01 " + std::string(mode == DataMode::Mode1 ? "MODE1" : "MODE2") +
                     "/2352" + eol + "    INDEX 01 00:00:00" + eol;
        } else {
            if (!write_checked(dir + "/" + name, audio_sectors(150, 120 + 40 * t, kRawSectorSize)))
                return false;
            sheet += "  TRACK " + number + " AUDIO" + eol + "    FLAGS DCP" + eol +
                     "    ISRC JPXX00000000" + eol + "    INDEX 00 00:00:00" + eol +
                     "    INDEX 01 00:02:00" + eol;
        }
    }
    return write_text(cue, sheet);
}

bool make_clonecd(const std::string& iso, const std::string& img, const std::string& sub,
                  const std::string& ccd, DataMode mode) {
    std::vector<std::uint8_t> data = testing_support::read_file(iso);
    if (data.empty() || data.size() % kBlockSize != 0) return false;
    if (!write_checked(img, raw_sectors(data, mode, 0))) return false;
    const std::size_t sectors = data.size() / kBlockSize;
    if (!sub.empty() && !write_checked(sub, std::vector<std::uint8_t>(sectors * 96, 0x40)))
        return false;
    std::string text = "[CloneCD]\r\nVersion=3\r\n[Disc]\r\nTocEntries=4\r\nSessions=1\r\n"
                       "DataTracksScrambled=0\r\nCDTextLength=0\r\n[Session 1]\r\n"
                       "PreGapMode=" +
                       std::string(mode == DataMode::Mode1 ? "1" : "2") +
                       "\r\nPreGapSubC=0\r\n[Entry 0]\r\nSession=1\r\nPoint=0xa0\r\n"
                       "ADR=0x01\r\nControl=0x04\r\n[TRACK 1]\r\nMODE=" +
                       std::string(mode == DataMode::Mode1 ? "1" : "2") + "\r\nINDEX 1=0\r\n";
    return write_text(ccd, text);
}

bool make_mdf_mds(const std::string& iso, const std::string& mdf, const std::string& mds,
                  DataMode mode) {
    std::vector<std::uint8_t> data = testing_support::read_file(iso);
    if (data.empty() || data.size() % kBlockSize != 0) return false;
    if (!write_checked(mdf, raw_sectors(data, mode, 96))) return false;
    const auto sectors = static_cast<std::uint32_t>(data.size() / kBlockSize);
    const char signature[] = "MEDIA DESCRIPTOR";
    std::vector<std::uint8_t> out(signature, signature + 16);
    out.push_back(1); // version 1.3
    out.push_back(3);
    put_le(out, 0, 2);  // medium: CD-ROM
    put_le(out, 1, 2);  // sessions
    put_le(out, 2, 4);  // unknown
    out.resize(80, 0);  // BCA and disc structures: none on a CD
    put_le(out, 88, 4); // first session block
    put_le(out, 0, 4);  // read errors: none
    // Session block: the lead-in entries A0, A1, A2 and one track.
    put_le(out, static_cast<std::uint32_t>(-150), 4); // first sector
    put_le(out, sectors, 4);                          // last sector
    put_le(out, 1, 2);                                // session number
    out.push_back(4);                                 // track blocks of any point
    out.push_back(3);                                 // of points A0 and up
    put_le(out, 1, 2);                                // first track
    put_le(out, 1, 2);                                // last track
    put_le(out, 0, 4);                                // unknown
    put_le(out, 112, 4);                              // track blocks
    const std::uint32_t footer = 112 + 4 * 80;
    const std::uint8_t track_mode = mode == DataMode::Mode1 ? 0xAA : 0xAC;
    for (int point : {0xA0, 0xA1, 0xA2, 1}) {
        std::vector<std::uint8_t> block(80, 0);
        block[0] = point == 1 ? track_mode : 0;
        block[1] = point == 1 ? 8 : 0; // subchannel: 96 bytes interleaved
        block[2] = 0x14;               // ADR 1, data track
        block[4] = static_cast<std::uint8_t>(point);
        if (point == 1) {
            block[16] = 2448 & 0xFF; // sector size
            block[16 + 1] = 2448 >> 8;
            block[48] = 1; // file names
            for (int i = 0; i < 4; ++i)
                block[52 + static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(footer >> (8 * i));
        }
        out.insert(out.end(), block.begin(), block.end());
    }
    put_le(out, footer + 16, 4); // file name offset
    put_le(out, 0, 4);           // not UTF-16
    put_le(out, 0, 8);           // unknown
    const char name[] = "*.mdf";
    out.insert(out.end(), name, name + sizeof name);
    return write_checked(mds, out);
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

namespace disc_images {

bool make_cdi(const std::string& iso, const std::string& cdi, DataMode mode,
              const CdiOptions& options) {
    // Written after Dext's notes on the DiscJuggler header (beside cdirip): the tracks from
    // byte 0, each with its stored pregap, then the descriptor, then version and its place.
    std::vector<std::uint8_t> data = testing_support::read_file(iso);
    if (data.empty() || data.size() % kBlockSize != 0) return false;
    struct Stored {
        std::uint32_t mode, size_code, pregap, length;
    };
    std::vector<Stored> tracks;
    std::vector<std::uint8_t> out;
    const auto blocks = static_cast<std::uint32_t>(data.size() / kBlockSize);
    if (options.raw) {
        out = pregap_sectors(mode, 150, 0);
        std::vector<std::uint8_t> raw = raw_sectors(data, mode, 0);
        out.insert(out.end(), raw.begin(), raw.end());
    } else {
        out.assign(150 * kBlockSize, 0);
        out.insert(out.end(), data.begin(), data.end());
    }
    tracks.push_back({mode == DataMode::Mode1 ? 1u : 2u, options.raw ? 2u : 0u, 150, blocks});
    for (int t = 0; t < options.audio_tracks; ++t) {
        const auto length = static_cast<std::uint32_t>(200 + 50 * t);
        std::vector<std::uint8_t> audio =
            audio_sectors(150, static_cast<int>(length), kRawSectorSize);
        out.insert(out.end(), audio.begin(), audio.end());
        tracks.push_back({0, 2, 150, length});
    }
    const CdiVersion v = options.version;
    const bool v2 = v == CdiVersion::V2;
    const std::uint64_t header = out.size();
    put_le(out, 1, 2);             // sessions
    put_le(out, tracks.size(), 2); // tracks of session 1
    std::uint32_t lba = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Stored& t = tracks[i];
        if (v == CdiVersion::V3Build780) out.insert(out.end(), {1, 2, 3, 4, 5, 6, 7, 8});
        put_le(out, 0, 4);
        for (int k = 0; k < 2; ++k)
            out.insert(out.end(), {0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}); // start mark
        put_le(out, 0x12345678, 4);                                            // settings
        const std::string name = "C:\\IMAGE.CDI";
        out.push_back(static_cast<std::uint8_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);                                    // nothing
        out.insert(out.end(), 10, 0);                        // ISRC
        put_le(out, 2, 4);                                   // 2
        put_le(out, 0, 4);                                   // nothing
        if (v == CdiVersion::V4) put_le(out, 0x80000000, 4); // 4.0's mark
        put_le(out, 333000, 4);                              // maximum length of the disc
        if (v == CdiVersion::V4) put_le(out, 0x980000, 4);
        put_le(out, 2, 2);                   // 2
        put_le(out, t.pregap, 4);            // pregap
        put_le(out, t.length, 4);            // length
        out.insert(out.end(), 6, 0);         // nothing
        put_le(out, t.mode, 4);              // 0 audio, 1 Mode 1, 2 Mode 2
        put_le(out, 0, 4);                   // nothing
        put_le(out, 0, 4);                   // session, from 0
        put_le(out, i, 4);                   // track in the session, from 0
        put_le(out, lba, 4);                 // start LBA
        put_le(out, t.pregap + t.length, 4); // stored: pregap and track
        out.insert(out.end(), 16, 0);        // nothing
        put_le(out, t.size_code, 4);         // sector size
        put_le(out, t.mode == 0 ? 0 : 4, 4); // audio or data
        out.push_back(0);                    // nothing
        put_le(out, t.pregap + t.length, 4); // the stored length again
        out.insert(out.end(), 20, 0);        // nothing
        if (!v2) {
            if (v == CdiVersion::V3Build780) {
                out.push_back(0);
                out.insert(out.end(), 8, 0xFF);
                out.insert(out.end(), 78, 0x11);
            } else {
                out.insert(out.end(), 9, 0);
            }
        }
        lba += t.pregap + t.length;
    }
    put_le(out, 0, 4); // session type
    put_le(out, 0, 4); // nothing
    put_le(out, 0, 4); // last session's start
    if (!v2) out.push_back(0);
    put_le(out, 0, 2);   // no more sessions
    put_le(out, lba, 4); // end LBA
    const std::string volume = "TAWN";
    out.push_back(static_cast<std::uint8_t>(volume.size()));
    out.insert(out.end(), volume.begin(), volume.end());
    if (!v2) out.push_back(0);
    put_le(out, 1, 4);
    put_le(out, 1, 4);
    out.insert(out.end(), 14 + 15, 0); // UPC and nothing
    const bool from_end = v == CdiVersion::V35 || v == CdiVersion::V4;
    put_le(out, v2 ? 0x80000004 : from_end ? 0x80000006 : 0x80000005, 4);
    // 3.5 and 4.0 count the descriptor back from the end, the older ones from the start.
    put_le(out, from_end ? out.size() + 4 - header : header, 4);
    return write_checked(cdi, out);
}

bool make_readcd_clone(const std::string& iso, const std::string& name, DataMode mode,
                       std::size_t subchannel, int audio_tracks) {
    // The TOC as READ TOC format 0010b returns it (MMC; what `readcd -fulltoc` prints): a
    // 2-byte length, the first and last session, then 11 bytes per entry, times absolute
    // and in binary.
    std::vector<std::uint8_t> data = testing_support::read_file(iso);
    if (data.empty() || data.size() % kBlockSize != 0) return false;
    const std::size_t stride = kRawSectorSize + subchannel;
    std::vector<std::uint8_t> sectors = raw_sectors(data, mode, subchannel);
    std::vector<std::uint32_t> starts = {0};
    for (int t = 0; t < audio_tracks; ++t) {
        starts.push_back(static_cast<std::uint32_t>(sectors.size() / stride + 150));
        std::vector<std::uint8_t> audio = audio_sectors(150, 300, stride);
        sectors.insert(sectors.end(), audio.begin(), audio.end());
    }
    const auto lead_out = static_cast<std::uint32_t>(sectors.size() / stride);
    std::vector<std::uint8_t> entries;
    auto entry = [&](std::uint8_t control, std::uint8_t point, std::uint32_t lba,
                     std::uint8_t pmin_as_is) {
        const std::uint32_t at = lba + 150;
        entries.push_back(1);                                         // session
        entries.push_back(static_cast<std::uint8_t>(0x10 | control)); // ADR 1, control
        entries.push_back(0);                                         // TNO
        entries.push_back(point);                                     // POINT
        entries.insert(entries.end(), {0, 0, 0, 0});                  // running time, zero
        if (pmin_as_is != 0) {
            entries.insert(entries.end(), {pmin_as_is, 0x00, 0}); // first or last track
        } else {
            entries.push_back(static_cast<std::uint8_t>(at / 4500));    // PMIN
            entries.push_back(static_cast<std::uint8_t>(at / 75 % 60)); // PSEC
            entries.push_back(static_cast<std::uint8_t>(at % 75));      // PFRAME
        }
    };
    const auto last = static_cast<std::uint8_t>(starts.size());
    entry(4, 0xA0, 0, 1);
    entries[entries.size() - 2] = mode == DataMode::Mode1 ? 0x00 : 0x20; // disc type
    entry(audio_tracks > 0 ? 0 : 4, 0xA1, 0, last);
    entry(4, 0xA2, lead_out, 0);
    for (std::size_t t = 0; t < starts.size(); ++t)
        entry(t == 0 ? 4 : 0, static_cast<std::uint8_t>(t + 1), starts[t], 0);
    std::vector<std::uint8_t> toc;
    put_be(toc, entries.size() + 2, 2);
    toc.push_back(1); // first session
    toc.push_back(1); // last session
    toc.insert(toc.end(), entries.begin(), entries.end());
    return write_checked(name, sectors) && write_checked(name + ".toc", toc);
}

} // namespace disc_images

namespace disc_images {

bool make_b6t(const std::string& iso, const std::string& dir, const std::string& stem,
              DataMode mode, const B6tOptions& options) {
    // Laid out as the description of BlindWrite's descriptor that libMirage's B6T parser and
    // Aaru's BlindWrite 5 reader share: a fixed head of lengths, the blocks they give, the data
    // blocks naming the files, the sessions, then the footer.
    std::vector<std::uint8_t> data = testing_support::read_file(iso);
    if (data.empty() || data.size() % kBlockSize != 0) return false;
    const std::size_t stride = kRawSectorSize + options.subchannel;
    const auto blocks = static_cast<std::int32_t>(data.size() / kBlockSize);
    std::vector<std::uint8_t> first = pregap_sectors(mode, 150, options.subchannel);
    std::vector<std::uint8_t> raw = raw_sectors(data, mode, options.subchannel);
    first.insert(first.end(), raw.begin(), raw.end());
    struct Block {
        std::string file;
        std::uint32_t offset;
        std::int32_t start, sectors;
    };
    struct Entry {
        std::uint8_t type, number;
        std::int32_t start;
        std::uint32_t pregap, sectors;
    };
    const std::string b00 = stem + ".b00";
    const std::string b01 = stem + ".b01";
    std::vector<Block> list = {{b00, 0, -150, 150 + blocks}};
    std::vector<Entry> entries = {{mode == DataMode::Mode1 ? std::uint8_t{2} : std::uint8_t{4}, 1,
                                   -150, 150, static_cast<std::uint32_t>(150 + blocks)}};
    std::vector<std::uint8_t> second;
    std::int32_t next = blocks;
    for (int t = 0; t < options.audio_tracks; ++t) {
        const int length = 200 + 50 * t;
        std::vector<std::uint8_t> audio = audio_sectors(150, length, stride);
        // The first audio track ends the first file, the others go into the second.
        std::vector<std::uint8_t>& into = t == 0 ? first : second;
        list.push_back(
            {t == 0 ? b00 : b01, static_cast<std::uint32_t>(into.size()), next, 150 + length});
        into.insert(into.end(), audio.begin(), audio.end());
        entries.push_back({1, static_cast<std::uint8_t>(2 + t), next, 150,
                           static_cast<std::uint32_t>(150 + length)});
        next += 150 + length;
    }
    if (!write_checked(dir + "/" + b00, first)) return false;
    if (!second.empty() && !write_checked(dir + "/" + b01, second)) return false;

    auto utf16 = [](const std::string& text) {
        std::vector<std::uint8_t> out;
        for (char ch : text) {
            out.push_back(static_cast<std::uint8_t>(ch));
            out.push_back(0);
        }
        return out;
    };
    std::vector<std::uint8_t> block_bytes;
    put_le(block_bytes, list.size(), 4); // data blocks
    const std::vector<std::uint8_t> folder = utf16("C:\\Images\\");
    put_le(block_bytes, folder.size(), 4); // the folder written to
    block_bytes.insert(block_bytes.end(), folder.begin(), folder.end());
    for (const Block& b : list) {
        put_le(block_bytes, 0x00020000, 4);                                     // kind
        put_le(block_bytes, static_cast<std::uint64_t>(b.sectors) * stride, 4); // bytes
        block_bytes.insert(block_bytes.end(), 16, 0);
        put_le(block_bytes, b.offset, 4); // offset in its file
        block_bytes.insert(block_bytes.end(), 12, 0);
        put_le(block_bytes, static_cast<std::uint32_t>(b.start), 4); // first sector
        put_le(block_bytes, static_cast<std::uint32_t>(b.sectors), 4);
        const std::vector<std::uint8_t> name = utf16(b.file);
        put_le(block_bytes, name.size(), 4);
        block_bytes.insert(block_bytes.end(), name.begin(), name.end());
        block_bytes.insert(block_bytes.end(), 4, 0);
    }
    std::vector<std::uint8_t> session;
    put_le(session, 1, 2);                                            // session 1
    session.push_back(static_cast<std::uint8_t>(entries.size() + 3)); // entries
    session.insert(session.end(), 13, 0);
    for (std::uint8_t point : {0xA0, 0xA1, 0xA2}) {
        std::vector<std::uint8_t> entry(64 + 8, 0); // a lead-in point, type 0
        entry[12] = point;
        session.insert(session.end(), entry.begin(), entry.end());
    }
    for (const Entry& e : entries) {
        std::vector<std::uint8_t> entry(64 + 8, 0);
        entry[0] = e.type;
        entry[10] = e.type == 1 ? 0 : 4; // control
        entry[12] = e.number;
        for (int i = 0; i < 4; ++i) {
            entry[22 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(e.pregap >> (8 * i));
            entry[42 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(e.start) >> (8 * i));
            entry[46 + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(e.sectors >> (8 * i));
        }
        session.insert(session.end(), entry.begin(), entry.end());
    }

    const std::string sign = "BWT5 STREAM SIGN";
    std::vector<std::uint8_t> out(sign.begin(), sign.end());
    out.insert(out.end(), 32, 0);
    put_le(out, 0x0A, 2); // CD-RW's profile
    put_le(out, 1, 2);    // sessions
    out.insert(out.end(), 12 + 14 + 2 + 16, 0);
    put_le(out, 12, 2); // PMA
    put_le(out, 0, 2);  // ATIP
    put_le(out, 0, 2);  // CD-Text
    put_le(out, 40, 2); // disc information
    put_le(out, 0, 4);  // BCA
    out.insert(out.end(), 12, 0);
    put_le(out, 0, 4);  // DVD structures
    put_le(out, 20, 4); // DVD disc information: a CD's descriptor skips it
    out.insert(out.end(), 32 + 48 + 32, 0);
    put_le(out, 6, 4); // mode page 2Ah
    put_le(out, 3, 4); // the unknown block
    put_le(out, block_bytes.size(), 4);
    put_le(out, session.size(), 4);
    put_le(out, 0, 4);                            // DPM data
    out.insert(out.end(), {0x2A, 4, 1, 2, 3, 4}); // mode page
    out.insert(out.end(), {9, 9, 9});             // unknown
    out.insert(out.end(), 12, 0x33);              // PMA
    out.insert(out.end(), 40, 0x44);              // disc information
    out.insert(out.end(), block_bytes.begin(), block_bytes.end());
    out.insert(out.end(), session.begin(), session.end());
    put_le(out, out.size() + 20, 4);
    const std::string foot = "BWT5 STREAM FOOT";
    out.insert(out.end(), foot.begin(), foot.end());
    return write_checked(dir + "/" + stem + ".b6t", out);
}

} // namespace disc_images
