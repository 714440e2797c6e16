// A cdrdao table of contents: TRACK statements, each with its mode and the file its sectors
// come from, DATAFILE "name" [#offset] [length] for data, FILE or AUDIOFILE "name" [#offset]
// start [length] for sound, where start is in sectors (mm:ss:ff) or samples; START says how
// far into the track its index 1 lies. Comments run from "//" to the line's end; CD_TEXT blocks
// in braces and the other statements say nothing about where the data lies.
#include <cstring>

#include "disc/image_kinds.h"

namespace zidura {
namespace {

struct TocMode {
    const char* name;
    TrackMode mode;
    std::size_t stride;
};

// MODE2_FORM1_RAW is not cdrdao's own but is written by others for the raw sectors of a Form 1
// track. Form 2 and mixed-form tracks hold no file system of their own; their sectors are
// still walked past in a shared file.
constexpr TocMode kModes[] = {
    {"AUDIO", TrackMode::Audio, kRawStride},
    {"MODE0", TrackMode::Audio, kCookedStride},
    {"MODE1", TrackMode::Cooked, kCookedStride},
    {"MODE1_RAW", TrackMode::RawMode1, kRawStride},
    {"MODE2", TrackMode::RawMode2Form1, kMode2Stride},
    {"MODE2_FORM1", TrackMode::Cooked, kCookedStride},
    {"MODE2_FORM1_RAW", TrackMode::RawMode2Form1, kRawStride},
    {"MODE2_FORM2", TrackMode::Audio, 2324},
    {"MODE2_FORM_MIX", TrackMode::RawMode2Form1, kMode2Stride},
    {"MODE2_RAW", TrackMode::RawMode2Form1, kRawStride},
};

// A position in samples or sectors: "mm:ss:ff" or a count of 4-byte samples, as bytes of the
// track's sectors.
bool word_position(const SheetWord& word, std::size_t stride, std::uint64_t& bytes) {
    std::uint64_t value;
    if (word_msf(word, value)) {
        bytes = value * stride;
        return true;
    }
    if (!word_number(word, UINT32_MAX, value)) return false;
    bytes = value * 4;
    return true;
}

bool word_offset(const SheetWord& word, std::uint64_t& bytes) {
    if (word.quoted || word.length < 2 || word.text[0] != '#') return false;
    return word_number({word.text + 1, word.length - 1, false}, UINT32_MAX * 16ull, bytes);
}

} // namespace

Described toc_describe(DiscImage& image, const char* path) {
    std::size_t length;
    if (!read_sheet(image, path, length)) return Described::Bad;
    note_sheet(image.layout, image.text, length);
    // Comments out, so that a "//" in a quoted name survives: only outside quotes. Blanked, not
    // cut, so that each name noted for the copy lies where the file on disc has it.
    bool quoted = false;
    for (std::size_t i = 0; i < length; ++i) {
        if (image.text[i] == '\n' || image.text[i] == '\r') quoted = false;
        if (image.text[i] == '"') quoted = !quoted;
        if (!quoted && image.text[i] == '/' && i + 1 < length && image.text[i + 1] == '/')
            while (i < length && image.text[i] != '\n' && image.text[i] != '\r')
                image.text[i++] = ' ';
    }
    ImageLayout& layout = image.layout;
    int braces = 0;
    bool have_track = false; // a TRACK statement whose file has not come yet
    bool placed = false;     // the last track's file has come
    ImageTrack track{};
    std::uint64_t number = 0;
    SheetLine line;
    SheetWord word;
    for (std::size_t at = 0; next_line(image.text, length, at, line);) {
        while (next_word(line, word)) {
            if (!word.quoted) {
                for (std::size_t i = 0; i < word.length; ++i)
                    braces += word.text[i] == '{' ? 1 : word.text[i] == '}' ? -1 : 0;
                if (braces < 0) return Described::Bad;
            }
            if (braces > 0 || word.quoted) continue;
            if (word_is(word, "TRACK")) {
                SheetWord mode;
                if (have_track || !next_word(line, mode)) return Described::Bad;
                const TocMode* found = nullptr;
                for (const TocMode& m : kModes)
                    if (word_is(mode, m.name)) found = &m;
                if (found == nullptr || ++number > kMaxTracks) return Described::Bad;
                track = {static_cast<std::uint8_t>(number), found->mode, 0, found->stride, 0, 0};
                // Subchannel data after every sector: RW or RW_RAW after the mode.
                SheetLine rest = line;
                SheetWord sub;
                if (next_word(rest, sub) && (word_is(sub, "RW") || word_is(sub, "RW_RAW"))) {
                    track.stride += 96;
                    line = rest;
                }
                have_track = true;
                placed = false;
            } else if (word_is(word, "DATAFILE") || word_is(word, "FILE") ||
                       word_is(word, "AUDIOFILE")) {
                bool data = word_is(word, "DATAFILE");
                SheetWord name;
                if (!next_word(line, name) || !name.quoted) return Described::Bad;
                // A track's further pieces too: a copy renames every statement naming a file.
                note_sheet_name(layout, image.text, name);
                if (!have_track) {
                    if (placed) continue; // a track's further pieces
                    return Described::Bad;
                }
                int file = sheet_file(image, path, name.text, name.length);
                if (file < 0) return image.missing[0] != '\0' ? Described::Missing : Described::Bad;
                std::uint64_t start = 0;
                SheetWord next;
                SheetLine rest = line;
                if (next_word(rest, next) && word_offset(next, start)) line = rest;
                std::uint64_t into = 0;
                rest = line;
                if (!data && next_word(rest, next) && word_position(next, track.stride, into))
                    line = rest;
                track.file = static_cast<std::uint8_t>(file);
                track.start = start + into;
                if (!add_track(layout, track)) return Described::Bad;
                have_track = false;
                placed = true;
            } else if (word_is(word, "START")) {
                SheetWord where;
                std::uint64_t sectors = 0;
                SheetLine rest = line;
                if (next_word(rest, where) && word_msf(where, sectors)) line = rest;
                if (!placed || layout.track_count == 0) return Described::Bad;
                ImageTrack& last = layout.tracks[layout.track_count - 1];
                last.start += sectors * last.stride;
                last.pregap = sectors;
            }
        }
    }
    if (have_track || braces != 0 || !choose_data_track(layout)) return Described::Bad;
    layout.kind = ImageKind::Toc;
    return Described::Ok;
}

} // namespace zidura
