/* deps_check: the container and checksum libraries are linked and work, natively and in the
 * Windows program's static build. Each is called once: a round trip through liblzma and
 * libzstd, an in-memory archive of libarchive through each of its compression filters (zlib,
 * bzip2, xz, zstd), MD5 and SHA-1 of "abc" by nettle, a small document parsed by expat, a FLAC
 * decoder made, and zlib's CRC-32. Prints one line per check and the count; exits 1 on any
 * failure. */
#include <FLAC/stream_decoder.h>
#include <archive.h>
#include <archive_entry.h>
#include <expat.h>
#include <lzma.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>
#include <zstd.h>

/* Each check function exercises one library and hands its verdict to check(), the only place that
   changes the two counters; main() turns these into the summary and the exit status. The functions
   do not depend on each other, and a failed check does not stop the later ones. The round trips
   pack the same `text`, unpack it into a second buffer and compare size and bytes. */
static int passed;
static int failed;

static void check(int ok, const char* what) {
    printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (ok) {
        passed++;
    } else {
        failed++;
    }
}

/* Must stay an array: `sizeof text` is used as the data's length everywhere, 61 characters and the
   closing NUL, so 62 bytes. With a pointer it would be the pointer's size. */
static const char text[] = "zidura container check: the same words, the same words, again";

/* Takes 1 to 64 bytes, as `out` holds two digits for each and one NUL. `hex` must be in lower case
   to match %02x. */
static int hex_equal(const unsigned char* digest, size_t size, const char* hex) {
    char out[2 * 64 + 1];
    for (size_t i = 0; i < size; i++) {
        /* The 3 is two digits and a NUL. Byte 1 goes to out[2] and out[3] with its NUL in out[4],
           where the next byte overwrites it; the last NUL ends the string. */
        snprintf(out + 2 * i, 3, "%02x", digest[i]);
    }
    return strcmp(out, hex) == 0;
}

static void check_lzma(void) {
    uint8_t packed[256];
    uint8_t unpacked[sizeof text];
    /* liblzma takes these positions as input too and goes on from them, so they must start at 0. */
    size_t packed_size = 0;
    size_t in_pos = 0;
    size_t out_pos = 0;
    /* Passed by address because the decoder can write the needed amount back; the largest value
       means no memory limit. */
    uint64_t limit = UINT64_MAX;
    /* The `&&` fixes the order: the decoder is given `packed_size` only after the encoder has set
       it. */
    int ok = lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, NULL, (const uint8_t*)text, sizeof text,
                                     packed, &packed_size, sizeof packed) == LZMA_OK &&
             lzma_stream_buffer_decode(&limit, 0, NULL, packed, &in_pos, packed_size, unpacked,
                                       &out_pos, sizeof unpacked) == LZMA_OK &&
             out_pos == sizeof text && memcmp(unpacked, text, sizeof text) == 0;
    printf("liblzma %s\n", lzma_version_string());
    check(ok, "xz round trip");
}

static void check_zstd(void) {
    char packed[256];
    char unpacked[sizeof text];
    size_t packed_size = ZSTD_compress(packed, sizeof packed, text, sizeof text, 3);
    /* An error comes back in the same size_t as a length. 0 can never equal `sizeof text`, so a
       failed compression fails the check; an error code from the decompression fails the same
       comparison. */
    size_t unpacked_size = ZSTD_isError(packed_size)
                               ? 0
                               : ZSTD_decompress(unpacked, sizeof unpacked, packed, packed_size);
    printf("libzstd %u\n", ZSTD_versionNumber());
    check(unpacked_size == sizeof text && memcmp(unpacked, text, sizeof text) == 0,
          "zstd round trip");
}

/* An archive of one file written into memory through a filter and format, then read back. */
static int archive_round_trip(int (*add_filter)(struct archive*),
                              int (*set_format)(struct archive*)) {
    /* Shared by all calls and overwritten by each, so a call must finish reading before the next
       one begins. */
    static char buffer[16384];
    size_t used = 0;
    struct archive* out = archive_write_new();
    struct archive_entry* entry = archive_entry_new();
    /* Filter and format have to be set before the archive is opened. libarchive keeps the address
       of `used` and updates it as it writes. */
    int ok = add_filter(out) == ARCHIVE_OK && set_format(out) == ARCHIVE_OK &&
             archive_write_open_memory(out, buffer, sizeof buffer, &used) == ARCHIVE_OK;
    if (ok) {
        archive_entry_set_pathname(entry, "DISK01/PICTURE.TXT");
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        /* The size goes into the header, so it must be set before the header is written. */
        archive_entry_set_size(entry, sizeof text);
        ok = archive_write_header(out, entry) == ARCHIVE_OK &&
             archive_write_data(out, text, sizeof text) == (la_ssize_t)sizeof text;
    }
    /* Closing writes out what the filter still holds, so `used` is final only now. The call stands
       left of `ok` so that it runs even after an earlier failure. */
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_write_free(out);
    archive_entry_free(entry);
    if (!ok) {
        return 0;
    }
    struct archive* in = archive_read_new();
    struct archive_entry* read_entry;
    char back[sizeof text];
    /* The reader is not told what was written: it has to recognise the filter and the format from
       the bytes. */
    archive_read_support_filter_all(in);
    archive_read_support_format_all(in);
    ok = archive_read_open_memory(in, buffer, used) == ARCHIVE_OK &&
         archive_read_next_header(in, &read_entry) == ARCHIVE_OK &&
         strcmp(archive_entry_pathname(read_entry), "DISK01/PICTURE.TXT") == 0 &&
         archive_read_data(in, back, sizeof back) == (la_ssize_t)sizeof text &&
         memcmp(back, text, sizeof text) == 0;
    /* `read_entry` and its path belong to `in`, so this comes after their last use. */
    archive_read_free(in);
    return ok;
}

/* The four filters each wrap a tar, which has no compression of its own. Zip and 7z compress
   inside the format, so they go without a filter. */
static void check_archive(void) {
    printf("%s\n", archive_version_details());
    check(
        archive_round_trip(archive_write_add_filter_gzip, archive_write_set_format_pax_restricted),
        "libarchive tar.gz round trip");
    check(
        archive_round_trip(archive_write_add_filter_bzip2, archive_write_set_format_pax_restricted),
        "libarchive tar.bz2 round trip");
    check(archive_round_trip(archive_write_add_filter_xz, archive_write_set_format_pax_restricted),
          "libarchive tar.xz round trip");
    check(
        archive_round_trip(archive_write_add_filter_zstd, archive_write_set_format_pax_restricted),
        "libarchive tar.zst round trip");
    check(archive_round_trip(archive_write_add_filter_none, archive_write_set_format_zip),
          "libarchive zip round trip");
    check(archive_round_trip(archive_write_add_filter_none, archive_write_set_format_7zip),
          "libarchive 7z round trip");
}

static void check_nettle(void) {
    struct md5_ctx md5;
    struct sha1_ctx sha1;
    /* Sized for SHA-1's 20 bytes; MD5 uses the first 16. */
    unsigned char digest[SHA1_DIGEST_SIZE];
    md5_init(&md5);
    /* The length 3 leaves out the literal's NUL, which would change the digest. */
    md5_update(&md5, 3, (const uint8_t*)"abc");
    md5_digest(&md5, MD5_DIGEST_SIZE, digest);
    check(hex_equal(digest, MD5_DIGEST_SIZE, "900150983cd24fb0d6963f7d28e17f72"), "nettle MD5");
    sha1_init(&sha1);
    sha1_update(&sha1, 3, (const uint8_t*)"abc");
    sha1_digest(&sha1, SHA1_DIGEST_SIZE, digest);
    check(hex_equal(digest, SHA1_DIGEST_SIZE, "a9993e364706816aba3e25717850c26c9cd0d89d"),
          "nettle SHA-1");
}

/* Called at each start tag with the pointer given to XML_SetUserData, here the address of
   `elements`. XMLCALL keeps the calling convention that expat expects. */
static void XMLCALL count_element(void* data, const XML_Char* name, const XML_Char** attributes) {
    (void)name;
    (void)attributes;
    (*(int*)data)++;
}

static void check_expat(void) {
    static const char document[] = "<datafile><game name=\"a\"><rom/></game></datafile>";
    int elements = 0;
    XML_Parser parser = XML_ParserCreate(NULL);
    int ok = parser != NULL;
    if (ok) {
        XML_SetUserData(parser, &elements);
        XML_SetElementHandler(parser, count_element, NULL);
        /* The 1 marks the last piece of input, so an unclosed element would be an error. The three
           elements are datafile, game and rom; an empty tag such as <rom/> is reported as a start
           too. */
        ok =
            XML_Parse(parser, document, (int)strlen(document), 1) == XML_STATUS_OK && elements == 3;
        XML_ParserFree(parser);
    }
    printf("%s\n", XML_ExpatVersion());
    check(ok, "expat parse");
}

static void check_flac(void) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    printf("libFLAC %s\n", FLAC__VERSION_STRING);
    /* No init function has been called, so a new decoder must report the uninitialized state; the
       NULL test comes first because the state is read through the pointer. */
    check(decoder != NULL &&
              FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_UNINITIALIZED,
          "FLAC decoder");
    if (decoder != NULL) {
        FLAC__stream_decoder_delete(decoder);
    }
}

static void check_zlib(void) {
    printf("zlib %s\n", zlibVersion());
    /* 0 is the starting value for a new CRC-32, and the constant is the known result for the three
       bytes "abc". */
    check(crc32(0, (const Bytef*)"abc", 3) == 0x352441c2UL, "zlib CRC-32");
}

int main(void) {
    check_lzma();
    check_zstd();
    check_archive();
    check_nettle();
    check_expat();
    check_flac();
    check_zlib();
    /* The total is the number of check() calls made: 1 xz, 1 zstd, 6 archives, 2 digests, then
       expat, FLAC and zlib, so 13 of 13 when all pass. */
    printf("deps_check: %d of %d checks passed\n", passed, passed + failed);
    return failed == 0 ? 0 : 1;
}
