// What an output name says it is. Every check of "which kind of file is OUT" asks output_kind,
// so that a name is never written as one kind while it says another.
#pragma once

#include <cstdint>

namespace zidura {

enum class OutputKind : std::uint8_t {
    Unnamed, // an extension no kind is written by, or none: the kind the input's copy is
    Folder,  // an existing folder, or a name ending in a separator: the output goes inside it
    Archive, // .dez: the picture archive alone
    Iso,     // .iso
    Cue,     // .cue
    Toc,     // .toc
    CloneCd, // .ccd
    Alcohol, // .mds
    Nero,    // .nrg
    Raw,     // .bin, .img, .mdf, .raw: raw sectors without a sheet
    // A patch of the one input file that changes, instead of a new image: always the file
    // named, even where a folder of that name is there.
    Vcdiff, // .xdelta, .vcdiff
    Bps,    // .bps
    Ppf,    // .ppf
};

// Whether the kind is a patch's.
inline bool is_patch_kind(OutputKind kind) {
    return kind == OutputKind::Vcdiff || kind == OutputKind::Bps || kind == OutputKind::Ppf;
}

// The kind the name `path` says, by its extension in any case; a patch's extension first, then
// Folder for an existing folder or a trailing separator, then the other extensions.
OutputKind output_kind(const char* path);

// The kind in a few words for a message: "an .iso image", "a cue sheet", ...
const char* output_kind_words(OutputKind kind);

} // namespace zidura
