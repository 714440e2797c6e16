// libarchive reads every container and compression here; the image inside is then read by the
// reader of its own kind, from the scratch file it is decoded into.
#include "disc/packed/packed_read.h"

#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <zlib.h>

#include "platform/host_file.h"

namespace zidura {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024; // bytes taken from libarchive at a time

// libarchive tells an end that comes too soon only in its words: "Truncated ZIP file data",
// "truncated gzip input", "truncated bzip2 input", and liblzma's "No progress is possible" for
// an xz file.
bool says_cut_short(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr && (std::strstr(text, "runcated") != nullptr ||
                               std::strstr(text, "No progress is possible") != nullptr ||
                               std::strstr(text, "Premature end") != nullptr ||
                               std::strstr(text, "premature end") != nullptr);
}

// Opens the file for reading by libarchive; null when it cannot, `cut_short` telling whether
// for a stream that ends before its first block.
archive* open_archive(const char* path, bool stream, bool& cut_short) {
    cut_short = false;
    char library_path[kPathSize];
    if (!host_library_path(path, library_path)) return nullptr;
    archive* a = archive_read_new();
    if (a == nullptr) return nullptr;
    if (stream) {
        archive_read_support_filter_gzip(a);
        archive_read_support_filter_xz(a);
        archive_read_support_filter_bzip2(a);
        archive_read_support_format_raw(a);
    } else {
        archive_read_support_format_zip(a);
        archive_read_support_format_7zip(a);
    }
    if (archive_read_open_filename(a, library_path, kBlockSize) != ARCHIVE_OK) {
        cut_short = says_cut_short(a);
        archive_read_free(a);
        return nullptr;
    }
    return a;
}

// libarchive checks the CRC of a zip member, xz and bzip2 check their own, but a gzip file's
// CRC-32 and length in its last 8 bytes are left unchecked. A file of several gzip members ends
// in the last one's, whose length then is not the whole's: only a trailer that gives the whole
// length is held to its CRC.
bool gzip_trailer_holds(const char* path, std::uint32_t crc, std::uint64_t written) {
    std::FILE* file = host_fopen(path, "rb");
    if (file == nullptr) return false;
    std::uint64_t size = 0;
    std::uint8_t trailer[8];
    const bool read = host_fsize(file, size) && size >= sizeof trailer &&
                      host_fseek(file, size - sizeof trailer) &&
                      std::fread(trailer, 1, sizeof trailer, file) == sizeof trailer;
    std::fclose(file);
    if (!read) return false;
    auto le32 = [](const std::uint8_t* at) {
        return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
               static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    };
    if (le32(trailer + 4) != static_cast<std::uint32_t>(written)) return true;
    return le32(trailer) == crc;
}

} // namespace

UnpackResult packed_list(const char* path, PackedEntry* entries, std::size_t room,
                         std::size_t& count) {
    count = 0;
    bool cut_short;
    archive* a = open_archive(path, false, cut_short);
    if (a == nullptr) return UnpackResult::NotThisKind;
    UnpackResult result = UnpackResult::Ok;
    std::uint64_t total = 0;
    archive_entry* entry;
    int status;
    while ((status = archive_read_next_header(a, &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        const char* name = archive_entry_pathname_utf8(entry);
        if (name == nullptr) name = archive_entry_pathname(entry);
        if (name == nullptr || count == room) continue;
        PackedEntry& listed = entries[count++];
        std::snprintf(listed.name, sizeof listed.name, "%s", name);
        listed.sized = archive_entry_size_is_set(entry) != 0;
        listed.size = listed.sized ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
        total += listed.size;
        if (listed.size > kMaxUnpackedBytes || total > kMaxUnpackedBytes) {
            result = UnpackResult::TooLarge;
            break;
        }
    }
    if (result == UnpackResult::Ok && status != ARCHIVE_EOF)
        result = count == 0 ? UnpackResult::NotThisKind : UnpackResult::Ok;
    archive_read_free(a);
    return result;
}

UnpackResult packed_extract(const char* path, bool stream, const char* name, std::FILE* out,
                            std::uint64_t limit, std::uint64_t& written) {
    written = 0;
    bool cut_short;
    archive* a = open_archive(path, stream, cut_short);
    if (a == nullptr) return cut_short ? UnpackResult::CutShort : UnpackResult::NotThisKind;
    archive_entry* entry;
    int status;
    bool found = false;
    while (!found && ((status = archive_read_next_header(a, &entry)) == ARCHIVE_OK ||
                      status == ARCHIVE_WARN)) {
        const char* listed = archive_entry_pathname_utf8(entry);
        if (listed == nullptr) listed = archive_entry_pathname(entry);
        found = stream || (archive_entry_filetype(entry) == AE_IFREG && listed != nullptr &&
                           std::strcmp(listed, name) == 0);
    }
    if (!found) {
        // A stream cut short may fail before its first block.
        const UnpackResult none = status == ARCHIVE_FATAL && says_cut_short(a)
                                      ? UnpackResult::CutShort
                                      : UnpackResult::NotThisKind;
        archive_read_free(a);
        return none;
    }
    const bool sized = !stream && archive_entry_size_is_set(entry) != 0;
    const std::uint64_t claimed = sized ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
    UnpackResult result = UnpackResult::Ok;
    std::uint32_t crc = 0; // of the bytes written, for a gzip file
    static const std::uint8_t kZeros[kBlockSize] = {};
    for (;;) {
        // Blocks straight from libarchive's own buffer. A warning is a failed check (a zip
        // member's CRC), which archive_read_data would let pass.
        const void* data;
        std::size_t size;
        la_int64_t offset;
        int got = archive_read_data_block(a, &data, &size, &offset);
        if (got == ARCHIVE_EOF) break;
        if (got != ARCHIVE_OK) {
            result = says_cut_short(a) || (sized && written < claimed && got != ARCHIVE_WARN)
                         ? UnpackResult::CutShort
                         : UnpackResult::Corrupt;
            break;
        }
        // A hole in a sparse member is zeros.
        if (offset < 0 || static_cast<std::uint64_t>(offset) < written) {
            result = UnpackResult::Corrupt;
            break;
        }
        const auto at = static_cast<std::uint64_t>(offset);
        if (at > limit || size > limit - at) {
            result = UnpackResult::TooLarge;
            break;
        }
        // A member that holds more than its directory claims is stopped at once, not after
        // filling a CD's worth of scratch space.
        if (sized && (at > claimed || size > claimed - at)) {
            result = UnpackResult::Corrupt;
            break;
        }
        while (written < at && result == UnpackResult::Ok) {
            const std::size_t n = at - written < sizeof kZeros
                                      ? static_cast<std::size_t>(at - written)
                                      : sizeof kZeros;
            if (std::fwrite(kZeros, 1, n, out) != n) result = UnpackResult::WriteFailed;
            written += n;
            crc = static_cast<std::uint32_t>(crc32(crc, kZeros, static_cast<uInt>(n)));
        }
        if (result != UnpackResult::Ok) break;
        // An empty block may come with no bytes at all, and a null buffer would start zlib's
        // sum afresh.
        if (size == 0) continue;
        if (std::fwrite(data, 1, size, out) != size) {
            result = UnpackResult::WriteFailed;
            break;
        }
        written += size;
        crc = static_cast<std::uint32_t>(
            crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(size)));
    }
    if (result == UnpackResult::Ok && stream && archive_filter_code(a, 0) == ARCHIVE_FILTER_GZIP &&
        !gzip_trailer_holds(path, crc, written))
        result = UnpackResult::Corrupt;
    if (result == UnpackResult::Ok && sized && written != claimed) result = UnpackResult::Corrupt;
    archive_read_free(a);
    if (std::fflush(out) != 0) return UnpackResult::WriteFailed;
    return result;
}

} // namespace zidura
