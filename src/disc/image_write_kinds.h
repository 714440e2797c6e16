// What each image kind's writer gives the patched copy (image_write.cpp): the files of the
// image with their output names, the data track's place, and the sheet as it is rewritten.
#pragma once

#include "disc/disc.h"
#include "disc/image_kinds.h"
#include "disc/image_write.h"

namespace zidura {

// image_copy_begin for the image `layout` describes, opened by the path `opened`, whose
// archive takes `archive_blocks` blocks of the data track from block `archive_first` on.
CopyResult copy_begin_layout(ImageCopy& patch, const ImageLayout& layout, const char* opened,
                             std::uint64_t archive_first, std::uint64_t archive_blocks,
                             const char* out, char (&failed_path)[kPathSize],
                             PatchWriter* writer = nullptr);

// Once the files are planned and the data track placed: checks that no output is an input,
// writes every file but the data file, and opens the data file's output and input.
CopyResult copy_start_data(ImageCopy& patch, const char* opened, char (&failed_path)[kPathSize]);

// Adds a file of the image: read from `input`, written to `output`. False when the image has
// more files than the copy takes.
bool copy_add_file(ImageCopy& patch, const char* input, const char* output, int first_track);

// The path beside `out` named "<OUT stem>" + `tail`.
bool copy_name_after(char (&path)[kPathSize], const char* out, const char* tail);

// The file name of `path`, after its last separator.
const char* copy_file_name(const char* path);

// The own name of the image's file `k` (or, with k == file_count, of its sheet): after the
// last separator of its path, or the name it had in its wrapper.
const char* copy_own_name(const ImageLayout& layout, std::size_t k);

// The extension of `name` with its dot ("" when it has none).
const char* copy_extension(const char* name);

// Reads the sheet at `path` whole into `patch.sheet`: ReadFailed when it cannot be read,
// NotSupported when it is longer than the copy rewrites.
CopyResult copy_load_sheet(ImageCopy& patch, const char* path);

// Writes the sheet to `patch.out` with each statement that names a file naming its output
// file instead, by its name alone; every other byte as the sheet has it (image_sheet_write.cpp).
void copy_rewrite_sheet(ImageCopy& patch);

// The files of an image described by a cue sheet or a .toc (image_sheet_write.cpp): the sheet
// itself as OUT, then every file it names, in the order the layout lists them, named by the
// rule for sheets. The sheet's names are the ones its reader noted in the layout, found in it
// again as they lie; NotSupported when the sheet no longer holds them so.
CopyResult copy_sheet_files(ImageCopy& patch, const ImageLayout& layout, const char* out);

// The files of an image whose descriptor finds them by its own stem (CloneCD, Alcohol): the
// descriptor as OUT, byte for byte, then each file as "<OUT stem>" + its own extension.
CopyResult copy_stem_files(ImageCopy& patch, const ImageLayout& layout, const char* out);

// The file of an image that is one file alone (an .iso, a Nero image, raw sectors without a
// sheet), written as OUT.
CopyResult copy_one_file(ImageCopy& patch, const ImageLayout& layout, const char* out, int& offset);

// One writer per image kind: adds the image's files with their output names to `patch`, in
// the order that makes `layout.files[i]` the file `offset + i`. `offset` is 1 when the sheet
// comes first, else 0.
CopyResult copy_plan_iso(ImageCopy& patch, const ImageLayout& layout, const char* out, int& offset);
// Any image but an .iso written as one: its data file alone, as OUT.
CopyResult copy_plan_cooked(ImageCopy& patch, const ImageLayout& layout, const char* out);
// Begins the cooked copy: finds the volume's size in its primary volume descriptor and stands
// the input at the data track's block 0.
CopyResult copy_cook_start(ImageCopy& patch);
CopyResult copy_plan_raw(ImageCopy& patch, const ImageLayout& layout, const char* out, int& offset);
CopyResult copy_plan_nrg(ImageCopy& patch, const ImageLayout& layout, const char* out, int& offset);
CopyResult copy_plan_cue(ImageCopy& patch, const ImageLayout& layout, const char* out, int& offset);
CopyResult copy_plan_toc(ImageCopy& patch, const ImageLayout& layout, const char* out, int& offset);
CopyResult copy_plan_ccd(ImageCopy& patch, const ImageLayout& layout, const char* out, int& offset);
CopyResult copy_plan_mds(ImageCopy& patch, const ImageLayout& layout, const char* out, int& offset);
CopyResult copy_plan_cdi(ImageCopy& patch, const ImageLayout& layout, const char* out, int& offset);
CopyResult copy_plan_clone(ImageCopy& patch, const ImageLayout& layout, const char* out,
                           int& offset);
CopyResult copy_plan_b6t(ImageCopy& patch, const ImageLayout& layout, const char* out, int& offset);
// A CHD is not written again but as an .iso of its data track or a .cue and .bin of its disc,
// by OUT's extension; it sets the data track's place in that file itself.
CopyResult copy_plan_chd(ImageCopy& patch, const ImageLayout& layout, const char* out, int& offset);

} // namespace zidura
