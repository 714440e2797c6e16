#include "driver/verify_run.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "disc/chd/image_chd.h"
#include "disc/disc_image.h"
#include "disc/image_kinds.h"
#include "platform/page_buffer.h"
#include "verify/verify.h"

namespace zidura {
namespace {

// The line for a datafile that is refused, or that is no datafile.
void tell_dat_fault(Console& console, const char* dat, const DatResult& result) {
    const unsigned long line = result.line;
    switch (result.fault) {
    case DatFault::None:
        return;
    case DatFault::CannotOpen:
        console_message(console, "file open error![%s]\n", dat);
        return;
    case DatFault::ReadFailed:
        console_message(console, "file read error![%s]\n", dat);
        return;
    case DatFault::NotWellFormed:
        console_message(console, "not a readable dat![%s] line %lu: %s\n", dat, line,
                        result.detail);
        return;
    case DatFault::NotADat:
        console_message(console,
                        "not a readable dat![%s] line %lu: neither a Logiqx datafile nor a "
                        "clrmamepro dat\n",
                        dat, line);
        return;
    case DatFault::Unfinished:
        console_message(console,
                        "not a readable dat![%s] line %lu: it ends inside a game, a quote or "
                        "parentheses\n",
                        dat, line);
        return;
    case DatFault::BadNumber: {
        const char* what = result.detail;
        const char* form = std::strcmp(what, "size") == 0  ? "a decimal number"
                           : std::strcmp(what, "crc") == 0 ? "8 hexadecimal digits"
                           : std::strcmp(what, "md5") == 0 ? "32 hexadecimal digits"
                                                           : "40 hexadecimal digits";
        console_message(console, "not a readable dat![%s] line %lu: the %s is not %s\n", dat, line,
                        what, form);
        return;
    }
    case DatFault::TooLarge:
        console_message(console, "dat refused![%s] line %lu: larger than %lu MiB\n", dat, line,
                        static_cast<unsigned long>(kMaxDatBytes >> 20));
        return;
    case DatFault::PieceTooLarge:
        console_message(console,
                        "dat refused![%s] line %lu: one element needs more than %lu MiB to read\n",
                        dat, line, static_cast<unsigned long>(kDatParserMemory >> 20));
        return;
    case DatFault::TooDeep:
        console_message(console, "dat refused![%s] line %lu: nested deeper than %d levels\n", dat,
                        line, kMaxDatDepth);
        return;
    case DatFault::NameTooLong:
        console_message(console,
                        "dat refused![%s] line %lu: a name or description of %lu bytes or more\n",
                        dat, line, static_cast<unsigned long>(kDatNameSize));
        return;
    case DatFault::TooManyGames:
        console_message(console, "dat refused![%s] line %lu: more than %lu games\n", dat, line,
                        static_cast<unsigned long>(kMaxDatGames));
        return;
    case DatFault::TooManyRoms:
        console_message(console, "dat refused![%s] line %lu: a game of more than %lu files\n", dat,
                        line, static_cast<unsigned long>(kMaxGameRoms));
        return;
    case DatFault::Entities:
        console_message(console,
                        "dat refused![%s] line %lu: an entity declaration, which no dat needs\n",
                        dat, line);
        return;
    }
}

int tell_verdict(Console& console, const VerifyRun& run, const char* dat, const DatResult& result) {
    const DatGame& game = run.chosen;
    for (std::size_t f = 0; f < run.file_count; ++f)
        if (run.files[f].sheet && run.sheet_renamed && run.files[f].rom >= 0)
            console_message(console,
                            "sheet differs only in its file names![%s] the tracks are "
                            "the dat's\n",
                            run.files[f].name);
    // The game's sheet is left out of the count: a CHD keeps the tracks and not the file that
    // named them.
    for (std::size_t r = 0; r < game.rom_count; ++r)
        if (run.verdict != VerifyVerdict::NotInDat && run.rom_unheld[r])
            console_message(console,
                            "sheet not held by a CHD![%s] the tracks are checked without it\n",
                            game.roms[r].name);
    switch (run.verdict) {
    case VerifyVerdict::Verified:
        if (game.description[0] != '\0' && std::strcmp(game.description, game.name) != 0)
            console_message(console, "disc verified![%s] %s\n", game.name, game.description);
        else
            console_message(console, "disc verified![%s]\n", game.name);
        return 0;
    case VerifyVerdict::NotInDat:
        console_message(console,
                        "disc not in the dat![%s] none of its %lu files is in any of its %lu "
                        "games\n",
                        dat, static_cast<unsigned long>(run.file_count - run.absent),
                        static_cast<unsigned long>(result.games));
        return 1;
    case VerifyVerdict::Differs:
        break;
    }
    bool stands_in[kMaxGameRoms] = {};
    for (std::size_t f = 0; f < run.file_count; ++f) {
        const VerifyFile& file = run.files[f];
        if (file.rom >= 0 || file.source == VerifySource::Absent) continue;
        const char* name = file.name;
        if (file.named_rom >= 0) {
            stands_in[file.named_rom] = true;
            console_message(console, "file differs![%s] from %s of %s\n", name,
                            game.roms[file.named_rom].name, game.name);
        } else {
            console_message(console, "file differs![%s] from every file of %s\n", name, game.name);
        }
    }
    for (std::size_t r = 0; r < game.rom_count; ++r)
        if (!run.rom_found[r] && !run.rom_unheld[r] && !stands_in[r])
            console_message(console, "file not in the image![%s] of %s\n", game.roms[r].name,
                            game.name);
    console_message(console, "disc not verified![%s] files that differ: %lu, missing: %lu\n",
                    game.name, static_cast<unsigned long>(run.differing),
                    static_cast<unsigned long>(run.missing));
    return 1;
}

// The check's state, buffer and datafile reader, made once when it starts.
struct Checking {
    VerifyRun* run;
    std::uint8_t* buffer;
    DatReader* reader;
};

bool start(ConverterState& state, Checking& checking) {
    // On the heap: the files' paths and two whole games would crowd a small stack.
    checking.run = new (std::nothrow) VerifyRun{};
    checking.buffer = page_buffer_alloc(kHashReadSize, false);
    checking.reader = dat_reader_new();
    if (checking.run != nullptr && checking.buffer != nullptr && checking.reader != nullptr)
        return true;
    console_message(state.console, "insufficient memory!\n");
    return false;
}

void finish(Checking& checking) {
    dat_reader_free(checking.reader);
    page_buffer_free(checking.buffer);
    delete checking.run;
}

// The check of the files collected: each hashed, the game chosen, the lines printed.
int check(ConverterState& state, Checking& checking, const char* dat) {
    VerifyRun& run = *checking.run;
    const HashRead read = verify_hash(run, checking.buffer, kHashReadSize);
    if (read != HashRead::Ok) {
        console_message(state.console,
                        read == HashRead::CannotOpen ? "file open error![%s]\n"
                                                     : "file read error![%s]\n",
                        run.files[run.failed_file].path);
        return 1;
    }
    const DatResult result = verify_against(run, *checking.reader, dat);
    if (result.fault != DatFault::None) {
        tell_dat_fault(state.console, dat, result);
        return 1;
    }
    return tell_verdict(state.console, run, dat, result);
}

int check_open(ConverterState& state, Checking& checking, const char* dat, const char* argument) {
    const ImageLayout* layout = disc_image_layout(state.disc);
    ChdFile* chd = layout != nullptr && layout->kind == ImageKind::Chd
                       ? chd_sectors(*state.disc.image).chd
                       : nullptr;
    if (layout == nullptr || !verify_collect(*checking.run, *layout, chd)) {
        console_message(state.console,
                        "nothing to verify![%s] only a disc image's files are in a dat\n",
                        argument);
        return 1;
    }
    return check(state, checking, dat);
}

// The sheet the image was opened by, kept in `image`: the argument itself, or the sheet a zip
// or 7z holds, found again as the opening found it.
int check_sheet(ConverterState& state, Checking& checking, const char* dat, const char* argument,
                DiscImage& image) {
    const WrapKind wrap = wrap_kind(argument);
    const char* sheet = argument;
    const char* own_name = "";
    if (wrap == WrapKind::Zip || wrap == WrapKind::SevenZip) {
        // The opening stops at the member missing, the sheet it opened by decoded first.
        if (wrapped_describe(image, argument, wrap) == Described::Missing &&
            image.unwrapped->file_count > 0) {
            sheet = image.unwrapped->files[0].scratch.path;
            own_name = image.unwrapped->files[0].name;
        }
        // Its files are found again below, each in the layout once.
        std::memset(static_cast<void*>(&image.layout), 0, sizeof image.layout);
    }
    if (!verify_collect_sheet(*checking.run, image, sheet, own_name)) {
        // What the opening said, where the check cannot say more.
        if (image.not_a_file)
            console_message(state.console, "not a regular file![%s]\n", image.missing);
        else
            console_message(state.console, "image file missing![%s]\n", state.disc.missing);
        return 1;
    }
    return check(state, checking, dat);
}

} // namespace

int verify_disc(ConverterState& state, const char* dat, const char* argument) {
    Checking checking{};
    const int status = start(state, checking) ? check_open(state, checking, dat, argument) : 1;
    finish(checking);
    return status;
}

bool verify_takes_incomplete(const char* argument) {
    const WrapKind wrap = wrap_kind(argument);
    return has_extension(argument, "cue") || has_extension(argument, "toc") ||
           wrap == WrapKind::Zip || wrap == WrapKind::SevenZip;
}

int verify_incomplete_disc(ConverterState& state, const char* dat, const char* argument) {
    Checking checking{};
    int status = 1;
    if (start(state, checking)) {
        // Scratch for the sheet's lookups, as the image's reader had it.
        auto* image = static_cast<DiscImage*>(std::calloc(1, sizeof(DiscImage)));
        if (image == nullptr) {
            console_message(state.console, "insufficient memory!\n");
        } else {
            status = check_sheet(state, checking, dat, argument, *image);
            wrapped_close(*image);
            std::free(image);
        }
    }
    finish(checking);
    return status;
}

} // namespace zidura
