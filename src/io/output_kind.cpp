/*
 * Sorts an output path into a kind by its text and, where the text doesn't settle it, by whether a
 * folder stands there, and gives each kind its wording for messages. The extension is cut from the
 * last part of the path and tested in stages whose order decides between competing answers.
 * Nothing is kept between calls, so the same path can change kind once a folder of that name
 * exists.
 */
#include "io/output_kind.h"

#include <cstring>

#include "common/ascii.h"
#include "platform/folder_os.h"
#include "platform/output_file_os.h"

namespace zidura {

namespace {

// The extension of the last part of `path`, without its dot; null when it has none.
const char* extension_of(const char* path) {
    const char* name = path;
    // Without this step "a.b/disc" would give the extension "b/disc"; with it the search sees only
    // "disc" and finds no dot.
    for (const char* at = path; *at != '\0'; ++at)
        if (output_os::is_separator(*at)) name = at + 1;
    const char* dot = std::strrchr(name, '.');
    // A leading dot starts a name, not an extension: ".iso" gives null, "disc.tar.iso" gives
    // "iso".
    return dot == nullptr || dot == name ? nullptr : dot + 1;
}

} // namespace

OutputKind output_kind(const char* path) {
    const std::size_t length = std::strlen(path);
    // Must come first: with a length of 0, the index `length - 1` below would wrap round.
    if (length == 0) return OutputKind::Unnamed;
    const char* extension =
        output_os::is_separator(path[length - 1]) ? nullptr : extension_of(path);
    if (extension != nullptr) {
        if (same_ignoring_case(extension, "xdelta") || same_ignoring_case(extension, "vcdiff"))
            return OutputKind::Vcdiff;
        if (same_ignoring_case(extension, "bps")) return OutputKind::Bps;
        if (same_ignoring_case(extension, "ppf")) return OutputKind::Ppf;
    }
    if (output_os::is_separator(path[length - 1]) || path_is_folder(path))
        return OutputKind::Folder;
    // The loop below compares `extension`, so null has to leave here.
    if (extension == nullptr) return OutputKind::Unnamed;
    struct Named {
        const char* extension;
        OutputKind kind;
    };
    static constexpr Named kNamed[] = {
        {"dez", OutputKind::Archive}, {"iso", OutputKind::Iso},     {"cue", OutputKind::Cue},
        {"toc", OutputKind::Toc},     {"ccd", OutputKind::CloneCd}, {"mds", OutputKind::Alcohol},
        {"nrg", OutputKind::Nero},    {"bin", OutputKind::Raw},     {"img", OutputKind::Raw},
        {"mdf", OutputKind::Raw},     {"raw", OutputKind::Raw},
    };
    for (const Named& named : kNamed)
        if (same_ignoring_case(extension, named.extension)) return named.kind;
    return OutputKind::Unnamed;
}

const char* output_kind_words(OutputKind kind) {
    // The strings are literals, so the caller frees nothing.
    switch (kind) {
    case OutputKind::Unnamed:
        return "a file";
    case OutputKind::Folder:
        return "a folder";
    case OutputKind::Archive:
        return "an archive";
    case OutputKind::Iso:
        return "an .iso image";
    case OutputKind::Cue:
        return "a cue sheet";
    case OutputKind::Toc:
        return "a .toc sheet";
    case OutputKind::CloneCd:
        return "a CloneCD image";
    case OutputKind::Alcohol:
        return "an Alcohol image";
    case OutputKind::Nero:
        return "a Nero image";
    case OutputKind::Raw:
        return "raw sectors";
    case OutputKind::Vcdiff:
        return "an xdelta patch";
    case OutputKind::Bps:
        return "a BPS patch";
    case OutputKind::Ppf:
        return "a PPF patch";
    }
    return "a file";
}

} // namespace zidura
