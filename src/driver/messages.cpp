#include "driver/messages.h"

#include <cstdio>

#include "io/console.h"

namespace zidura {
namespace {

using ull = unsigned long long;
using ul = unsigned long;

} // namespace

void message_line(const Report& r, char* line, std::size_t size) {
    // A reader's reason follows the name after a colon, when there is one.
    const char* colon = r.detail[0] != '\0' ? ": " : "";
    switch (r.said) {
    case Said::SectorCorrected:
        std::snprintf(line, size, "sector corrected![0x%08llX]", static_cast<ull>(r.offset));
        return;
    case Said::UnreadableSectors:
        std::snprintf(line, size, "unreadable sectors![0x%08llX-0x%08llX]",
                      static_cast<ull>(r.offset), static_cast<ull>(r.last));
        return;
    case Said::DamagedDisc:
        std::snprintf(line, size, "damaged disc![%s] unreadable sectors: %llu, pictures lost: %lu",
                      r.path, static_cast<ull>(r.count), static_cast<ul>(r.other_count));
        return;
    case Said::ArchiveCut:
        std::snprintf(line, size,
                      "archive cut short![%s] %s, entry %03X at 0x%08llX lacks %llu bytes", r.path,
                      r.name, static_cast<unsigned>(r.entry), static_cast<ull>(r.offset),
                      static_cast<ull>(r.count));
        return;
    case Said::PictureLost:
        std::snprintf(line, size, "picture lost![%s, entry %03X at 0x%08llX]", r.name,
                      static_cast<unsigned>(r.entry), static_cast<ull>(r.offset));
        return;
    case Said::FileReadError:
        std::snprintf(line, size, "file read error![%s]", r.path);
        return;
    case Said::FileCreateError:
        // The misspelling is the line scripts have matched since the first version.
        std::snprintf(line, size, "file create errror.[%s]", r.path);
        return;
    case Said::FileWriteError:
        std::snprintf(line, size, "file write error.[%s]", r.path);
        return;
    case Said::FileOpenError:
        std::snprintf(line, size, "file open error![%s%s%s]", r.path, colon, r.detail);
        return;
    case Said::NotAFile:
        std::snprintf(line, size, "not a regular file![%s]", r.path);
        return;
    case Said::NoMemory:
        std::snprintf(line, size, "insufficient memory!");
        return;
    case Said::PictureReplaced: {
        char grown[48] = "";
        if (r.count != 0)
            std::snprintf(grown, sizeof grown, ", %lu more sectors", static_cast<ul>(r.count));
        std::snprintf(line, size, "picture replaced![%s, entry %03X at 0x%08llX%s]", r.name,
                      static_cast<unsigned>(r.entry), static_cast<ull>(r.offset), grown);
        return;
    }
    case Said::PictureShowsReplaced:
        std::snprintf(line, size,
                      "picture shows replaced pixels![%s, entry %03X at 0x%08llX, from %s]", r.name,
                      static_cast<unsigned>(r.entry), static_cast<ull>(r.offset), r.detail);
        return;
    case Said::PictureNotOpaque:
        std::snprintf(line, size, "picture not opaque![%s]", r.name);
        return;
    case Said::PictureTruncated:
        std::snprintf(line, size, "picture truncated![%s]", r.name);
        return;
    case Said::PictureTooLarge:
        std::snprintf(line, size, "picture size differs![%s is larger than 640x480]", r.name);
        return;
    case Said::PictureNotReadable:
        std::snprintf(line, size, "not a readable picture![%s%s%s]", r.name, colon, r.detail);
        return;
    case Said::PictureSizeDiffers:
        std::snprintf(line, size, "picture size differs![%s is %dx%d, entry %03X is %ux%u]", r.name,
                      static_cast<int>(r.width), static_cast<int>(r.height),
                      static_cast<unsigned>(r.entry), static_cast<unsigned>(r.count),
                      static_cast<unsigned>(r.other_count));
        return;
    case Said::PictureTooFewPixels:
        std::snprintf(line, size, "picture cannot be coded![%s has under %lu pixels]", r.name,
                      static_cast<ul>(r.count));
        return;
    case Said::PictureNoClosingRun:
        std::snprintf(line, size, "picture cannot be coded![%s: no run can carry it to %lu pixels]",
                      r.name, static_cast<ul>(r.count));
        return;
    case Said::PictureDoesNotFit:
        std::snprintf(line, size, "picture does not fit![%s needs %lu bytes, entry %03X has %lu]",
                      r.name, static_cast<ul>(r.count), static_cast<unsigned>(r.entry),
                      static_cast<ul>(r.other_count));
        return;
    case Said::PictureOverRecord:
        std::snprintf(line, size,
                      "picture does not fit![%s needs more than %lu bytes, an entry holds at most "
                      "%lu]",
                      r.name, static_cast<ul>(r.count), static_cast<ul>(r.count));
        return;
    case Said::PictureNotCoded:
        std::snprintf(line, size, "picture could not be coded![%s]", r.name);
        return;
    case Said::NoSuchPicture:
        std::snprintf(line, size, "no such picture on this disc![%s]", r.name);
        return;
    case Said::PatchCannotGrow:
        std::snprintf(line, size, "patch kind cannot grow the archive![%s]", r.path);
        return;
    }
    if (size != 0) line[0] = '\0';
}

void say_on_console(ConverterState& state, const Report& report) {
    char line[kConsoleMessageSize];
    message_line(report, line, sizeof line);
    console_message(state.console, "%s\n", line);
}

void messages_attach(ConverterState& state) {
    state.reporter = Reporter{say_on_console, message_line};
}

} // namespace zidura
