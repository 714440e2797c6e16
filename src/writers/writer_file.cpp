/*
 * Opens and closes the output held in `state.out`, and picks the extension and the coder for an
 * output format. A failed create or finish puts the path on the console and comes back as false. A
 * format that no case returns for is treated as BMP.
 */
#include "common/output_name.h"
#include "writers/writers.h"

namespace zidura {

bool writer_begin(ConverterState& state, const char* name) {
    if (output_create(state.out, state.output_dir, name) == OutputOpen::Ok) return true;
    console_message(state.console, "file create errror.[%s]\n", state.out.path);
    return false;
}

bool writer_end(ConverterState& state) {
    if (output_finish(state.out)) return true;
    console_message(state.console, "file write error.[%s]\n", state.out.path);
    return false;
}

const char* format_extension(OutputFormat format) {
    switch (format) {
    case OutputFormat::Bmp:
        break;
    case OutputFormat::Pic:
        return ".PIC";
    case OutputFormat::Png:
        return ".PNG";
    }
    return ".BMP";
}

bool write_picture(ConverterState& state, const char* prefix, std::uint32_t entry) {
    switch (state.format) {
    case OutputFormat::Bmp:
        return write_bmp(state, prefix, entry);
    case OutputFormat::Pic:
        return write_pic(state, prefix, entry);
    case OutputFormat::Png:
#if defined(ZIDURA_HAVE_PNG)
        return write_png(state, prefix, entry);
#else
        break;
#endif
    }
    // Png comes here in a build without ZIDURA_HAVE_PNG.
    return write_bmp(state, prefix, entry);
}

} // namespace zidura
