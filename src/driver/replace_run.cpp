#include "driver/replace_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "disc/image_output_kind.h"
#include "io/output_file.h"
#include "platform/file_identity.h"
#include "platform/folder_os.h"
#include "platform/host_file.h"
#include "platform/page_buffer.h"
#include "platform/processors.h"
#include "run/put_back.h"
#include "run/worker.h"

#include "disc/disc_image.h"
#include "disc/image_write.h"
#include "disc/wrapped.h"

namespace zidura {
namespace {

constexpr const char kArchiveName[] = "ROZURE.DEZ";

// What one run of putting pictures back holds, made when it starts and passed down: the walk's
// side of it, the workers that code its pictures and their jobs, and whichever it writes of a
// new archive, the copy of an image or a patch. On the heap: the paths alone would crowd a small
// stack.
struct PutBack {
    ReplaceRun run;
    WorkerPool pool;
    TokenJob jobs[kMaxTokenJobs];
    OutputFile out;
    ImageCopy copy;
    PatchWriter writer;
    char out_path[kPathSize];
};

// The last part of a path, after its last separator.
const char* last_part(const char* path) {
    const char* last = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\') last = c + 1;
    return last;
}

// The name a new image takes inside a folder OUT: the input's, or for a wrapped image the name
// of the image inside it ("disc.cue" of "disc.zip", "disc.iso" of "disc.iso.gz").
const char* image_name(const ConverterState& state) {
    const char* name = last_part(state.disc.root);
    const ImageLayout* layout = disc_image_layout(state.disc);
    if (layout != nullptr && wrap_kind(name) != WrapKind::None) {
        if (layout->sheet_name[0] != '\0') return layout->sheet_name;
        if (layout->sheet[0] == '\0' && layout->file_count > 0 && layout->files[0].name[0] != '\0')
            return layout->files[0].name;
    }
    return name;
}

// Where the new archive or image goes: OUT itself, or inside it when it is a folder.
bool output_target(const ConverterState& state, const char* out, char (&path)[kPathSize]) {
    // A patch is always the file named.
    if (output_kind(out) != OutputKind::Folder)
        return std::snprintf(path, sizeof path, "%s", out) < static_cast<int>(kPathSize);
    const char* name = state.disc.kind == DiscKind::Image ? image_name(state) : kArchiveName;
    // A CHD is not written again: a folder gets the cue sheet and .bin named after it.
    const ImageLayout* layout = disc_image_layout(state.disc);
    char sheet[kPathSize];
    if (layout != nullptr && layout->kind == ImageKind::Chd) {
        const char* dot = std::strrchr(name, '.');
        const int stem = static_cast<int>(dot != nullptr ? dot - name : std::strlen(name));
        std::snprintf(sheet, sizeof sheet, "%.*s.cue", stem, name);
        name = sheet;
    }
    return output_path(path, out, name);
}

// OUT's name must say the kind the run writes there (`named`): the line naming both when it
// does not. A name that says no kind is written as the input's copy.
bool output_kind_allowed(ConverterState& state, OutputKind named, const char* out) {
    if (named == OutputKind::Unnamed || named == OutputKind::Folder || named == OutputKind::Archive)
        return true;
    OutputKind written = OutputKind::Archive;
    if (state.disc.kind == DiscKind::Image) {
        const ImageLayout* layout = disc_image_layout(state.disc);
        written = layout != nullptr ? output_kind_of_image(layout->kind) : OutputKind::Unnamed;
        // An image that is copied as no kind is refused as such when its copy begins. Any
        // image's data track makes an .iso, and a name like the input's (a .bin of raw sectors
        // named .img, say) says what the input says.
        if (written == OutputKind::Unnamed || named == OutputKind::Iso ||
            named == output_kind(state.disc.root))
            return true;
    }
    if (named == written) return true;
    say(state, {.said = Said::OutputKindDiffers,
                .path = out,
                .input = state.disc.root,
                .kind = output_kind_words(named),
                .other_kind = output_kind_words(written)});
    return false;
}

// OUT may be neither the input nor inside a folder the run reads: the line saying which.
bool output_allowed(ConverterState& state, const char* folder, const char* out) {
    char resolved[kPathSize];
    if (!path_resolve(out, resolved)) {
        say(state, {.said = Said::FileCreateError, .path = out});
        return false;
    }
    char root[kPathSize];
    char resolved_root[kPathSize];
    if (state.disc.kind == DiscKind::Image) {
        FileIdentity input, output;
        if ((file_identity(out, output) && file_identity(state.disc.root, input) &&
             same_file(input, output)) ||
            (path_resolve(state.disc.root, resolved_root) &&
             std::strcmp(resolved, resolved_root) == 0)) {
            say(state, {.said = Said::OutputIsImage, .path = out});
            return false;
        }
    } else {
        disc_path(state.disc, "", root);
        if (path_resolve(root, resolved_root) && path_within(resolved, resolved_root)) {
            say(state, {.said = Said::OutputInDiscFolder, .path = out});
            return false;
        }
    }
    char resolved_folder[kPathSize];
    char folder_path[kPathSize];
    std::snprintf(folder_path, sizeof folder_path, "%s/", folder);
    if (path_resolve(folder_path, resolved_folder) && path_within(resolved, resolved_folder)) {
        say(state, {.said = Said::OutputInPictureFolder, .path = out});
        return false;
    }
    return true;
}

// Reads the names of the picture folder into the run's table, sorted by entry. False with its
// line printed when a name is of another disc, two name one entry, or the folder cannot be read.
bool read_folder(ConverterState& state, ReplaceRun& run, std::uint32_t& skipped) {
    FolderScan scan;
    if (!folder_scan_open(scan, run.folder)) {
        say(state, {.said = Said::FolderOpenError, .path = run.folder});
        return false;
    }
    skipped = 0;
    bool ok = true;
    while (const char* name = folder_scan_next(scan)) {
        NamedPicture named;
        if (!parse_output_name(name, named)) {
            ++skipped;
            continue;
        }
        if (named.disc_number != state.disc_number) {
            say(state, {.said = Said::PictureOfAnotherDisc,
                        .name = name,
                        .count = static_cast<std::uint64_t>(state.disc_number)});
            ok = false;
            break;
        }
        // Looked at, not opened: opened for reading, a FIFO would hold the run for ever.
        char path[kPathSize];
        if (output_path(path, run.folder, name) && host_kind(path) != HostKind::File) {
            say(state, {.said = Said::NotAFile, .path = name});
            ok = false;
            break;
        }
        if (run.file_count == kMaxReplaceFiles) {
            say(state, {.said = Said::TooManyPictures, .path = run.folder});
            ok = false;
            break;
        }
        ReplaceFile& file = run.files[run.file_count++];
        file.entry = named.entry;
        std::snprintf(file.name, sizeof file.name, "%s", name);
    }
    folder_scan_close(scan);
    if (!ok) return false;
    std::sort(run.files, run.files + run.file_count,
              [](const ReplaceFile& a, const ReplaceFile& b) {
                  return a.entry != b.entry ? a.entry < b.entry : std::strcmp(a.name, b.name) < 0;
              });
    for (std::size_t i = 1; i < run.file_count; ++i)
        if (run.files[i].entry == run.files[i - 1].entry) {
            say(state, {.said = Said::TwoFilesForOnePicture,
                        .name = run.files[i - 1].name,
                        .detail = run.files[i].name});
            return false;
        }
    return true;
}

bool allocate(PutBack& put) {
    ReplaceRun& run = put.run;
    run.files = reinterpret_cast<ReplaceFile*>(
        page_buffer_alloc(kMaxReplaceFiles * sizeof(ReplaceFile), false));
    // Zeroed as the extraction's buffer is, so both decodings start alike.
    run.image = page_buffer_alloc(kImageBufferSize);
    run.transfer = page_buffer_alloc(kReadWindowSize, false);
    run.lines = reinterpret_cast<ReplacedLine*>(
        page_buffer_alloc(kMaxReplaceLines * sizeof(ReplacedLine), false));
    // The coding jobs, one for each worker the machine has to spare.
    const unsigned processors = usable_processors();
    const unsigned spare = processors > 2 ? processors - 1 : 0;
    const bool jobs =
        replace_jobs_start(run, put.pool, put.jobs, spare < kMaxWorkers ? spare : kMaxWorkers);
    return jobs && run.lines != nullptr && run.files != nullptr && run.image != nullptr &&
           run.transfer != nullptr;
}

void release(ConverterState& state, PutBack& put) {
    ReplaceRun& run = put.run;
    state.replace = nullptr;
    replace_jobs_stop(run);
    archive_close(run.copy);
    page_buffer_free(reinterpret_cast<std::uint8_t*>(run.files));
    page_buffer_free(run.image);
    page_buffer_free(run.transfer);
    page_buffer_free(reinterpret_cast<std::uint8_t*>(run.lines));
    output_release(put.out);
    patch_release(put.writer);
    run = ReplaceRun{};
}

// Starts the new image, or with `writer` the patch of its data file. False with its line
// printed.
bool image_begin(ConverterState& state, PutBack& put, const char* path, PatchWriter* writer) {
    ReplaceRun& run = put.run;
    const CopyResult begun =
        writer != nullptr
            ? image_copy_begin_delta(put.copy, state.disc, kArchiveName, path, *writer,
                                     run.patch_path)
            : image_copy_begin(put.copy, state.disc, kArchiveName, path, run.patch_path);
    switch (begun) {
    case CopyResult::Ok:
        run.patch = &put.copy;
        return true;
    case CopyResult::SameAsInput:
        say(state, {.said = Said::OutputIsImage, .path = run.patch_path});
        return false;
    case CopyResult::ReadFailed:
        say(state, {.said = Said::FileReadError, .path = run.patch_path});
        return false;
    case CopyResult::WriteFailed:
        say(state, {.said = Said::FileWriteError, .path = run.patch_path});
        return false;
    case CopyResult::NotSupported:
        say(state, {.said = Said::ImageKindNotWritten, .path = state.disc.root});
        return false;
    case CopyResult::CannotCreate:
        break;
    }
    say(state,
        {.said = Said::FileCreateError, .path = run.patch_path[0] != '\0' ? run.patch_path : path});
    return false;
}

// Starts the patch of kind `kind` instead of a new archive or image. False with its line
// printed.
bool patch_begin(ConverterState& state, PutBack& put, const char* path, PatchKind kind) {
    ReplaceRun& run = put.run;
    if (!patch_init(put.writer, kind, nullptr, nullptr)) {
        say(state, {.said = Said::NoMemory});
        return false;
    }
    run.writer_path = path;
    if (run.target == ReplaceTarget::ArchiveFile) {
        switch (patch_open(put.writer, path, state.archive.size, run.grow)) {
        case PatchStatus::Ok:
            run.writer = &put.writer;
            return true;
        case PatchStatus::NoMemory:
            say(state, {.said = Said::NoMemory});
            return false;
        case PatchStatus::CannotCreate:
        case PatchStatus::WriteFailed:
        case PatchStatus::Longer:
            break;
        }
        say(state, {.said = Said::FileCreateError, .path = path});
        return false;
    }
    return image_begin(state, put, path, &put.writer);
}

// Starts the new archive or image. False with its line printed.
bool output_begin(ConverterState& state, PutBack& put, const char* path) {
    ReplaceRun& run = put.run;
    const PatchKind kind = patch_kind_of(path);
    if (kind != PatchKind::None) return patch_begin(state, put, path, kind);
    if (run.target == ReplaceTarget::ArchiveFile) {
        if (!output_init(put.out, nullptr, nullptr)) {
            say(state, {.said = Said::NoMemory});
            return false;
        }
        switch (output_create(put.out, nullptr, path)) {
        case OutputOpen::Ok:
            run.out = &put.out;
            return true;
        case OutputOpen::CannotCreate:
            say(state, {.said = Said::FileCreateError, .path = path});
            return false;
        case OutputOpen::NoMemory:
            say(state, {.said = Said::NoMemory});
            return false;
        }
        return false;
    }
    return image_begin(state, put, path, nullptr);
}

void output_drop(PutBack& put) {
    ReplaceRun& run = put.run;
    // The patch, of the archive or of an image's data file alike.
    patch_abandon(put.writer);
    run.writer = nullptr;
    if (run.out != nullptr) output_abandon(*run.out);
    if (run.patch != nullptr) image_copy_abort(*run.patch);
    run.out = nullptr;
    run.patch = nullptr;
}

// Puts the finished archive or image in place. False with its line printed.
bool output_end(ConverterState& state, PutBack& put, const char* path) {
    ReplaceRun& run = put.run;
    if (run.writer != nullptr) {
        run.writer = nullptr;
        if (patch_finish(put.writer) == PatchStatus::Ok) return true;
        say(state, {.said = Said::FileWriteError, .path = path});
        return false;
    }
    if (run.out != nullptr) {
        run.out = nullptr;
        if (output_finish(put.out)) return true;
        say(state, {.said = Said::FileWriteError, .path = path});
        return false;
    }
    if (run.patch != nullptr) {
        run.patch = nullptr;
        const CopyResult result = image_copy_finish(put.copy, run.patch_path);
        if (result == CopyResult::Ok && put.copy.writer != nullptr) {
            if (patch_finish(put.writer) == PatchStatus::Ok) return true;
            say(state, {.said = Said::FileWriteError, .path = path});
            return false;
        }
        if (result == CopyResult::Ok) return true;
        const char* at = run.patch_path[0] != '\0' ? run.patch_path : path;
        if (result == CopyResult::ReadFailed)
            say(state, {.said = Said::FileReadError, .path = at});
        else if (result == CopyResult::CannotCreate)
            say(state, {.said = Said::FileCreateError, .path = at});
        else
            say(state, {.said = Said::FileWriteError, .path = at});
        return false;
    }
    return false;
}

int failed(ConverterState& state, PutBack& put) {
    output_drop(put);
    release(state, put);
    delete &put;
    return 1;
}

} // namespace

bool patch_possible(const ConverterState& state) {
    if (state.disc.kind != DiscKind::Image) return true;
    // A patch is made against the file a player holds: neither a wrapper nor a kind whose
    // sectors are stored compressed.
    const ImageLayout* layout = disc_image_layout(state.disc);
    return (layout == nullptr || image_kind_patchable(layout->kind)) &&
           wrap_kind(state.disc.root) == WrapKind::None;
}

int replace_pictures(ConverterState& state, const Options& options, bool tell) {
    auto* allocated = new (std::nothrow) PutBack{};
    if (allocated == nullptr) {
        say(state, {.said = Said::NoMemory});
        return 1;
    }
    PutBack& put = *allocated;
    ReplaceRun& run = put.run;
    run.folder = options.replace_dir;
    run.grow = options.grow;
    // An archive's name takes the archive alone, from an image as from a folder.
    const OutputKind named = output_kind(options.output_dir);
    run.target = state.disc.kind == DiscKind::Image && named != OutputKind::Archive
                     ? ReplaceTarget::Image
                     : ReplaceTarget::ArchiveFile;
    if (run.grow && run.target == ReplaceTarget::Image) {
        // The sectors after the archive belong to other files of the image.
        say(state, {.said = Said::GrowNeedsFolder});
        return failed(state, put);
    }
    const PatchKind patch = patch_kind_of(options.output_dir);
    if (patch != PatchKind::None && !patch_possible(state)) {
        say(state, {.said = Said::PatchNeedsPlainImage, .path = state.disc.root});
        return failed(state, put);
    }
    if (patch == PatchKind::None && !output_kind_allowed(state, named, options.output_dir))
        return failed(state, put);
    if (!allocate(put)) {
        say(state, {.said = Said::NoMemory});
        return failed(state, put);
    }
    if (!output_target(state, options.output_dir, put.out_path)) {
        say(state, {.said = Said::FileCreateError, .path = options.output_dir});
        return failed(state, put);
    }
    if (!output_allowed(state, run.folder, put.out_path)) return failed(state, put);
    // Wrappers are read, never written: the image inside is written as the plain image it is.
    if (run.target == ReplaceTarget::Image && wrap_kind(put.out_path) != WrapKind::None) {
        say(state, {.said = Said::ImageKindNotWritten,
                    .path = put.out_path,
                    .kind = wrap_kind_name(wrap_kind(put.out_path))});
        return failed(state, put);
    }

    std::uint32_t skipped = 0;
    if (!read_folder(state, run, skipped)) return failed(state, put);

    if (!disc_open_archive(state.disc, kArchiveName, run.copy)) {
        say(state, {.said = Said::FileOpenError, .path = state.archive_path});
        return failed(state, put);
    }
    if (!output_begin(state, put, put.out_path)) return failed(state, put);

    output_install_signal_handlers();
    state.replace = &run;
    if (!scan_archive(state, put_back_consumer()) || !replace_finish(state))
        return failed(state, put);
    if (!output_end(state, put, put.out_path)) return failed(state, put);

    if (!tell) {
        release(state, put);
        delete &put;
        return 0;
    }
    // Told only now, so that a failure is the one line a failed run prints.
    if (skipped != 0)
        say(state, {.said = Said::FilesSkipped, .path = run.folder, .count = skipped});
    replace_tell(state);
    say(state, {.said = Said::ReplaceCompleted, .replace = &run});
    release(state, put);
    delete &put;
    return 0;
}

} // namespace zidura
