#include "disc/image_output_kind.h"

namespace zidura {

OutputKind output_kind_of_image(ImageKind kind) {
    switch (kind) {
    case ImageKind::Iso:
        return OutputKind::Iso;
    case ImageKind::Cue:
    case ImageKind::Chd: // copied as what chdman extractcd gives: a cue sheet and its .bin
        return OutputKind::Cue;
    case ImageKind::Toc:
    case ImageKind::Clone: // readcd's set is named by its NAME.toc
        return OutputKind::Toc;
    case ImageKind::CloneCd:
        return OutputKind::CloneCd;
    case ImageKind::Alcohol:
        return OutputKind::Alcohol;
    case ImageKind::Nero:
        return OutputKind::Nero;
    case ImageKind::Raw:
        return OutputKind::Raw;
    case ImageKind::Juggler: // .cdi and .b6t name no kind of their own here: any name is one
    case ImageKind::BlindWrite:
    case ImageKind::None:
    case ImageKind::Drive:
        break;
    }
    return OutputKind::Unnamed;
}

} // namespace zidura
