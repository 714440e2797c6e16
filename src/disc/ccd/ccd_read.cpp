// CloneCD's control file: an INI text beside the .img of the same name, which holds every
// sector of the disc from LBA 0 on as 2352 raw bytes; the subchannel, when kept, is in the
// .sub beside them. Its [TRACK n] sections give each track's MODE (0 audio, 1, 2) and its
// INDEX 1 (and INDEX 0) as sectors into the .img. A control file without track sections (an
// older or stripped one) leaves the .img read as raw sectors from its start.
#include <cstring>
#include <strings.h>

#include "disc/image_kinds.h"

namespace zidura {
namespace {

// The value of "key=value" when the line's key is `key`, spaces around both ignored.
bool ini_value(const SheetLine& line, const char* key, SheetWord& value) {
    std::size_t at = 0;
    while (at < line.length && (line.text[at] == ' ' || line.text[at] == '\t'))
        ++at;
    std::size_t key_length = std::strlen(key);
    if (line.length - at < key_length || strncasecmp(line.text + at, key, key_length) != 0)
        return false;
    at += key_length;
    while (at < line.length && (line.text[at] == ' ' || line.text[at] == '\t'))
        ++at;
    if (at >= line.length || line.text[at] != '=') return false;
    ++at;
    while (at < line.length && (line.text[at] == ' ' || line.text[at] == '\t'))
        ++at;
    std::size_t end = line.length;
    while (end > at && (line.text[end - 1] == ' ' || line.text[end - 1] == '\t'))
        --end;
    value = {line.text + at, end - at, false};
    return true;
}

} // namespace

Described ccd_describe(DiscImage& image, const char* path) {
    std::size_t length;
    if (!read_sheet(image, path, length)) return Described::Bad;
    ImageLayout& layout = image.layout;
    int img = sheet_sibling(image, path, "img");
    if (img < 0) return image.missing[0] != '\0' ? Described::Missing : Described::Bad;
    // The .sub is optional: its absence is no error.
    int sub = sheet_sibling(image, path, "sub");
    // One that is there but no regular file is no absence: it is refused as the .img would be.
    if (sub < 0 && image.not_a_file) return Described::Missing;
    image.missing[0] = '\0';
    if (sub >= 0)
        std::snprintf(layout.subchannel, sizeof layout.subchannel, "%s", layout.files[sub].path);

    bool in_track = false;
    ImageTrack track{};
    bool have_index1 = false;
    std::uint64_t index0 = 0;
    bool have_index0 = false;
    auto finish = [&]() {
        if (!in_track) return true;
        if (!have_index1 || (have_index0 && index0 > track.start / kRawStride)) return false;
        track.pregap = have_index0 ? track.start / kRawStride - index0 : 0;
        if (layout.track_count > 0 && layout.tracks[layout.track_count - 1].number >= track.number)
            return false;
        return add_track(layout, track);
    };
    SheetLine line;
    for (std::size_t at = 0; next_line(image.text, length, at, line);) {
        SheetLine trimmed = line;
        SheetWord first;
        if (!next_word(trimmed, first)) continue;
        if (first.text[0] == '[') {
            if (!finish()) return Described::Bad;
            in_track = false;
            static constexpr char kTrack[] = "[TRACK";
            std::size_t rest = static_cast<std::size_t>(line.text + line.length - first.text);
            if (rest > 6 && strncasecmp(first.text, kTrack, 6) == 0) {
                SheetWord number;
                std::uint64_t n;
                SheetLine after{first.text + 6, rest - 6, 0};
                if (!next_word(after, number)) return Described::Bad;
                if (number.length > 0 && number.text[number.length - 1] == ']') --number.length;
                if (!word_number(number, 99, n) || n == 0) return Described::Bad;
                track = {static_cast<std::uint8_t>(n),
                         TrackMode::RawMode1,
                         static_cast<std::uint8_t>(img),
                         kRawStride,
                         0,
                         0};
                in_track = true;
                have_index1 = have_index0 = false;
            }
            continue;
        }
        if (!in_track) continue;
        SheetWord value;
        std::uint64_t n;
        if (ini_value(line, "MODE", value)) {
            if (!word_number(value, 2, n)) return Described::Bad;
            track.mode = n == 0   ? TrackMode::Audio
                         : n == 1 ? TrackMode::RawMode1
                                  : TrackMode::RawMode2Form1;
        } else if (ini_value(line, "INDEX 1", value)) {
            if (!word_number(value, UINT32_MAX, n)) return Described::Bad;
            track.start = n * kRawStride;
            have_index1 = true;
        } else if (ini_value(line, "INDEX 0", value)) {
            if (!word_number(value, UINT32_MAX, n)) return Described::Bad;
            index0 = n;
            have_index0 = true;
        }
    }
    if (!finish()) return Described::Bad;
    if (layout.track_count == 0)
        add_track(layout,
                  {1, TrackMode::RawMode1, static_cast<std::uint8_t>(img), kRawStride, 0, 0});
    if (!choose_data_track(layout)) return Described::Bad;
    layout.kind = ImageKind::CloneCd;
    return Described::Ok;
}

} // namespace zidura
