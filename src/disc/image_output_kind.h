// The output kind a copy of each image kind is, beside the image kinds themselves.
#pragma once

#include "disc/image_layout.h"
#include "io/output_kind.h"

namespace zidura {

// The kind a patched copy of an image of `kind` is; Unnamed for what is copied as no image (a
// drive).
OutputKind output_kind_of_image(ImageKind kind);

} // namespace zidura
