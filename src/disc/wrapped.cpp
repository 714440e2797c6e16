#include "disc/wrapped.h"

#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "disc/ecm/ecm_read.h"
#include "disc/image_kinds.h"
#include "disc/isz/isz_read.h"
#include "platform/disc_os.h"
#include "platform/host_file.h"

namespace zidura {
namespace {

struct WrapName {
    const char* extension;
    WrapKind kind;
    const char* name;
};

constexpr WrapName kWrappers[] = {
    {"ecm", WrapKind::Ecm, "ECM"},    {"zip", WrapKind::Zip, "zip"},
    {"7z", WrapKind::SevenZip, "7z"}, {"gz", WrapKind::Gzip, "gzip"},
    {"xz", WrapKind::Xz, "xz"},       {"bz2", WrapKind::Bzip2, "bzip2"},
    {"isz", WrapKind::Isz, "ISZ"},
};

// The wrappers a sheet's file may lie in beside it, under its name and their extension.
constexpr const char* kSiblingExtensions[] = {"ecm", "xz", "gz", "bz2"};

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

const char* base_name(const char* path) {
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (is_separator(*c)) base = c + 1;
    return base;
}

// Copies `text` into `to`, cut to fit: a name only shown or compared, never opened.
template <std::size_t N> void copy_text(char (&to)[N], const char* text) {
    std::size_t length = std::strlen(text);
    if (length >= N) length = N - 1;
    std::memcpy(to, text, length);
    to[length] = '\0';
}

// "<container>:/<member>", as messages name a file inside an image.
void inside(char (&to)[kPathSize], const char* container, const char* member) {
    if (std::snprintf(to, sizeof to, "%s:/%s", container, member) >= static_cast<int>(sizeof to))
        to[sizeof to - 1] = '\0';
}

Unwrapped* unwrapped_of(DiscImage& image) {
    if (image.unwrapped == nullptr)
        image.unwrapped = static_cast<Unwrapped*>(std::calloc(1, sizeof(Unwrapped)));
    return image.unwrapped;
}

// Notes the first failure that ends the opening, and what it was decoding.
void refuse(Unwrapped& unwrapped, UnpackResult result, const char* what) {
    if (unwrapped.failure != UnpackResult::Ok) return;
    unwrapped.failure = result;
    copy_text(unwrapped.failed, what);
}

// Decodes one file of the image into a new scratch file named `name`: the member `member` of
// the container `path`, or the whole of `path` for ECM and the single streams. A file cut short
// is kept for what it holds, as a disc that ends early. Returns the scratch file, or null with
// the failure noted under `shown`.
UnwrappedFile* decode(Unwrapped& unwrapped, WrapKind kind, const char* path, const char* member,
                      const char* name, const char* shown) {
    if (unwrapped.file_count == kMaxUnwrapped) {
        refuse(unwrapped, UnpackResult::TooLarge, shown);
        return nullptr;
    }
    UnwrappedFile& file = unwrapped.files[unwrapped.file_count];
    if (!scratch_create(file.scratch)) {
        refuse(unwrapped, UnpackResult::WriteFailed, shown);
        return nullptr;
    }
    copy_text(file.name, name);
    const std::uint64_t limit = kMaxUnpackedBytes - unwrapped.total;
    std::uint64_t written = 0;
    UnpackResult result = UnpackResult::NotThisKind;
    if (kind == WrapKind::Ecm || kind == WrapKind::Isz) {
        std::FILE* in = host_fopen(path, "rb");
        if (in != nullptr) {
            result = kind == WrapKind::Ecm ? ecm_decode(in, file.scratch.file, limit, written)
                                           : isz_decode(in, file.scratch.file, limit, written);
            std::fclose(in);
        }
    } else {
        const bool stream = kind != WrapKind::Zip && kind != WrapKind::SevenZip;
        result = packed_extract(path, stream, member, file.scratch.file, limit, written);
    }
    unwrapped.total += written;
    ++unwrapped.file_count;
    if (result == UnpackResult::Ok || (result == UnpackResult::CutShort && written > 0))
        return &file;
    refuse(unwrapped, result == UnpackResult::CutShort ? UnpackResult::Corrupt : result, shown);
    return nullptr;
}

bool is_sheet(const char* name) {
    return has_extension(name, "cue") || has_extension(name, "toc") || has_extension(name, "ccd") ||
           has_extension(name, "mds");
}

bool is_track_file(const char* name) {
    return has_extension(name, "iso") || has_extension(name, "bin") || has_extension(name, "img") ||
           has_extension(name, "nrg") || has_extension(name, "mdf");
}

// The member a container is opened by: its first sheet, which names the others; else its first
// image file; else its first file.
const PackedEntry* member_to_open(const Unwrapped& unwrapped) {
    for (std::size_t i = 0; i < unwrapped.entry_count; ++i)
        if (is_sheet(unwrapped.entries[i].name)) return &unwrapped.entries[i];
    for (std::size_t i = 0; i < unwrapped.entry_count; ++i)
        if (is_track_file(unwrapped.entries[i].name)) return &unwrapped.entries[i];
    return unwrapped.entry_count > 0 ? &unwrapped.entries[0] : nullptr;
}

// The name of the image a single stream holds: its own name without the wrapper's extension
// ("disc.iso" of "disc.iso.gz"); an ISZ file holds an .iso ("disc.iso" of "disc.isz").
void inner_name(const char* path, WrapKind kind, char (&name)[kPathSize]) {
    copy_text(name, base_name(path));
    char* dot = std::strrchr(name, '.');
    if (dot == nullptr || dot == name) return;
    if (kind == WrapKind::Isz && std::strlen(dot) == 4)
        std::memcpy(dot + 1, "iso", 3);
    else
        *dot = '\0';
}

// Describes the decoded file as the image kind its name says.
Described describe_decoded(DiscImage& image, const UnwrappedFile& file) {
    Described described = describe_image_file(image, file.scratch.path, file.name);
    if (described == Described::Ok && image.layout.file_count > 0 &&
        image.layout.files[0].name[0] == '\0' &&
        std::strcmp(image.layout.files[0].path, file.scratch.path) == 0)
        copy_text(image.layout.files[0].name, base_name(file.name));
    return described;
}

} // namespace

WrapKind wrap_kind(const char* path) {
    const char* dot = std::strrchr(base_name(path), '.');
    if (dot == nullptr) return WrapKind::None;
    for (const WrapName& wrapper : kWrappers)
        if (same_ignoring_case(dot + 1, wrapper.extension)) return wrapper.kind;
    return WrapKind::None;
}

const char* wrap_kind_name(WrapKind kind) {
    for (const WrapName& wrapper : kWrappers)
        if (wrapper.kind == kind) return wrapper.name;
    return "";
}

bool wrapped_in_container(const DiscImage& image) {
    return image.unwrapped != nullptr && image.unwrapped->container[0] != '\0';
}

Described wrapped_describe(DiscImage& image, const char* path, WrapKind kind) {
    Unwrapped* unwrapped = unwrapped_of(image);
    if (unwrapped == nullptr) return Described::Bad;
    unwrapped->kind = kind;
    if (kind == WrapKind::Zip || kind == WrapKind::SevenZip) {
        UnpackResult listed =
            packed_list(path, unwrapped->entries, kMaxUnwrapped, unwrapped->entry_count);
        if (listed == UnpackResult::TooLarge) {
            refuse(*unwrapped, listed, path);
            return Described::Refused;
        }
        const PackedEntry* member = member_to_open(*unwrapped);
        if (listed != UnpackResult::Ok || member == nullptr) return Described::Bad;
        copy_text(unwrapped->container, path);
        std::snprintf(unwrapped->folder, sizeof unwrapped->folder, "%.*s",
                      static_cast<int>(base_name(member->name) - member->name), member->name);
        char shown[kPathSize];
        inside(shown, path, member->name);
        UnwrappedFile* file = decode(*unwrapped, kind, path, member->name, member->name, shown);
        if (file == nullptr) return Described::Refused;
        return describe_decoded(image, *file);
    }
    char name[kPathSize];
    inner_name(path, kind, name);
    UnwrappedFile* file = decode(*unwrapped, kind, path, nullptr, name, path);
    if (file == nullptr)
        return unwrapped->failure == UnpackResult::NotThisKind ? Described::Bad
                                                               : Described::Refused;
    return describe_decoded(image, *file);
}

int wrapped_member(DiscImage& image, const char* name, std::size_t length) {
    Unwrapped& unwrapped = *image.unwrapped;
    // The sheet's folder inside the container, then the name with its separators as the
    // container writes them.
    char wanted[kPathSize];
    int written = std::snprintf(wanted, sizeof wanted, "%s%.*s", unwrapped.folder,
                                static_cast<int>(length), name);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof wanted) return -1;
    for (char* c = wanted; *c != '\0'; ++c)
        if (*c == '\\') *c = '/';
    const char* plain = wanted;
    while (plain[0] == '.' && plain[1] == '/')
        plain += 2;
    const PackedEntry* found = nullptr;
    for (std::size_t i = 0; i < unwrapped.entry_count; ++i) {
        const PackedEntry& entry = unwrapped.entries[i];
        if (std::strcmp(entry.name, plain) == 0) {
            found = &entry;
            break;
        }
        if (found == nullptr && same_ignoring_case(entry.name, plain)) found = &entry;
    }
    if (found == nullptr) {
        inside(image.missing, unwrapped.container, plain);
        return -1;
    }
    // A sheet naming one member twice reads it once.
    const UnwrappedFile* file = nullptr;
    for (std::size_t k = 0; k < unwrapped.file_count && file == nullptr; ++k)
        if (std::strcmp(unwrapped.files[k].name, found->name) == 0) file = &unwrapped.files[k];
    if (file == nullptr) {
        char shown[kPathSize];
        inside(shown, unwrapped.container, found->name);
        file =
            decode(unwrapped, unwrapped.kind, unwrapped.container, found->name, found->name, shown);
    }
    if (file == nullptr) return -1;
    int added = add_image_file(image.layout, file->scratch.path);
    if (added >= 0) copy_text(image.layout.files[added].name, base_name(found->name));
    return added;
}

int wrapped_sibling(DiscImage& image, const char* folder, const char* name, std::size_t length) {
    for (const char* extension : kSiblingExtensions) {
        char wanted[kPathSize];
        int written = std::snprintf(wanted, sizeof wanted, "%.*s.%s", static_cast<int>(length),
                                    name, extension);
        if (written < 0 || static_cast<std::size_t>(written) >= sizeof wanted) continue;
        char found[kPathSize];
        if (!disc_os_find_in(folder, wanted, static_cast<std::size_t>(written), found) ||
            !disc_os_opens_as_file(found))
            continue;
        Unwrapped* unwrapped = unwrapped_of(image);
        if (unwrapped == nullptr) return -1;
        char inner[kPathSize];
        std::snprintf(inner, sizeof inner, "%.*s", static_cast<int>(length), name);
        UnwrappedFile* file = decode(*unwrapped, wrap_kind(found), found, nullptr, inner, found);
        if (file == nullptr) return -1;
        int added = add_image_file(image.layout, file->scratch.path);
        if (added >= 0) copy_text(image.layout.files[added].name, base_name(inner));
        return added;
    }
    return -1;
}

void wrapped_close(DiscImage& image) {
    if (image.unwrapped == nullptr) return;
    for (std::size_t i = 0; i < image.unwrapped->file_count; ++i)
        scratch_close(image.unwrapped->files[i].scratch);
    std::free(image.unwrapped);
    image.unwrapped = nullptr;
}

} // namespace zidura
