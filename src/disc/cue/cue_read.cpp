// A cue sheet: FILE lines name the files, each followed by the TRACK lines of the tracks it
// holds, each with its mode and INDEX lines that say where in the file, in sectors of that
// file, its indexes begin. One file for the whole disc or one per track, or anything between.
// PREGAP and POSTGAP are sectors the file does not store; REM SESSION begins the next
// session's tracks; other REM lines, CATALOG, PERFORMER, TITLE,
// SONGWRITER, FLAGS, ISRC, CDTEXTFILE and what else other programs write say nothing about
// where the data lies and are passed over.
#include "disc/image_kinds.h"

namespace zidura {
namespace {

struct CueMode {
    const char* name;
    TrackMode mode;
    std::size_t stride;
};

// MODE2/2048 is the user data of Form 1 sectors. A Form 2 track (MODE2/2324) and CD+G audio hold
// no file system and are taken for audio, as is a CD-i track of raw sectors for what it cannot
// hold.
constexpr CueMode kModes[] = {
    {"AUDIO", TrackMode::Audio, kRawStride},
    {"CDG", TrackMode::Audio, kSubchannelStride},
    {"MODE1/2048", TrackMode::Cooked, kCookedStride},
    {"MODE1/2352", TrackMode::RawMode1, kRawStride},
    {"MODE2/2048", TrackMode::Cooked, kCookedStride},
    {"MODE2/2324", TrackMode::Audio, 2324},
    {"MODE2/2336", TrackMode::RawMode2Form1, kMode2Stride},
    {"MODE2/2352", TrackMode::RawMode2Form1, kRawStride},
    {"CDI/2336", TrackMode::RawMode2Form1, kMode2Stride},
    {"CDI/2352", TrackMode::RawMode2Form1, kRawStride},
};

// Where the reading stands in the current file: the sector of its last INDEX, that sector's
// byte offset, and the stride of the track it belongs to, which the sectors up to the next
// INDEX share.
struct FileCursor {
    std::uint64_t sector;
    std::uint64_t byte;
    std::size_t stride;
};

} // namespace

Described cue_describe(DiscImage& image, const char* path) {
    std::size_t length;
    if (!read_sheet(image, path, length)) return Described::Bad;
    note_sheet(image.layout, image.text, length);
    ImageLayout& layout = image.layout;
    int file = -1;
    bool binary = false;     // the current file holds sectors, not WAVE or other sound
    bool track_open = false; // a TRACK line whose INDEX 01 has not come yet
    bool index_zero = false; // it had an INDEX 00
    std::uint64_t pregap_byte = 0;
    std::uint64_t last_number = 0;
    FileCursor cursor{0, 0, 0};
    ImageTrack track{};
    SheetLine line;
    SheetWord word;
    for (std::size_t at = 0; next_line(image.text, length, at, line);) {
        if (!next_word(line, word)) continue;
        if (word_is(word, "REM")) {
            // "REM SESSION 02", as tools write a multi-session disc: the tracks after it are
            // the next session's.
            SheetWord what;
            SheetWord number;
            std::uint64_t n;
            if (next_word(line, what) && word_is(what, "SESSION") && next_word(line, number) &&
                word_number(number, 99, n) && n > 1)
                layout.last_session = layout.track_count;
        } else if (word_is(word, "FILE")) {
            SheetWord name;
            SheetWord type;
            if (track_open || !next_word(line, name) || !next_word(line, type))
                return Described::Bad;
            note_sheet_name(layout, image.text, name);
            file = sheet_file(image, path, name.text, name.length);
            if (file < 0) return image.missing[0] != '\0' ? Described::Missing : Described::Bad;
            binary = word_is(type, "BINARY") || word_is(type, "MOTOROLA");
            cursor = {0, 0, 0};
        } else if (word_is(word, "TRACK")) {
            SheetWord number;
            SheetWord mode;
            std::uint64_t n;
            if (file < 0 || track_open || !next_word(line, number) || !word_number(number, 99, n) ||
                n <= last_number || !next_word(line, mode))
                return Described::Bad;
            const CueMode* found = nullptr;
            for (const CueMode& m : kModes)
                if (word_is(mode, m.name)) found = &m;
            if (found == nullptr || (!binary && found->mode != TrackMode::Audio))
                return Described::Bad;
            track = {static_cast<std::uint8_t>(n),
                     found->mode,
                     static_cast<std::uint8_t>(file),
                     found->stride,
                     0,
                     0};
            last_number = n;
            track_open = true;
            index_zero = false;
        } else if (word_is(word, "INDEX")) {
            SheetWord number;
            SheetWord where;
            std::uint64_t n;
            std::uint64_t sector;
            if (file < 0 || last_number == 0 || !next_word(line, number) ||
                !word_number(number, 99, n) || !next_word(line, where) ||
                !word_msf(where, sector) || sector < cursor.sector)
                return Described::Bad;
            // The sectors since the last INDEX belong to the track it began, or, at the start of
            // a file, to this one.
            std::size_t stride = cursor.stride != 0 ? cursor.stride : track.stride;
            std::uint64_t byte = cursor.byte + (sector - cursor.sector) * stride;
            cursor = {sector, byte, track.stride};
            if (!track_open) continue; // INDEX 02 and later
            if (n == 0) {
                pregap_byte = byte;
                index_zero = true;
            } else if (n == 1) {
                track.start = byte;
                track.pregap = index_zero ? (byte - pregap_byte) / track.stride : 0;
                if (!add_track(layout, track)) return Described::Bad;
                track_open = false;
            } else {
                return Described::Bad;
            }
        }
    }
    if (track_open || !choose_data_track(layout)) return Described::Bad;
    layout.kind = ImageKind::Cue;
    return Described::Ok;
}

} // namespace zidura
