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

// What a datafile that is refused, or that is no datafile, is told as, with the limit it passed.
Said dat_fault_said(DatFault fault, std::uint64_t& limit) {
    switch (fault) {
    case DatFault::None: // never told: there is nothing wrong to say
    case DatFault::CannotOpen:
        return Said::FileOpenError;
    case DatFault::ReadFailed:
        return Said::FileReadError;
    case DatFault::NotWellFormed:
        return Said::DatNotWellFormed;
    case DatFault::NotADat:
        return Said::DatNotADat;
    case DatFault::Unfinished:
        return Said::DatUnfinished;
    case DatFault::BadNumber:
        return Said::DatBadNumber;
    case DatFault::TooLarge:
        limit = kMaxDatBytes >> 20;
        return Said::DatTooLarge;
    case DatFault::PieceTooLarge:
        limit = kDatParserMemory >> 20;
        return Said::DatPieceTooLarge;
    case DatFault::TooDeep:
        limit = kMaxDatDepth;
        return Said::DatTooDeep;
    case DatFault::NameTooLong:
        limit = kDatNameSize;
        return Said::DatNameTooLong;
    case DatFault::TooManyGames:
        limit = kMaxDatGames;
        return Said::DatTooManyGames;
    case DatFault::TooManyRoms:
        limit = kMaxGameRoms;
        return Said::DatTooManyRoms;
    case DatFault::Entities:
        return Said::DatEntities;
    }
    return Said::FileOpenError;
}

void tell_dat_fault(ConverterState& state, const char* dat, const DatResult& result) {
    if (result.fault == DatFault::None) return;
    std::uint64_t limit = 0;
    const Said said = dat_fault_said(result.fault, limit);
    // Only the parser's reason and the field a number is wrong in go after the line number.
    const bool has_detail =
        result.fault == DatFault::NotWellFormed || result.fault == DatFault::BadNumber;
    say(state, {.said = said,
                .path = dat,
                .detail = has_detail ? result.detail : "",
                .count = result.line,
                .other_count = limit});
}

int tell_verdict(ConverterState& state, const VerifyRun& run, const char* dat,
                 const DatResult& result) {
    const DatGame& game = run.chosen;
    for (std::size_t f = 0; f < run.file_count; ++f)
        if (run.files[f].sheet && run.sheet_renamed && run.files[f].rom >= 0)
            say(state, {.said = Said::SheetRenamedOnly, .name = run.files[f].name});
    // The game's sheet is left out of the count: a CHD keeps the tracks and not the file that
    // named them.
    for (std::size_t r = 0; r < game.rom_count; ++r)
        if (run.verdict != VerifyVerdict::NotInDat && run.rom_unheld[r])
            say(state, {.said = Said::SheetNotHeldByChd, .name = game.roms[r].name});
    switch (run.verdict) {
    case VerifyVerdict::Verified: {
        // A description that only repeats the name is not said twice.
        const bool says_more =
            game.description[0] != '\0' && std::strcmp(game.description, game.name) != 0;
        say(state, {.said = Said::DiscVerified,
                    .detail = says_more ? game.description : "",
                    .game = game.name});
        return 0;
    }
    case VerifyVerdict::NotInDat:
        say(state, {.said = Said::DiscNotInDat,
                    .path = dat,
                    .count = run.file_count - run.absent,
                    .other_count = result.games});
        return 1;
    case VerifyVerdict::Differs:
        break;
    }
    bool stands_in[kMaxGameRoms] = {};
    for (std::size_t f = 0; f < run.file_count; ++f) {
        const VerifyFile& file = run.files[f];
        if (file.rom >= 0 || file.source == VerifySource::Absent) continue;
        if (file.named_rom >= 0) {
            stands_in[file.named_rom] = true;
            say(state, {.said = Said::FileDiffersFromOne,
                        .name = file.name,
                        .detail = game.roms[file.named_rom].name,
                        .game = game.name});
        } else {
            say(state, {.said = Said::FileDiffersFromAll, .name = file.name, .game = game.name});
        }
    }
    for (std::size_t r = 0; r < game.rom_count; ++r)
        if (!run.rom_found[r] && !run.rom_unheld[r] && !stands_in[r])
            say(state,
                {.said = Said::FileNotInImage, .name = game.roms[r].name, .game = game.name});
    say(state, {.said = Said::DiscNotVerified,
                .game = game.name,
                .count = run.differing,
                .other_count = run.missing});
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
    say(state, {.said = Said::NoMemory});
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
        say(state,
            {.said = read == HashRead::CannotOpen ? Said::FileOpenError : Said::FileReadError,
             .path = run.files[run.failed_file].path});
        return 1;
    }
    const DatResult result = verify_against(run, *checking.reader, dat);
    if (result.fault != DatFault::None) {
        tell_dat_fault(state, dat, result);
        return 1;
    }
    return tell_verdict(state, run, dat, result);
}

int check_open(ConverterState& state, Checking& checking, const char* dat, const char* argument) {
    const ImageLayout* layout = disc_image_layout(state.disc);
    ChdFile* chd = layout != nullptr && layout->kind == ImageKind::Chd
                       ? chd_sectors(*state.disc.image).chd
                       : nullptr;
    if (layout == nullptr || !verify_collect(*checking.run, *layout, chd)) {
        say(state, {.said = Said::NothingToVerify, .path = argument});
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
            say(state, {.said = Said::NotAFile, .path = image.missing});
        else
            say(state, {.said = Said::ImageFileMissing, .path = state.disc.missing});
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
            say(state, {.said = Said::NoMemory});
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
