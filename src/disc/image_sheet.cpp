// What the sheet readers share: reading the sheet, its lines and words, and finding the files
// it names.
#include <cstring>
#include <libdeflate.h>

#include "common/ascii.h"
#include "disc/image_kinds.h"
#include "platform/disc_os.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

// Both slashes count on every platform, so a sheet written on one system still splits into its
// parts on another.
bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Whether the bytes are UTF-8 throughout. A name that is not is taken for Shift-JIS, whose
// second byte of a character may be 0x5C, the backslash, without being a separator.
bool is_utf8(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length;) {
        auto byte = static_cast<unsigned char>(text[i]);
        // How many continuation bytes must follow this lead byte; 4 marks a byte that can't begin
        // a character: 0x80 to 0xC1, or 0xF5 and up.
        std::size_t more = byte < 0x80                   ? 0
                           : byte >= 0xC2 && byte < 0xE0 ? 1
                           : byte >= 0xE0 && byte < 0xF0 ? 2
                           : byte >= 0xF0 && byte < 0xF5 ? 3
                                                         : 4;
        // The second test refuses a character cut off by the end of the name; a single byte always
        // passes it, since i is below length.
        if (more == 4 || i + more >= length) return false;
        for (std::size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// The bytes between the two ranges, 0xA0 to 0xDF, stand alone, so a separator after one of them is
// still a separator.
bool shift_jis_lead(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// The length of the sheet's folder in `sheet`, with its last separator.
std::size_t folder_length(const char* sheet) {
    std::size_t length = std::strlen(sheet);
    while (length > 0 && !is_separator(sheet[length - 1]))
        --length;
    return length;
}

} // namespace

// Returns the new file's index, or -1 when the table is full. The first_track set here is
// provisional: add_track sets it again when the file gets its first track.
int add_image_file(ImageLayout& layout, const char* path) {
    if (layout.file_count == kMaxImageFiles) return -1;
    ImageFile& file = layout.files[layout.file_count];
    std::snprintf(file.path, sizeof file.path, "%s", path);
    file.first_track = static_cast<std::uint8_t>(layout.track_count);
    file.track_count = 0;
    return static_cast<int>(layout.file_count++);
}

namespace {

// `image.missing`: the name as the sheet gives it, joined to the sheet's folder.
int missing(DiscImage& image, const char* folder, std::size_t folder_bytes, const char* name,
            std::size_t length) {
    std::snprintf(image.missing, sizeof image.missing, "%.*s%.*s", static_cast<int>(folder_bytes),
                  folder, static_cast<int>(length), name);
    image.not_a_file = false;
    return -1;
}

// A file the sheet names that is there but does not open as a file: missing, or no regular
// file at all (a FIFO, which the reader must never wait on), told apart for the message.
int not_opened(DiscImage& image, const char* found, const char* folder, std::size_t folder_bytes,
               const char* name, std::size_t length) {
    missing(image, folder, folder_bytes, name, length);
    image.not_a_file = host_kind(found) != HostKind::None;
    return -1;
}

} // namespace

// `extension` is three letters without the dot. A path that is nothing but an extension, such as
// ".cue", does not match.
bool has_extension(const char* path, const char* extension) {
    std::size_t length = std::strlen(path);
    return length > 4 && path[length - 4] == '.' &&
           same_ignoring_case(path + length - 3, extension);
}

bool read_sheet(DiscImage& image, const char* path, std::size_t& length) {
    std::FILE* file = host_fopen(path, "rb");
    if (file == nullptr) return false;
    length = std::fread(image.text, 1, sizeof image.text, file);
    std::fclose(file);
    // A full buffer may mean a longer sheet, and it leaves no room for the terminator, so it is
    // refused.
    if (length == sizeof image.text) return false;
    image.text[length] = '\0';
    return true;
}

namespace {

// Where a name a sheet gives leads, found part by part from the sheet's folder: a regular file
// (its path in `found`), nothing, something that is no regular file (a FIFO, a device), or the
// file in a wrapper beside it ("disc.bin.ecm" for "disc.bin"; its place in the layout in
// `wrapped`).
enum class Named : std::uint8_t { File, Missing, NotAFile, Wrapped };

Named find_named(DiscImage& image, const char* sheet, const char* name, std::size_t length,
                 char (&found)[kPathSize], int& wrapped) {
    std::size_t folder = folder_length(sheet);
    bool absolute = is_separator(name[0]) || (length > 1 && name[1] == ':');
    char part_of[kPathSize];
    if (absolute) {
        if (length >= sizeof found) return Named::Missing;
        std::memcpy(found, name, length);
        found[length] = '\0';
    } else {
        // Each part of the name is looked up in the folder the parts before it found.
        std::snprintf(found, sizeof found, "%.*s", static_cast<int>(folder), sheet);
        while (folder > 1 && is_separator(found[folder - 1]) && !is_separator(found[folder - 2]))
            found[--folder] = '\0';
        bool sjis = !is_utf8(name, length);
        for (std::size_t at = 0; at < length;) {
            std::size_t end = at;
            while (end < length && !is_separator(name[end]))
                end += sjis && shift_jis_lead(static_cast<unsigned char>(name[end])) &&
                               end + 1 < length
                           ? 2
                           : 1;
            if (end > length) end = length;
            if (end > at && !(end - at == 1 && name[at] == '.')) {
                std::snprintf(part_of, sizeof part_of, "%s", found);
                if (!disc_os_find_in(part_of, name + at, end - at, found)) {
                    wrapped =
                        end == length ? wrapped_sibling(image, part_of, name + at, end - at) : -1;
                    return wrapped >= 0 ? Named::Wrapped : Named::Missing;
                }
            }
            at = end + 1;
        }
    }
    if (disc_os_opens_as_file(found)) return Named::File;
    return host_kind(found) != HostKind::None ? Named::NotAFile : Named::Missing;
}

} // namespace

int sheet_file(DiscImage& image, const char* sheet, const char* name, std::size_t length) {
    std::size_t folder = folder_length(sheet);
    if (length == 0) return missing(image, sheet, folder, name, length);
    if (wrapped_in_container(image)) return wrapped_member(image, name, length);
    // A Shift-JIS name is looked for as the file layer takes it (its bytes on Linux), then in
    // UTF-8, the spelling an archive unpacked on a UTF-8 system gives the file; a message shows
    // it in UTF-8, as the console does.
    char converted[kPathSize];
    char utf8[kPathSize];
    std::size_t utf8_length = 0;
    const char* shown = name;
    std::size_t shown_length = length;
    if (!is_utf8(name, length)) {
        utf8_length = disc_os_shift_jis_utf8(name, length, utf8);
        if (utf8_length > 0) {
            shown = utf8;
            shown_length = utf8_length;
        }
        std::size_t converted_length = disc_os_sheet_name(name, length, converted);
        if (converted_length == 0) return missing(image, sheet, folder, shown, shown_length);
        name = converted;
        length = converted_length;
    }
    bool absolute = is_separator(shown[0]) || (shown_length > 1 && shown[1] == ':');
    char found[kPathSize];
    int wrapped = -1;
    Named named = find_named(image, sheet, name, length, found, wrapped);
    if (named == Named::Missing && utf8_length > 0 &&
        (utf8_length != length || std::memcmp(utf8, name, length) != 0))
        named = find_named(image, sheet, utf8, utf8_length, found, wrapped);
    switch (named) {
    case Named::File:
        return add_image_file(image.layout, found);
    case Named::Wrapped:
        return wrapped;
    case Named::NotAFile:
        return not_opened(image, found, sheet, absolute ? 0 : folder, shown, shown_length);
    case Named::Missing:
        break;
    }
    return missing(image, sheet, absolute ? 0 : folder, shown, shown_length);
}

int sheet_sibling(DiscImage& image, const char* sheet, const char* extension) {
    // A sheet decoded from a wrapper goes by its own name, not by its scratch file's.
    const char* named = image.layout.sheet_name[0] != '\0' ? image.layout.sheet_name : sheet;
    std::size_t folder = folder_length(named);
    std::size_t length = std::strlen(named);
    if (length < folder + 4) return -1;
    char name[kPathSize];
    int written = std::snprintf(name, sizeof name, "%.*s.%s", static_cast<int>(length - folder - 4),
                                named + folder, extension);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof name) return -1;
    return sheet_file(image, sheet, name, static_cast<std::size_t>(written));
}

// `at` starts at 0 and is carried from call to call. The line points into `text` without a
// terminator; empty lines are returned too.
bool next_line(const char* text, std::size_t length, std::size_t& at, SheetLine& line) {
    if (at == 0 && length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) at = 3;
    if (at >= length) return false;
    std::size_t end = at;
    while (end < length && text[end] != '\n' && text[end] != '\r')
        ++end;
    line = {text + at, end - at, 0};
    // CR LF is one line end: in "a\r\nb" the first line has length 1 and `at` moves to 3.
    if (end < length && text[end] == '\r' && end + 1 < length && text[end + 1] == '\n') ++end;
    at = end + 1;
    return true;
}

// Words point into the line, and line.at moves past each. An empty pair of quotes gives a word of
// length 0, and a quote left open runs to the end of the line.
bool next_word(SheetLine& line, SheetWord& word) {
    while (line.at < line.length && (line.text[line.at] == ' ' || line.text[line.at] == '\t'))
        ++line.at;
    if (line.at >= line.length) return false;
    if (line.text[line.at] == '"') {
        std::size_t start = ++line.at;
        while (line.at < line.length && line.text[line.at] != '"')
            ++line.at;
        word = {line.text + start, line.at - start, true};
        if (line.at < line.length) ++line.at;
        return true;
    }
    std::size_t start = line.at;
    while (line.at < line.length && line.text[line.at] != ' ' && line.text[line.at] != '\t')
        ++line.at;
    word = {line.text + start, line.at - start, false};
    return true;
}

void note_sheet(ImageLayout& layout, const char* text, std::size_t length) {
    layout.sheet_length = length;
    layout.sheet_crc = libdeflate_crc32(0, text, length);
}

void note_sheet_name(ImageLayout& layout, const char* text, const SheetWord& name) {
    if (name.length == 0) return; // names no file
    if (layout.sheet_name_count == kMaxSheetNames) {
        layout.sheet_names_full = true;
        return;
    }
    layout.sheet_names[layout.sheet_name_count++] = {static_cast<std::uint32_t>(name.text - text),
                                                     static_cast<std::uint32_t>(name.length),
                                                     name.quoted};
}

// A quoted word is never a keyword, so a file may be named like one. Comparing lengths first keeps
// a mere prefix from matching.
bool word_is(const SheetWord& word, const char* keyword) {
    return !word.quoted && std::strlen(keyword) == word.length &&
           strncasecmp(word.text, keyword, word.length) == 0;
}

bool word_number(const SheetWord& word, std::uint64_t limit, std::uint64_t& value) {
    // Nineteen digits always fit in 64 bits, so the sum below cannot overflow.
    if (word.length == 0 || word.length > 19) return false;
    value = 0;
    for (std::size_t i = 0; i < word.length; ++i) {
        if (word.text[i] < '0' || word.text[i] > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(word.text[i] - '0');
    }
    return value <= limit;
}

// Turns minutes:seconds:frames into sectors, 75 to the second: "00:02:00" gives (0 * 60 + 2) * 75
// + 0 = 150.
bool word_msf(const SheetWord& word, std::uint64_t& sectors) {
    std::uint64_t part[3];
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        std::size_t end = at;
        while (end < word.length && word.text[end] != ':')
            ++end;
        // Exactly three parts: the first two must end at a colon and the third at the end of the
        // word.
        if ((end == word.length) != (i == 2)) return false;
        SheetWord number{word.text + at, end - at, false};
        if (!word_number(number, i == 0 ? 9999 : i == 1 ? 59 : 74, part[i])) return false;
        at = end + 1;
    }
    sectors = (part[0] * 60 + part[1]) * 75 + part[2];
    return true;
}

// The file must have been added first. Its first_track and track_count describe one run of the
// table, which holds only while a file's tracks are added one after another.
bool add_track(ImageLayout& layout, const ImageTrack& track) {
    if (layout.track_count == kMaxTracks || track.file >= layout.file_count) return false;
    ImageFile& file = layout.files[track.file];
    if (file.track_count == 0) file.first_track = static_cast<std::uint8_t>(layout.track_count);
    ++file.track_count;
    layout.tracks[layout.track_count++] = track;
    return true;
}

bool choose_data_track(ImageLayout& layout) {
    const std::size_t from = layout.last_session < layout.track_count ? layout.last_session : 0;
    for (std::size_t k = 0; k < layout.track_count; ++k) {
        const std::size_t i = (from + k) % layout.track_count;
        const ImageTrack& track = layout.tracks[i];
        if (track.mode == TrackMode::Audio) continue;
        layout.data_track = i;
        layout.data_file = track.file;
        layout.data_start = track.start;
        layout.data_stride = track.stride;
        layout.data_mode = track.mode;
        return true;
    }
    return false;
}

} // namespace zidura
