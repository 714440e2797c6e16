// The way back from a CHD: not a CHD again, which would mean compressing the whole disc anew,
// but the kinds chdman itself extracts to, by OUT's extension: an .iso of the data track's
// blocks, or a cue sheet and one .bin of every track's sectors as their tracks store them. The
// data file is made from the decoded hunks as the copy goes.
#include <cstring>

#include "common/ascii.h"
#include "disc/chd/image_chd.h"
#include "disc/image_write_kinds.h"

namespace zidura {
namespace {

const char* cue_type(const ChdTrack& track) {
    switch (track.type) {
    case ChdTrackType::Audio:
        return "AUDIO";
    case ChdTrackType::Mode1:
        return "MODE1/2048";
    case ChdTrackType::Mode1Raw:
        return "MODE1/2352";
    case ChdTrackType::Mode2:
        return "MODE2/2336";
    case ChdTrackType::Mode2Form1:
        return "MODE2/2048";
    case ChdTrackType::Mode2Raw:
        return "MODE2/2352";
    case ChdTrackType::Other:
        break;
    }
    return track.data_bytes == 2324 ? "MODE2/2324" : "MODE2/2336";
}

// "mm:ss:ff", 75 frames a second.
void append_msf(char* sheet, std::size_t& length, std::size_t size, const char* before,
                std::uint64_t frames) {
    const int n =
        std::snprintf(sheet + length, size - length, "%s%02u:%02u:%02u\n", before,
                      static_cast<unsigned>(frames / (75 * 60)),
                      static_cast<unsigned>(frames / 75 % 60), static_cast<unsigned>(frames % 75));
    if (n > 0)
        length += static_cast<std::size_t>(n) < size - length ? static_cast<std::size_t>(n)
                                                              : size - length - 1;
}

// The cue sheet of the .bin chd_generate_bin makes, which it names `bin`; sets where the data
// track's block 0 lies in it.
bool write_sheet(ImageCopy& patch, const ChdFile& chd, const char* bin, std::size_t data_track,
                 std::uint64_t& block0) {
    char* sheet = patch.sheet;
    const std::size_t size = sizeof patch.sheet;
    int n = std::snprintf(sheet, size, "FILE \"%s\" BINARY\n", bin);
    if (n < 0 || static_cast<std::size_t>(n) >= size) return false;
    std::size_t length = static_cast<std::size_t>(n);
    std::uint64_t frame = 0; // of the track's first sector in the .bin
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < chd.track_count; ++i) {
        const ChdTrack& track = chd.tracks[i];
        n = std::snprintf(sheet + length, size - length, "  TRACK %02u %s\n", track.number,
                          cue_type(track));
        if (n < 0 || static_cast<std::size_t>(n) >= size - length) return false;
        length += static_cast<std::size_t>(n);
        if (track.pregap > track.stored_pregap)
            append_msf(sheet, length, size, "    PREGAP ", track.pregap - track.stored_pregap);
        if (track.stored_pregap > 0) append_msf(sheet, length, size, "    INDEX 00 ", frame);
        append_msf(sheet, length, size, "    INDEX 01 ", frame + track.stored_pregap);
        if (track.postgap > 0) append_msf(sheet, length, size, "    POSTGAP ", track.postgap);
        if (i == data_track) block0 = bytes + std::uint64_t{track.stored_pregap} * track.data_bytes;
        frame += track.frames;
        bytes += std::uint64_t{track.frames} * track.data_bytes;
    }
    patch.sheet_length = length;
    return length + 1 < size;
}

} // namespace

CopyResult copy_plan_chd(ImageCopy& patch, const ImageLayout& layout, const char* out,
                         int& offset) {
    offset = 0;
    if (patch.image == nullptr || layout.file_count != 1) return CopyResult::NotSupported;
    const ChdFile& chd = *chd_sectors(*patch.image).chd;
    const char* extension = copy_extension(copy_file_name(out));
    const char* input = layout.files[0].path;
    if (same_ignoring_case(extension, ".iso")) {
        if (!copy_add_file(patch, input, out, 0)) return CopyResult::NotSupported;
        patch.generate = chd_generate_iso;
        patch.block0 = 0;
        patch.stride = kCookedStride;
        patch.raw = false;
        patch.headerless = false;
        patch.data_file = 0;
        return CopyResult::Ok;
    }
    if (!same_ignoring_case(extension, ".cue") || !chd.cd) return CopyResult::NotSupported;
    char bin[kPathSize];
    if (!copy_name_after(bin, out, ".bin") || !copy_add_file(patch, input, out, 0) ||
        !copy_add_file(patch, input, bin, 1))
        return CopyResult::NotSupported;
    std::uint64_t block0 = 0;
    if (!write_sheet(patch, chd, copy_file_name(bin), layout.data_track, block0))
        return CopyResult::NotSupported;
    patch.generate = chd_generate_bin;
    patch.data_file = 1;
    patch.block0 = block0;
    patch.stride = layout.data_stride;
    patch.raw = layout.data_mode != TrackMode::Cooked;
    patch.mode =
        layout.data_mode == TrackMode::RawMode1 ? SectorMode::Mode1 : SectorMode::Mode2Form1;
    patch.headerless = layout.data_stride == kMode2Stride;
    return CopyResult::Ok;
}

} // namespace zidura
