// Disc images made from disc folders, for the tests that read a disc without mounting it.
//
// An .iso comes from an ISO 9660 mastering tool; a raw .bin and its cue sheet are made here
// from an .iso, every 2048-byte block wrapped into a 2352-byte sector the way a CD carries it,
// optionally followed by an audio track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace disc_images {

inline constexpr std::size_t kBlockSize = 2048;     // bytes of user data per sector
inline constexpr std::size_t kRawSectorSize = 2352; // bytes of a sector as a .bin stores it

enum class IsoNames {
    Plain,     // ISO 9660 names only: upper case, "DISK01.;1"
    Joliet,    // a Joliet tree as well, keeping the folder's spelling
    RockRidge, // Rock Ridge names, keeping the folder's spelling
};

// The mastering tools the tests may use; empty when not found on the build machine.
const char* genisoimage_path();
const char* xorriso_path();
// Whether either is there, so that make_iso can master a disc.
bool have_mastering_tool();

// Masters `folder` into `iso`. False when the tool is missing or fails.
bool make_iso(const std::string& folder, const std::string& iso, IsoNames names);

// Rewrites every Joliet name (UCS-2, big-endian) `from` into `to` of the same length, so that
// names no mastering tool writes, such as "rozure.dez;1", can be tried. Returns the count.
int patch_joliet_names(std::vector<std::uint8_t>& iso, const std::string& from,
                       const std::string& to);

enum class DataMode { Mode1, Mode2Form1 };

struct RawLayout {
    DataMode mode = DataMode::Mode1;
    int audio_sectors = 0; // a second track of PCM audio after the data track, when not zero
    int audio_pregap = 0;  // sectors of the audio track's INDEX 00 before its INDEX 01
};

// The raw sector for block `lba` of the data track: sync, header, (subheader,) data, EDC, ECC.
void encode_sector(DataMode mode, std::uint32_t lba, const std::uint8_t* data,
                   std::uint8_t* sector);

// The blocks of an .iso as raw sectors, each followed by `subchannel` bytes (0, or 96 as some
// images keep them) of subchannel data.
std::vector<std::uint8_t> raw_sectors(const std::vector<std::uint8_t>& iso, DataMode mode,
                                      std::size_t subchannel);

// Writes the raw sectors of `iso` alone, as CloneCD's .img, Alcohol's .mdf or a .bin without its
// cue sheet store them.
bool make_raw_image(const std::string& iso, const std::string& image, DataMode mode,
                    std::size_t subchannel);

// Writes `bin` (raw sectors of `iso`) and a cdrdao table of contents `toc` naming it.
bool make_bin_toc(const std::string& iso, const std::string& bin, const std::string& toc,
                  DataMode mode);

// Writes the blocks of `iso` as they are into `bin`, and a cue sheet `cue` (or, when `toc` is
// set, a cdrdao table of contents) calling them a Mode 1 track of 2048-byte blocks.
bool make_cooked_bin(const std::string& iso, const std::string& bin, const std::string& sheet,
                     bool toc);

enum class NeroLayout {
    TrackAtOnce, // 2048-byte Mode 1 blocks, one ETN2 chunk
    DiscAtOnce,  // raw 2352-byte sectors after a 150-sector pregap, a DAOX chunk
};

// How a Nero image written at once is laid out beyond its data track.
struct NeroOptions {
    bool version1 = false;      // "NERO", a 32-bit footer and DAOI; else "NER5" and DAOX
    std::size_t subchannel = 0; // bytes after every raw sector: 0 or 96
    int audio_tracks = 0;       // audio tracks after the data track, each with its pregap
};

// Writes a Nero image of `iso`: the track, then the chunks that describe it, then the footer.
// Written at once, the image begins with the data track's stored pregap of 150 raw sectors.
bool make_nrg(const std::string& iso, const std::string& nrg, NeroLayout layout, DataMode mode,
              const NeroOptions& options = {});

// How a cue sheet is written.
struct SheetText {
    bool bom = false;  // a UTF-8 byte-order mark first
    bool crlf = false; // lines end in CR LF
};

// Writes the tracks of a mixed-mode disc each into its own file, as preservation sets store
// them: the raw data track of `iso` into "<base> (Track 1).bin" and `audio_tracks` audio
// tracks, each beginning with its two-second pregap, into "<base> (Track 2).bin" and on, all in
// `dir`, and the cue sheet `cue` naming them, with REM, CATALOG, TITLE and FLAGS lines as the
// dumping tools write them.
bool make_track_files(const std::string& iso, const std::string& dir, const std::string& base,
                      const std::string& cue, DataMode mode, int audio_tracks,
                      const SheetText& text = {});

// Writes CloneCD's three files: `img` (raw sectors of `iso`), `sub` (96 bytes per sector, when
// not empty) and the control file `ccd` with its [TRACK 1] section.
bool make_clonecd(const std::string& iso, const std::string& img, const std::string& sub,
                  const std::string& ccd, DataMode mode);

// Writes Alcohol's `mdf` (raw sectors of `iso` with 96 bytes of subchannel after each) and a
// media descriptor `mds` whose track block places them and names "*.mdf".
bool make_mdf_mds(const std::string& iso, const std::string& mdf, const std::string& mds,
                  DataMode mode);

// Writes `bin` (raw sectors of `iso`, then any audio) and `cue`, which names the .bin by its
// file name alone, so both must lie in one folder.
bool make_bin_cue(const std::string& iso, const std::string& bin, const std::string& cue,
                  const RawLayout& layout);

enum class CdiVersion { V2, V3, V3Build780, V35, V4 };

struct CdiOptions {
    CdiVersion version = CdiVersion::V35;
    bool raw = false;     // 2352-byte sectors; else 2048-byte blocks
    int audio_tracks = 0; // after the data track, each with its pregap
};

// Writes a DiscJuggler image of `iso`: the data track with its stored pregap of 150 sectors,
// then any audio tracks, then the descriptor of `options.version` and its footer.
bool make_cdi(const std::string& iso, const std::string& cdi, DataMode mode,
              const CdiOptions& options = {});

// Writes readcd's -clone set: `name`, the raw sectors of `iso` each followed by `subchannel`
// bytes (0 or 96), then `audio_tracks` audio tracks of 300 sectors after a 150-sector pregap,
// and `name`.toc, the drive's full TOC placing them.
bool make_readcd_clone(const std::string& iso, const std::string& name, DataMode mode,
                       std::size_t subchannel, int audio_tracks = 0);

struct B6tOptions {
    std::size_t subchannel = 0; // bytes after every raw sector: 0 or 96
    int audio_tracks = 0;       // the first at the end of .b00, the others in .b01
};

// Writes BlindWrite's files into `dir`: `stem`.b00 (and .b01 for a second audio track), the raw
// data track after its stored pregap of 150 sectors, and the descriptor `stem`.b6t naming them.
bool make_b6t(const std::string& iso, const std::string& dir, const std::string& stem,
              DataMode mode, const B6tOptions& options = {});

} // namespace disc_images
