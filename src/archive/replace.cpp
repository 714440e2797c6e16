#include "archive/replace.h"

#include <cstdio>
#include <cstring>

#include "archive/archive_write.h"
#include "writers/picture_read.h"

#if defined(ZIDURA_HAVE_CDIO)
#include "disc/image_write.h"
#endif

namespace zidura {
namespace {

std::uint16_t pixel_at(const std::uint8_t* image, std::size_t i) {
    return static_cast<std::uint16_t>((image[2 * i] << 8 | image[2 * i + 1]) & 0x7FFF);
}

// Whether the decoded `image` shows exactly `pixels` over its first `count` pixels.
bool shows(const std::uint8_t* image, const std::uint16_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (pixel_at(image, i) != (pixels[i] & 0x7FFF)) return false;
    return true;
}

// The name messages give an entry: its file's, or without one the name it would have.
void entry_label(const ConverterState& state, const ReplaceFile* file, std::uint32_t entry,
                 char (&label)[kOutputNameSize]) {
    if (file != nullptr) {
        std::memcpy(label, file->name, sizeof label);
        return;
    }
    char prefix[6];
    output_prefix(prefix, state.disc_number);
    output_name(label, prefix, entry, "");
}

bool no_such_picture(ConverterState& state, const ReplaceFile& file) {
    console_message(state.console, "no such picture on this disc![%s]\n", file.name);
    return false;
}

bool read_failed(ConverterState& state) {
    console_message(state.console, "file read error![%s]\n", state.archive_path);
    return false;
}

// The file for `entry`, if the folder has one. A file the walk has passed without meeting its
// entry names no entry of this disc.
bool match_file(ConverterState& state, std::uint32_t entry, const ReplaceFile*& file) {
    ReplaceRun& run = *state.replace;
    file = nullptr;
    if (run.next_file < run.file_count && run.files[run.next_file].entry < entry)
        return no_such_picture(state, run.files[run.next_file]);
    if (run.next_file < run.file_count && run.files[run.next_file].entry == entry)
        file = &run.files[run.next_file++];
    return true;
}

// Copies the input's bytes up to `until` into the new archive.
bool copy_input(ConverterState& state, std::uint64_t until) {
    ReplaceRun& run = *state.replace;
    if (run.target != ReplaceTarget::ArchiveFile) {
        // The patched image copies every block it is not given by itself.
        run.copied = until;
        return true;
    }
    while (run.copied < until) {
        std::uint64_t left = until - run.copied;
        std::size_t wanted =
            left < kReadWindowSize ? static_cast<std::size_t>(left) : kReadWindowSize;
        std::size_t got = archive_read(run.input, run.copied, run.transfer, wanted);
        if (got < wanted) return read_failed(state);
        output_write(*run.out, run.transfer, got);
        run.copied += got;
    }
    return true;
}

// The picture in the folder's file, checked against its entry; the one line on a failure.
bool read_file_pixels(ConverterState& state, const ReplaceFile& file) {
    ReplaceRun& run = *state.replace;
    char path[kPathSize];
    if (!output_path(path, run.folder, file.name)) {
        console_message(state.console, "not a readable picture![%s]\n", file.name);
        return false;
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    switch (read_picture_file(path, run.pixels, kMaxPixels, width, height)) {
    case PictureRead::Ok:
        break;
    case PictureRead::NotOpaque:
        console_message(state.console, "picture not opaque![%s]\n", file.name);
        return false;
    case PictureRead::Truncated:
        console_message(state.console, "picture truncated![%s]\n", file.name);
        return false;
    case PictureRead::TooLarge:
        console_message(state.console,
                        "picture size differs![%s is larger than 640x480, entry %03X is %dx%d]\n",
                        file.name, static_cast<unsigned>(file.entry), static_cast<int>(state.width),
                        static_cast<int>(state.height));
        return false;
    default:
        console_message(state.console, "not a readable picture![%s]\n", file.name);
        return false;
    }
    if (width != state.width || height != state.height) {
        console_message(state.console, "picture size differs![%s is %dx%d, entry %03X is %dx%d]\n",
                        file.name, static_cast<int>(width), static_cast<int>(height),
                        static_cast<unsigned>(file.entry), static_cast<int>(state.width),
                        static_cast<int>(state.height));
        return false;
    }
    return true;
}

// Puts `bytes` of the new entry in place of the `old_span` input bytes at `offset`.
bool put_entry(ConverterState& state, std::uint64_t offset, std::size_t old_span,
               std::size_t bytes) {
    ReplaceRun& run = *state.replace;
    if (!copy_input(state, offset)) return false;
    if (run.target == ReplaceTarget::ArchiveFile) {
        output_write(*run.out, run.coded, bytes);
        run.copied = offset + old_span;
        return true;
    }
#if defined(ZIDURA_HAVE_CDIO)
    // Only the blocks that change: the others stay the image's own, sector and all.
    for (std::size_t at = 0; at < bytes; at += kSectorSize) {
        std::size_t n = bytes - at < kSectorSize ? bytes - at : kSectorSize;
        std::uint8_t block[kSectorSize] = {};
        std::memcpy(block, run.coded + at, n);
        if (at + n <= old_span && std::memcmp(block, run.old + at, n) == 0) continue;
        const PatchResult result =
            image_patch_block(*run.patch, (offset + at) / kSectorSize, block);
        if (result != PatchResult::Ok) {
            console_message(state.console, "%s[%s]\n",
                            result == PatchResult::ReadFailed ? "file read error!"
                                                              : "file write error.",
                            run.patch->failed_path);
            return false;
        }
    }
#endif
    run.copied = offset + old_span;
    return true;
}

void tell_line(ConverterState& state, const ReplacedLine& line) {
    const ReplaceRun& run = *state.replace;
    char label[kOutputNameSize];
    entry_label(state, line.file >= 0 ? &run.files[line.file] : nullptr, line.entry, label);
    char grown[48] = "";
    if (line.more_sectors != 0)
        std::snprintf(grown, sizeof grown, ", %lu more sectors",
                      static_cast<unsigned long>(line.more_sectors));
    console_message(state.console, "picture %s![%s, entry %03X at 0x%08llX%s]\n",
                    line.changed ? "replaced" : "re-coded", label,
                    static_cast<unsigned>(line.entry), static_cast<unsigned long long>(line.offset),
                    grown);
}

// Codes the picture in `run.pixels` anew as entry `entry` at `offset` and puts it in place.
bool code_anew(ConverterState& state, std::uint32_t entry, std::uint64_t offset, EntryKind kind,
               std::uint32_t length, std::size_t block, std::size_t end, const ReplaceFile* file,
               bool changed) {
    char label[kOutputNameSize];
    entry_label(state, file, entry, label);
    ReplaceRun& run = *state.replace;
    const std::uint32_t pixels = static_cast<std::uint32_t>(state.width * state.height);
    if (pixels < kMinCodedPixels) {
        // Its file comes from a last run carried past the picture's end, which the tokens of
        // so few pixels cannot be made to reach.
        console_message(state.console, "picture cannot be coded![%s has under %lu pixels]\n", label,
                        static_cast<unsigned long>(kMinCodedPixels));
        return false;
    }
    const std::size_t capacity = kRecordBufferSize - block - kImageBlockHeader;
    const std::size_t token_bytes =
        encode_tokens(run.pixels, state.width, state.height, run.tokens, capacity);
    if (token_bytes == 0) {
        console_message(state.console,
                        "picture does not fit![%s needs more than %lu bytes, an entry holds at "
                        "most %lu]\n",
                        label, static_cast<unsigned long>(kRecordBufferSize),
                        static_cast<unsigned long>(kRecordBufferSize));
        return false;
    }

    // The entry's room: its sectors, or what of them the archive still holds.
    const std::uint64_t size = state.archive.size;
    const std::uint32_t sectors = state.record[3] != 0 ? state.record[3] : 1;
    std::uint64_t span = static_cast<std::uint64_t>(sectors) * kSectorSize;
    if (offset + span > size) span = size - offset;
    const std::size_t needed = block + kImageBlockHeader + token_bytes;
    std::uint32_t new_sectors = sectors;
    const bool moving = needed > span;
    if (moving) {
        if (!run.grow) {
            console_message(state.console,
                            "picture does not fit![%s needs %lu bytes, entry %03X has %lu]\n",
                            label, static_cast<unsigned long>(needed), static_cast<unsigned>(entry),
                            static_cast<unsigned long>(span));
            return false;
        }
        std::uint32_t wanted = entry_sectors_needed(kind, token_bytes);
        new_sectors = wanted > sectors ? wanted : sectors;
    }

    // The entry as the input has it, for its header, key and the bytes the coding keeps.
    std::size_t want = static_cast<std::size_t>(span);
    if (length + kEntryHeaderSize > want) want = length + kEntryHeaderSize;
    if (offset + want > size) want = static_cast<std::size_t>(size - offset);
    const std::size_t got = archive_read(run.input, offset, run.old, want);
    if (got < want) return read_failed(state);
    std::size_t entry_length = length + kEntryHeaderSize < got ? length + kEntryHeaderSize : got;

    std::size_t bytes = code_entry(run.old, entry_length, kind, run.tokens, token_bytes,
                                   new_sectors, run.coded, kEntryBufferSize);
    // What the new archive will decode it to: it must be the picture itself.
    std::uint32_t position = 0;
    if (bytes == 0 ||
        !expand_tokens(run.tokens, 0, token_bytes, run.image, state.width, pixels, position) ||
        position < kMinWrittenPixels || !shows(run.image, run.pixels, pixels)) {
        console_message(state.console, "picture could not be coded![%s]\n", label);
        return false;
    }
    // In place the entry keeps the archive's end where the archive ends inside it.
    if (!moving && bytes > span) bytes = static_cast<std::size_t>(span);
    const std::uint64_t new_offset = offset + run.grown;
    if (!put_entry(state, offset, static_cast<std::size_t>(span), bytes)) return false;
    run.grown += bytes - span;

    run.tokens_before += (end - block - kImageBlockHeader + 1) / 2;
    run.tokens_after += token_bytes / 2;
    if (changed)
        ++run.replaced;
    else
        ++run.recoded;
    ReplacedLine line{new_offset, entry, new_sectors - sectors,
                      file != nullptr ? static_cast<std::int32_t>(file - run.files) : -1, changed};
    // Past the room for held lines (more entries than any disc has), a line goes out at once.
    if (run.line_count < kMaxReplaceLines)
        run.lines[run.line_count++] = line;
    else
        tell_line(state, line);
    return true;
}

} // namespace

bool replace_entry(ConverterState& state, std::uint32_t entry, std::uint64_t offset, EntryKind kind,
                   EntryOutcome outcome, std::uint32_t length, std::size_t block, std::size_t end) {
    ReplaceRun& run = *state.replace;
    const ReplaceFile* file = nullptr;
    if (!match_file(state, entry, file)) return false;

    // Nothing was decoded: the buffer is as it was, in the new archive as in the old.
    if (outcome == EntryOutcome::BadLength || outcome == EntryOutcome::BadSize ||
        outcome == EntryOutcome::Lost) {
        if (file != nullptr) return no_such_picture(state, *file);
        return true;
    }

    // The entry's own tokens, as the new archive holds them until it is coded anew.
    const std::uint32_t pixels = static_cast<std::uint32_t>(state.width * state.height);
    std::uint32_t position = 0;
    expand_tokens(state.record, block + kImageBlockHeader, end, run.image, state.width, pixels,
                  position);
    if (outcome != EntryOutcome::Written) {
        // No file: what it leaves in the buffer is all that matters, and it leaves the same.
        if (file != nullptr) return no_such_picture(state, *file);
        return true;
    }

    bool changed = false;
    if (file != nullptr) {
        if (!read_file_pixels(state, *file)) return false;
        changed = !shows(state.image, run.pixels, pixels);
    } else {
        for (std::uint32_t i = 0; i < pixels; ++i)
            run.pixels[i] = pixel_at(state.image, i);
    }
    if (shows(run.image, run.pixels, pixels)) {
        if (file != nullptr) ++run.unchanged;
        return true;
    }
    return code_anew(state, entry, offset, kind, length, block, end, file, changed);
}

bool replace_finish(ConverterState& state) {
    ReplaceRun& run = *state.replace;
    if (run.next_file < run.file_count) return no_such_picture(state, run.files[run.next_file]);
    return copy_input(state, state.archive.size);
}

void replace_tell(ConverterState& state) {
    const ReplaceRun& run = *state.replace;
    for (std::size_t i = 0; i < run.line_count; ++i)
        tell_line(state, run.lines[i]);
}

} // namespace zidura
