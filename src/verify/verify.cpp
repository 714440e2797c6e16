#include "verify/verify.h"

#include <cstdio>
#include <cstring>

#include "common/ascii.h"
#include "disc/chd/image_chd.h"
#include "disc/image_kinds.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

constexpr std::uint64_t kMaxSilentFrames = 80 * 60 * 75; // an 80-minute CD's frames

VerifyFile* new_file(VerifyRun& run, const char* path, const char* name, VerifySource source) {
    if (run.file_count == kMaxVerifyFiles) return nullptr;
    VerifyFile& file = run.files[run.file_count++];
    std::snprintf(file.path, sizeof file.path, "%s", path);
    std::snprintf(file.name, sizeof file.name, "%s", verify_file_name(name));
    file.source = source;
    file.track = 0;
    file.sheet = false;
    file.rom = -1;
    file.named_rom = -1;
    return &file;
}

// A file of the host, once however often the layout lists it. `own_name` is the name of a
// file decoded from a wrapper, the member's and not the scratch file's; empty for none.
bool add_file(VerifyRun& run, const char* path, const char* own_name, bool sheet) {
    for (std::size_t i = 0; i < run.file_count; ++i)
        if (std::strcmp(run.files[i].path, path) == 0) return true;
    VerifyFile* file =
        new_file(run, path, own_name[0] != '\0' ? own_name : path, VerifySource::Host);
    if (file == nullptr) return false;
    file->sheet = sheet;
    return true;
}

// A CHD holds the tracks of the files it was made from, and not those files' names: each is
// named as a preservation set names a track's file, after the CHD, so that a CHD named like
// the game pairs a track that differs with the game's file of that track.
bool add_chd_files(VerifyRun& run, const char* path, const char* own_name, ChdFile& chd) {
    char stem[kPathSize];
    std::snprintf(stem, sizeof stem, "%s", verify_file_name(own_name[0] != '\0' ? own_name : path));
    if (has_extension(stem, "chd")) stem[std::strlen(stem) - 4] = '\0';
    char name[kPathSize + 16];
    if (!chd.cd) {
        std::snprintf(name, sizeof name, "%s.iso", stem);
        return new_file(run, path, name, VerifySource::ChdData) != nullptr;
    }
    for (std::size_t t = 0; t < chd.track_count; ++t) {
        if (chd.track_count == 1)
            std::snprintf(name, sizeof name, "%s.bin", stem);
        else
            std::snprintf(name, sizeof name,
                          chd.track_count < 10 ? "%s (Track %u).bin" : "%s (Track %02u).bin", stem,
                          static_cast<unsigned>(chd.tracks[t].number));
        VerifyFile* file = new_file(run, path, name, VerifySource::ChdTrack);
        if (file == nullptr) return false;
        file->track = t;
    }
    return true;
}

// The bytes of a CHD's track or data, as the file it was made from held them.
HashRead hash_chd(ChdFile& chd, VerifyFile& file, std::uint8_t* buffer, std::size_t capacity) {
    Hasher hasher;
    hash_start(hasher);
    if (file.source == VerifySource::ChdData) {
        for (std::uint64_t at = 0; at < chd.logical_bytes;) {
            std::size_t n = capacity;
            if (n > chd.logical_bytes - at) n = static_cast<std::size_t>(chd.logical_bytes - at);
            if (chd_read_pieces(chd, at, 0, n, buffer, 1) != 1) return HashRead::ReadFailed;
            hash_add(hasher, buffer, n);
            at += n;
        }
    } else {
        const ChdTrack& track = chd.tracks[file.track];
        const std::size_t per_read = capacity / track.data_bytes;
        // A pregap made from a sheet's PREGAP line is not stored, and chdman plays it as
        // silence; the dump's own file holds it as the disc did, silence where it was. The
        // first track's pregap is in no dump's file. One longer than a whole CD is no pregap
        // of a disc, and would only keep the check hashing zeros.
        std::uint64_t silent = 0;
        if (file.track > 0 && track.type == ChdTrackType::Audio &&
            track.pregap > track.stored_pregap &&
            track.pregap - track.stored_pregap <= kMaxSilentFrames)
            silent = track.pregap - track.stored_pregap;
        std::memset(buffer, 0, per_read * track.data_bytes);
        for (std::uint64_t sector = 0; sector < silent;) {
            std::size_t n = per_read;
            if (n > silent - sector) n = static_cast<std::size_t>(silent - sector);
            hash_add(hasher, buffer, n * track.data_bytes);
            sector += n;
        }
        for (std::uint64_t sector = 0; sector < track.frames;) {
            std::size_t n = per_read;
            if (n > track.frames - sector) n = static_cast<std::size_t>(track.frames - sector);
            const std::size_t got = chd_track_sectors(chd, track, sector, buffer, n);
            hash_add(hasher, buffer, got * track.data_bytes);
            if (got < n) return HashRead::ReadFailed;
            sector += n;
        }
    }
    hash_end(hasher, file.hashes);
    return HashRead::Ok;
}

// A sheet among the game's files, which a CHD cannot hold: it keeps the tracks alone.
bool is_sheet_name(const char* name) {
    return has_extension(name, "cue") || has_extension(name, "toc") || has_extension(name, "gdi");
}

// Whether the file is this one of the datafile. Every hash the datafile gives must agree, and
// it must give one: a size alone says too little.
bool is_rom(const FileHashes& hashes, const DatRom& rom) {
    if (!rom.has_crc && !rom.has_md5 && !rom.has_sha1) return false;
    if (rom.has_size && rom.size != hashes.size) return false;
    if (rom.has_crc && rom.crc != hashes.crc) return false;
    if (rom.has_md5 && std::memcmp(rom.md5, hashes.md5, kMd5Size) != 0) return false;
    return !rom.has_sha1 || std::memcmp(rom.sha1, hashes.sha1, kSha1Size) == 0;
}

// Which of the game's files each of the image's is, each of the game's taken once (a disc may
// hold two tracks of the same bytes). Returns how many are one.
std::size_t match_game(VerifyRun& run, const DatGame& game, bool (&found)[kMaxGameRoms],
                       bool keep) {
    for (std::size_t r = 0; r < game.rom_count; ++r)
        found[r] = false;
    std::size_t matched = 0;
    for (std::size_t f = 0; f < run.file_count; ++f) {
        if (run.files[f].source == VerifySource::Absent) continue;
        int rom = -1;
        for (std::size_t r = 0; r < game.rom_count && rom < 0; ++r)
            if (!found[r] && is_rom(run.files[f].hashes, game.roms[r])) rom = static_cast<int>(r);
        if (rom >= 0) {
            found[rom] = true;
            ++matched;
        }
        if (keep) run.files[f].rom = rom;
    }
    return matched;
}

bool names_a_file(const VerifyRun& run, const DatGame& game) {
    for (std::size_t r = 0; r < game.rom_count; ++r)
        for (std::size_t f = 0; f < run.file_count; ++f)
            if (same_ignoring_case(game.roms[r].name, run.files[f].name)) return true;
    return false;
}

bool take_game(void* context, const DatGame& game) {
    VerifyRun& run = *static_cast<VerifyRun*>(context);
    bool found[kMaxGameRoms];
    const std::size_t matched = match_game(run, game, found, false);
    // The first game with the most files wins; a game that only names a file stands in until
    // one has any by its bytes, so that a dump with every file damaged is still placed.
    if (matched > run.chosen_matched || (!run.have_chosen && names_a_file(run, game))) {
        std::memcpy(&run.chosen, &game, sizeof game);
        run.chosen_matched = matched;
        run.have_chosen = true;
    }
    return true;
}

// Whether the word is a statement that names a file after it.
bool names_file(const SheetWord& word, SheetNames names) {
    if (word.quoted || names == SheetNames::None) return false;
    return word_is(word, "FILE") ||
           (names == SheetNames::Toc && (word_is(word, "DATAFILE") || word_is(word, "AUDIOFILE")));
}

// The names of files in a sheet, found as its reader finds them: a cue sheet's statement is the
// first word of its line, while a .toc's statements may share a line, and its comments and what
// lies in its braces (CD-TEXT) name none. A name found otherwise would leave a file that is
// there unchecked and told missing.
struct NameScan {
    const char* text;
    std::size_t length;
    SheetNames names;
    std::size_t at; // where the next line starts
    SheetLine line;
    bool in_line;
    int braces;
};

NameScan name_scan(const char* text, std::size_t length, SheetNames names) {
    return {text, length, names, 0, {}, false, 0};
}

bool next_name(NameScan& scan, SheetWord& name) {
    for (;;) {
        if (!scan.in_line) {
            if (!next_line(scan.text, scan.length, scan.at, scan.line)) return false;
            scan.in_line = true;
        }
        SheetWord word;
        if (!next_word(scan.line, word)) {
            scan.in_line = false;
            continue;
        }
        if (scan.names != SheetNames::Toc) {
            scan.in_line = false;
            if (names_file(word, scan.names) && next_word(scan.line, name)) return true;
            continue;
        }
        if (!word.quoted) {
            // "//" outside quotes starts a comment that runs to the line's end.
            std::size_t end = 0;
            while (end < word.length &&
                   !(word.text[end] == '/' && end + 1 < word.length && word.text[end + 1] == '/'))
                ++end;
            for (std::size_t i = 0; i < end; ++i)
                scan.braces += word.text[i] == '{' ? 1 : word.text[i] == '}' ? -1 : 0;
            if (end < word.length) {
                scan.in_line = false;
                continue;
            }
        }
        if (scan.braces > 0 || word.quoted) continue;
        if (names_file(word, scan.names) && next_word(scan.line, name)) return true;
    }
}

// The hashes of the sheet with each name of a file replaced by the name the datafile gives the
// file it names, quoted where the sheet quotes it or the name needs it. False when a file the
// sheet names is not one of the game's, so that no name can stand in for it.
bool renamed_sheet_hashes(const VerifyRun& run, const DatGame& game, FileHashes& hashes) {
    Hasher hasher;
    hash_start(hasher);
    const auto* text = reinterpret_cast<const std::uint8_t*>(run.sheet);
    std::size_t copied = 0;
    NameScan scan = name_scan(run.sheet, run.sheet_length, run.sheet_names);
    SheetWord listed;
    while (next_name(scan, listed)) {
        char name[kPathSize];
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(listed.length), listed.text);
        int rom = -1;
        for (std::size_t f = 0; f < run.file_count && rom < 0; ++f)
            if (!run.files[f].sheet &&
                same_ignoring_case(run.files[f].name, verify_file_name(name)))
                rom = run.files[f].rom;
        if (rom < 0) return false;
        const char* new_name = game.roms[rom].name;
        const bool quote = listed.quoted || std::strpbrk(new_name, " \t") != nullptr;
        std::size_t before = static_cast<std::size_t>(listed.text - run.sheet);
        std::size_t after = before + listed.length;
        if (listed.quoted) {
            --before;
            if (after < run.sheet_length && run.sheet[after] == '"') ++after;
        }
        hash_add(hasher, text + copied, before - copied);
        if (quote) hash_add(hasher, reinterpret_cast<const std::uint8_t*>("\""), 1);
        hash_add(hasher, reinterpret_cast<const std::uint8_t*>(new_name), std::strlen(new_name));
        if (quote) hash_add(hasher, reinterpret_cast<const std::uint8_t*>("\""), 1);
        copied = after;
    }
    hash_add(hasher, text + copied, run.sheet_length - copied);
    hash_end(hasher, hashes);
    return true;
}

// A file of the game the image lacks, taken by a file that is none of the game's: of the same
// name, or the one left when one of each is left.
void pair_differing(VerifyRun& run, const DatGame& game) {
    bool paired[kMaxGameRoms] = {};
    int left_file = -1;
    int left_rom = -1;
    std::size_t files_left = 0;
    for (std::size_t f = 0; f < run.file_count; ++f) {
        VerifyFile& file = run.files[f];
        if (file.rom >= 0 || file.source == VerifySource::Absent) continue;
        ++files_left;
        left_file = static_cast<int>(f);
        for (std::size_t r = 0; r < game.rom_count && file.named_rom < 0; ++r)
            if (!run.rom_found[r] && !run.rom_unheld[r] && !paired[r] &&
                same_ignoring_case(game.roms[r].name, file.name)) {
                file.named_rom = static_cast<int>(r);
                paired[r] = true;
            }
    }
    std::size_t roms_left = 0;
    for (std::size_t r = 0; r < game.rom_count; ++r)
        if (!run.rom_found[r] && !run.rom_unheld[r] && !paired[r]) {
            ++roms_left;
            left_rom = static_cast<int>(r);
        }
    if (files_left == 1 && roms_left == 1 && run.files[left_file].named_rom < 0)
        run.files[left_file].named_rom = left_rom;
}

// The sheet, hashed in the same one read that keeps it whole where it fits, to be compared
// again under the datafile's names.
HashRead hash_sheet(VerifyRun& run, VerifyFile& file, std::uint8_t* buffer, std::size_t capacity) {
    std::FILE* sheet = host_fopen(file.path, "rb");
    if (sheet == nullptr) return HashRead::CannotOpen;
    Hasher hasher;
    hash_start(hasher);
    run.sheet_length = std::fread(run.sheet, 1, sizeof run.sheet, sheet);
    hash_add(hasher, reinterpret_cast<const std::uint8_t*>(run.sheet), run.sheet_length);
    run.sheet_kept = run.sheet_length < sizeof run.sheet;
    std::size_t got;
    while (!run.sheet_kept && (got = std::fread(buffer, 1, capacity, sheet)) > 0)
        hash_add(hasher, buffer, got);
    const bool failed = std::ferror(sheet) != 0;
    std::fclose(sheet);
    if (failed) return HashRead::ReadFailed;
    hash_end(hasher, file.hashes);
    return HashRead::Ok;
}

void decide(VerifyRun& run) {
    if (!run.have_chosen) {
        run.verdict = VerifyVerdict::NotInDat;
        return;
    }
    const DatGame& game = run.chosen;
    match_game(run, game, run.rom_found, true);
    // A sheet that differs from the game's only by the names it gives its files: renamed
    // after dumping, its tracks still the game's.
    for (std::size_t f = 0; f < run.file_count; ++f) {
        VerifyFile& file = run.files[f];
        FileHashes renamed;
        if (!file.sheet || file.rom >= 0 || run.sheet_names == SheetNames::None ||
            !run.sheet_kept || !renamed_sheet_hashes(run, game, renamed))
            continue;
        for (std::size_t r = 0; r < game.rom_count && file.rom < 0; ++r)
            if (!run.rom_found[r] && is_rom(renamed, game.roms[r])) {
                file.rom = static_cast<int>(r);
                run.rom_found[r] = true;
                run.sheet_renamed = true;
            }
    }
    for (std::size_t r = 0; r < game.rom_count; ++r)
        run.rom_unheld[r] =
            run.chd != nullptr && !run.rom_found[r] && is_sheet_name(game.roms[r].name);
    pair_differing(run, game);
    run.differing = 0;
    run.missing = 0;
    for (std::size_t f = 0; f < run.file_count; ++f)
        if (run.files[f].rom < 0 && run.files[f].source != VerifySource::Absent) ++run.differing;
    for (std::size_t r = 0; r < game.rom_count; ++r) {
        bool paired = false;
        for (std::size_t f = 0; f < run.file_count && !paired; ++f)
            paired = run.files[f].named_rom == static_cast<int>(r);
        if (!run.rom_found[r] && !run.rom_unheld[r] && !paired) ++run.missing;
    }
    run.verdict =
        run.differing == 0 && run.missing == 0 ? VerifyVerdict::Verified : VerifyVerdict::Differs;
}

} // namespace

const char* verify_file_name(const char* path) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

bool verify_collect(VerifyRun& run, const ImageLayout& layout, ChdFile* chd) {
    run.file_count = 0;
    run.absent = 0;
    run.chd = chd;
    run.sheet_names = layout.kind == ImageKind::Cue   ? SheetNames::Cue
                      : layout.kind == ImageKind::Toc ? SheetNames::Toc
                                                      : SheetNames::None;
    if (chd != nullptr && layout.file_count == 1)
        return add_chd_files(run, layout.files[0].path, layout.files[0].name, *chd) &&
               run.file_count > 0;
    for (std::size_t i = 0; i < layout.file_count; ++i)
        if (!add_file(run, layout.files[i].path, layout.files[i].name, false)) return false;
    if (layout.subchannel[0] != '\0' && !add_file(run, layout.subchannel, "", false)) return false;
    if (layout.sheet[0] != '\0' && !add_file(run, layout.sheet, layout.sheet_name, true))
        return false;
    return run.file_count > 0;
}

bool verify_collect_sheet(VerifyRun& run, DiscImage& image, const char* sheet,
                          const char* own_name) {
    run.file_count = 0;
    run.absent = 0;
    run.chd = nullptr;
    const char* named = own_name[0] != '\0' ? own_name : sheet;
    run.sheet_names = has_extension(named, "cue")   ? SheetNames::Cue
                      : has_extension(named, "toc") ? SheetNames::Toc
                                                    : SheetNames::None;
    if (run.sheet_names == SheetNames::None) return false;
    std::size_t length = 0;
    if (!read_sheet(image, sheet, length)) return false;
    NameScan scan = name_scan(image.text, length, run.sheet_names);
    SheetWord name;
    while (next_name(scan, name)) {
        image.missing[0] = '\0';
        image.not_a_file = false;
        const int index = sheet_file(image, sheet, name.text, name.length);
        if (index >= 0) {
            const ImageFile& file = image.layout.files[index];
            if (!add_file(run, file.path, file.name, false)) return false;
            continue;
        }
        if (image.not_a_file || image.missing[0] == '\0') return false;
        bool listed = false;
        for (std::size_t f = 0; f < run.file_count && !listed; ++f)
            listed = std::strcmp(run.files[f].path, image.missing) == 0;
        if (listed) continue;
        if (new_file(run, image.missing, image.missing, VerifySource::Absent) == nullptr)
            return false;
        ++run.absent;
    }
    return add_file(run, sheet, own_name, true);
}

HashRead verify_hash(VerifyRun& run, std::uint8_t* buffer, std::size_t capacity) {
    run.sheet_kept = false;
    for (std::size_t i = 0; i < run.file_count; ++i) {
        VerifyFile& file = run.files[i];
        HashRead read = HashRead::Ok;
        if (file.source == VerifySource::Absent) continue;
        if (file.sheet) {
            read = hash_sheet(run, file, buffer, capacity);
        } else if (file.source != VerifySource::Host) {
            read = hash_chd(*run.chd, file, buffer, capacity);
        } else {
            read = hash_file(file.path, buffer, capacity, file.hashes);
        }
        if (read != HashRead::Ok) {
            run.failed_file = i;
            return read;
        }
    }
    return HashRead::Ok;
}

DatResult verify_against(VerifyRun& run, DatReader& reader, const char* dat) {
    run.have_chosen = false;
    run.chosen_matched = 0;
    run.sheet_renamed = false;
    const DatResult result = dat_read(reader, dat, run.reading, take_game, &run);
    if (result.fault == DatFault::None) decide(run);
    return result;
}

} // namespace zidura
