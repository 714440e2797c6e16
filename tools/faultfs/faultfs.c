// faultfs: a read-only FUSE view of one folder, for trying zidura on a disc that fails to read
// or on a drive slower than the machine's own disks.
//
//   faultfs [OPTION]... SOURCE MOUNTPOINT
//
// Every file of SOURCE is shown at MOUNTPOINT unchanged, except that reads overlapping a failed
// byte range of a file end with an error, as a kernel read of a bad sector does, and that with
// --rate or --seek-ms every read costs the time a CD drive would take for it. Files are opened
// with direct I/O, so each read a program makes reaches this process (split by the kernel only
// into requests of at most its largest request size) and nothing is answered from the page
// cache; requests are served one at a time, in the order they came.
//
// The drive model: the drive reads at --rate MB/s (1 MB = 10^6 bytes). A read that does not
// start where the previous one ended costs a seek of --seek-ms, except a forward gap of up to
// --gap KiB in the same file, which the drive reads through at the rate instead. A read in
// another file than the previous read is a seek. The time of a read starts when both the read
// has come and the drive has finished the one before; while the drive waits for a request it
// reads ahead into its buffer of --buffer KiB, so that a request that continues the previous
// one finds up to that much read already, as a real drive's read-ahead does.
//
// Exit status: 0 after the file system was unmounted, 1 when it could not be mounted or the
// source could not be opened, 2 for a bad command line.

#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <inttypes.h>
#include <pthread.h>
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

enum { kMaxRanges = 256, kMaxFiles = 64 };

// Bytes [start, end) of the file `name` (a path under SOURCE without a leading slash) fail.
typedef struct {
    char name[256];
    uint64_t start;
    uint64_t end;
} FailedRange;

// What one file's reads looked like. `covered` has one bit per byte of the file as it was when
// first opened: a read of bytes whose bits are already set reads them twice.
typedef struct {
    char name[256];
    uint64_t size;
    uint64_t* covered;
    uint64_t reads;        // read requests
    uint64_t failed;       // of which ended with an error
    uint64_t seeks;        // of which cost a seek
    uint64_t bytes;        // bytes delivered
    uint64_t through;      // bytes of forward gaps the drive read through without delivering
    uint64_t twice;        // bytes delivered that an earlier read had delivered already
    uint64_t backwards;    // reads starting before the end of the file's previous read
    uint64_t previous_end; // end of the file's previous read
    bool read_before;
} FileStats;

typedef struct {
    int fd;
    FileStats* stats;
} Handle;

typedef struct {
    int source; // the source folder, opened before the mount
    const char* source_path;
    FailedRange ranges[kMaxRanges];
    int range_count;
    int fail_errno;
    double rate; // bytes per second; 0: no limit
    double seek_seconds;
    uint64_t gap; // bytes
    const char* stats_path;

    // Changed while serving reads; `lock` also keeps the statistics whole for SIGUSR1.
    pthread_mutex_t lock;
    FileStats files[kMaxFiles];
    int file_count;
    const FileStats* head_file; // where the drive's head is: the file and the end of the last read
    uint64_t head;
    uint64_t busy_until_ns; // when the drive finishes the read it is doing
    uint64_t buffer_ns;     // how long the drive can read ahead while it waits: its buffer
    double busy_seconds;    // the drive's time spent reading and seeking
} FaultFs;

static FaultFs fs = {
    .source = -1, .fail_errno = EIO, .gap = 256 * 1024, .lock = PTHREAD_MUTEX_INITIALIZER};

static void usage(FILE* out) {
    fputs(
        "usage: faultfs [OPTION]... SOURCE MOUNTPOINT\n"
        "  Shows the folder SOURCE read-only at MOUNTPOINT, with direct I/O; unmount with\n"
        "  fusermount3 -u MOUNTPOINT.\n"
        "  --fail FILE:START-END  reads overlapping bytes START to END (exclusive) of FILE fail;\n"
        "                         numbers in decimal or 0x hex; may be given several times\n"
        "  --fail-all FILE        every read of FILE fails\n"
        "  --fail-errno E         the error of a failed read: EIO (default), ENOMEDIUM, ENXIO,\n"
        "                         ENODEV or a number\n"
        "  --rate MBPS            the drive reads MBPS megabytes (10^6 bytes) per second\n"
        "  --seek-ms MS           a read not continuing the previous one costs MS milliseconds\n"
        "  --gap KIB              a forward gap up to KIB KiB is read through, not sought\n"
        "                         (default 256)\n"
        "  --buffer KIB           while it waits for a request that continues the last one,\n"
        "                         the drive reads up to KIB KiB ahead (default 2048)\n"
        "  --stats FILE           write read statistics to FILE whenever a file is closed,\n"
        "                         on unmount and on SIGUSR1\n"
        "  -f, --foreground       stay in the foreground (default: detach once mounted)\n"
        "  -d, --debug            FUSE debug output; stays in the foreground\n",
        out);
}

static uint64_t monotonic_ns(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

// A path as FUSE gives it ("/", "/ROZURE.DEZ") relative to the source folder.
static const char* relative(const char* path) {
    while (*path == '/')
        ++path;
    return *path == '\0' ? "." : path;
}

// ---- Read coverage -------------------------------------------------------------------------

static uint64_t bit_mask(unsigned lo, unsigned hi) { // bits lo..hi-1 of a word, hi <= 64
    uint64_t upper = hi == 64 ? ~UINT64_C(0) : (UINT64_C(1) << hi) - 1;
    return upper & ~((UINT64_C(1) << lo) - 1);
}

// Marks bytes [start, end) as read; returns how many of them were marked already.
static uint64_t cover(FileStats* file, uint64_t start, uint64_t end) {
    if (file->covered == NULL) return 0;
    if (end > file->size) end = file->size;
    uint64_t again = 0;
    while (start < end) {
        uint64_t word = start / 64;
        unsigned lo = (unsigned)(start % 64);
        unsigned hi = end - word * 64 >= 64 ? 64 : (unsigned)(end - word * 64);
        uint64_t mask = bit_mask(lo, hi);
        again += (uint64_t)__builtin_popcountll(file->covered[word] & mask);
        file->covered[word] |= mask;
        start = word * 64 + hi;
    }
    return again;
}

// ---- Statistics ----------------------------------------------------------------------------

static FileStats* file_stats(const char* name, uint64_t size) {
    for (int i = 0; i < fs.file_count; ++i)
        if (strcmp(fs.files[i].name, name) == 0) return &fs.files[i];
    if (fs.file_count == kMaxFiles) return NULL;
    FileStats* file = &fs.files[fs.file_count++];
    memset(file, 0, sizeof *file);
    snprintf(file->name, sizeof file->name, "%s", name);
    file->size = size;
    file->covered = calloc(size / 64 + 1, sizeof(uint64_t));
    return file;
}

// One line per file that was opened, then the drive's line. Written beside FILE and renamed over
// it, so that a reader never sees half of it. Called with `lock` held.
static void write_stats(void) {
    if (fs.stats_path == NULL) return;
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.tmp", fs.stats_path);
    FILE* out = fopen(temporary, "w");
    if (out == NULL) return;
    uint64_t reads = 0, seeks = 0, bytes = 0;
    for (int i = 0; i < fs.file_count; ++i) {
        const FileStats* f = &fs.files[i];
        fprintf(out,
                "file=%s size=%" PRIu64 " reads=%" PRIu64 " failed=%" PRIu64 " seeks=%" PRIu64
                " bytes=%" PRIu64 " through=%" PRIu64 " twice=%" PRIu64 " backwards=%" PRIu64 "\n",
                f->name, f->size, f->reads, f->failed, f->seeks, f->bytes, f->through, f->twice,
                f->backwards);
        reads += f->reads;
        seeks += f->seeks;
        bytes += f->bytes;
    }
    fprintf(out, "drive reads=%" PRIu64 " seeks=%" PRIu64 " bytes=%" PRIu64 " busy_s=%.3f\n", reads,
            seeks, bytes, fs.busy_seconds);
    bool written = fclose(out) == 0;
    if (written) rename(temporary, fs.stats_path);
}

// SIGUSR1 is blocked in every thread; this one takes it and writes the statistics.
static void* stats_on_signal(void* unused) {
    (void)unused;
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    for (;;) {
        int signal_number = 0;
        if (sigwait(&usr1, &signal_number) != 0) continue;
        pthread_mutex_lock(&fs.lock);
        write_stats();
        pthread_mutex_unlock(&fs.lock);
    }
    return NULL;
}

// ---- The drive -----------------------------------------------------------------------------

static bool read_fails(const FileStats* file, uint64_t start, uint64_t end) {
    for (int i = 0; i < fs.range_count; ++i) {
        const FailedRange* r = &fs.ranges[i];
        if (start < r->end && r->start < end && strcmp(r->name, file->name) == 0) return true;
    }
    return false;
}

// Counts a read of `length` bytes at `offset` of `file`, moves the head and waits for as long as
// the drive would take. Called with `lock` held.
static void drive_read(FileStats* file, uint64_t offset, uint64_t length) {
    double seconds = 0;
    bool streaming = true;
    if (fs.head_file == file && offset == fs.head) {
        // continues the previous read
    } else if (fs.head_file == file && offset > fs.head && offset - fs.head <= fs.gap) {
        file->through += offset - fs.head;
        if (fs.rate > 0) seconds += (double)(offset - fs.head) / fs.rate;
    } else {
        ++file->seeks;
        seconds += fs.seek_seconds;
        streaming = false;
    }
    if (fs.rate > 0) seconds += (double)length / fs.rate;
    if (file->read_before && offset < file->previous_end) ++file->backwards;
    ++file->reads;
    file->read_before = true;
    file->previous_end = offset + length;
    fs.head_file = file;
    fs.head = offset + length;

    if (seconds <= 0) return;
    fs.busy_seconds += seconds;
    uint64_t now = monotonic_ns();
    uint64_t start = fs.busy_until_ns > now ? fs.busy_until_ns : now;
    if (streaming && start == now) {
        // The drive went on reading into its buffer while it waited for this request.
        uint64_t earliest = now > fs.buffer_ns ? now - fs.buffer_ns : 0;
        start = fs.busy_until_ns > earliest ? fs.busy_until_ns : earliest;
    }
    fs.busy_until_ns = start + (uint64_t)(seconds * 1e9);
    struct timespec until = {(time_t)(fs.busy_until_ns / 1000000000u),
                             (long)(fs.busy_until_ns % 1000000000u)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) == EINTR) {
    }
}

// ---- File system operations ----------------------------------------------------------------

static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* config) {
    (void)conn;
    config->direct_io = 1;
    config->kernel_cache = 0;
    config->use_ino = 1;
    // After the mount and any detaching fork: the thread must live in the process that serves.
    pthread_t thread;
    if (pthread_create(&thread, NULL, stats_on_signal, NULL) == 0) pthread_detach(thread);
    return NULL;
}

static void fs_destroy(void* private_data) {
    (void)private_data;
    pthread_mutex_lock(&fs.lock);
    write_stats();
    pthread_mutex_unlock(&fs.lock);
}

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    if (fi != NULL) return fstat(((Handle*)(uintptr_t)fi->fh)->fd, st) == 0 ? 0 : -errno;
    return fstatat(fs.source, relative(path), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int fs_readlink(const char* path, char* buffer, size_t size) {
    if (size == 0) return -EINVAL;
    ssize_t n = readlinkat(fs.source, relative(path), buffer, size - 1);
    if (n < 0) return -errno;
    buffer[n] = '\0';
    return 0;
}

static int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)offset;
    (void)fi;
    (void)flags;
    int fd = openat(fs.source, relative(path), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    DIR* dir = fdopendir(fd);
    if (dir == NULL) {
        int error = errno;
        close(fd);
        return -error;
    }
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = entry->d_ino;
        st.st_mode = (mode_t)DTTOIF(entry->d_type);
        if (fill(buffer, entry->d_name, &st, 0, 0) != 0) break;
    }
    closedir(dir);
    return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    int fd = openat(fs.source, relative(path), O_RDONLY);
    if (fd < 0) return -errno;
    struct stat st;
    Handle* handle = malloc(sizeof *handle);
    if (fstat(fd, &st) != 0 || handle == NULL) {
        int error = handle == NULL ? ENOMEM : errno;
        free(handle);
        close(fd);
        return -error;
    }
    pthread_mutex_lock(&fs.lock);
    handle->fd = fd;
    handle->stats = file_stats(relative(path), (uint64_t)st.st_size);
    pthread_mutex_unlock(&fs.lock);
    fi->fh = (uint64_t)(uintptr_t)handle;
    fi->direct_io = 1;
    fi->keep_cache = 0;
    return 0;
}

static int fs_read(const char* path, char* buffer, size_t size, off_t offset,
                   struct fuse_file_info* fi) {
    (void)path;
    Handle* handle = (Handle*)(uintptr_t)fi->fh;
    FileStats* file = handle->stats;
    const uint64_t start = (uint64_t)offset;
    if (file != NULL && read_fails(file, start, start + size)) {
        pthread_mutex_lock(&fs.lock);
        drive_read(file, start, size);
        ++file->failed;
        pthread_mutex_unlock(&fs.lock);
        return -fs.fail_errno;
    }

    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(handle->fd, buffer + done, size - done, offset + (off_t)done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0) return -errno;
        if (n <= 0) break;
        done += (size_t)n;
    }
    // By the bytes delivered: a read that the end of the file cut short leaves the head there.
    if (file != NULL) {
        pthread_mutex_lock(&fs.lock);
        drive_read(file, start, done);
        file->bytes += done;
        file->twice += cover(file, start, start + done);
        pthread_mutex_unlock(&fs.lock);
    }
    return (int)done;
}

// On every close() of a file, which waits for this: the statistics are whole once the program
// that read has closed its files, before any unmount.
static int fs_flush(const char* path, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    pthread_mutex_lock(&fs.lock);
    write_stats();
    pthread_mutex_unlock(&fs.lock);
    return 0;
}

static int fs_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    Handle* handle = (Handle*)(uintptr_t)fi->fh;
    close(handle->fd);
    free(handle);
    return 0;
}

static int fs_statfs(const char* path, struct statvfs* st) {
    (void)path;
    return fstatvfs(fs.source, st) == 0 ? 0 : -errno;
}

static const struct fuse_operations operations = {
    .init = fs_init,
    .destroy = fs_destroy,
    .getattr = fs_getattr,
    .readlink = fs_readlink,
    .readdir = fs_readdir,
    .open = fs_open,
    .read = fs_read,
    .flush = fs_flush,
    .release = fs_release,
    .statfs = fs_statfs,
};

// ---- Command line --------------------------------------------------------------------------

static bool parse_u64(const char* text, uint64_t* value) {
    if (text == NULL || *text == '\0' || *text == '-') return false;
    errno = 0;
    char* end = NULL;
    unsigned long long v = strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0') return false;
    *value = v;
    return true;
}

static bool parse_double(const char* text, double* value) {
    if (text == NULL || *text == '\0') return false;
    errno = 0;
    char* end = NULL;
    double v = strtod(text, &end);
    if (errno != 0 || *end != '\0' || !(v >= 0)) return false;
    *value = v;
    return true;
}

static bool add_range(const char* name, size_t name_length, uint64_t start, uint64_t end) {
    while (name_length > 0 && *name == '/') {
        ++name;
        --name_length;
    }
    if (fs.range_count == kMaxRanges || name_length == 0 ||
        name_length >= sizeof fs.ranges[0].name || start >= end)
        return false;
    FailedRange* r = &fs.ranges[fs.range_count++];
    memcpy(r->name, name, name_length);
    r->name[name_length] = '\0';
    r->start = start;
    r->end = end;
    return true;
}

// FILE:START-END; the last colon splits, so that a name may hold one.
static bool parse_fail(const char* text) {
    const char* colon = strrchr(text, ':');
    if (colon == NULL) return false;
    const char* dash = strchr(colon + 1, '-');
    if (dash == NULL) return false;
    char start_text[64], end_text[64];
    size_t start_length = (size_t)(dash - colon - 1);
    if (start_length == 0 || start_length >= sizeof start_text || strlen(dash + 1) >= 64)
        return false;
    memcpy(start_text, colon + 1, start_length);
    start_text[start_length] = '\0';
    snprintf(end_text, sizeof end_text, "%s", dash + 1);
    uint64_t start = 0, end = 0;
    return parse_u64(start_text, &start) && parse_u64(end_text, &end) &&
           add_range(text, (size_t)(colon - text), start, end);
}

static bool parse_errno(const char* text, int* value) {
    static const struct {
        const char* name;
        int value;
    } names[] = {{"EIO", EIO}, {"ENOMEDIUM", ENOMEDIUM}, {"ENXIO", ENXIO}, {"ENODEV", ENODEV}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (strcmp(text, names[i].name) == 0) {
            *value = names[i].value;
            return true;
        }
    uint64_t n = 0;
    if (!parse_u64(text, &n) || n == 0 || n > 4095) return false;
    *value = (int)n;
    return true;
}

// A path that stays right after the process has changed its folder (detaching does).
static char* absolute(const char* path) {
    if (path[0] == '/') return strdup(path);
    char folder[4096];
    if (getcwd(folder, sizeof folder) == NULL) return NULL;
    size_t length = strlen(folder) + strlen(path) + 2;
    char* whole = malloc(length);
    if (whole != NULL) snprintf(whole, length, "%s/%s", folder, path);
    return whole;
}

typedef struct {
    const char* source;
    const char* mountpoint;
    bool foreground;
    bool debug;
} Options;

// The value of option `name` at argv[*i]: after '=' or in the next argument.
static const char* option_value(int argc, char** argv, int* i, const char* name) {
    const char* arg = argv[*i];
    size_t length = strlen(name);
    if (arg[length] == '=') return arg + length + 1;
    if (*i + 1 < argc) return argv[++*i];
    return NULL;
}

static bool is_option(const char* arg, const char* name) {
    size_t length = strlen(name);
    return strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '=');
}

// Returns 0, or the exit status for a bad command line.
static int parse_options(int argc, char** argv, Options* options) {
    uint64_t buffer_kib = 2048;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = NULL;
        bool good = true;
        if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            usage(stdout);
            exit(0);
        } else if (strcmp(arg, "-f") == 0 || strcmp(arg, "--foreground") == 0) {
            options->foreground = true;
        } else if (strcmp(arg, "-d") == 0 || strcmp(arg, "--debug") == 0) {
            options->debug = true;
        } else if (is_option(arg, "--fail")) {
            good = (value = option_value(argc, argv, &i, "--fail")) != NULL && parse_fail(value);
        } else if (is_option(arg, "--fail-all")) {
            value = option_value(argc, argv, &i, "--fail-all");
            good = value != NULL && add_range(value, strlen(value), 0, UINT64_MAX);
        } else if (is_option(arg, "--fail-errno")) {
            value = option_value(argc, argv, &i, "--fail-errno");
            good = value != NULL && parse_errno(value, &fs.fail_errno);
        } else if (is_option(arg, "--rate")) {
            value = option_value(argc, argv, &i, "--rate");
            good = parse_double(value, &fs.rate);
            fs.rate *= 1e6;
        } else if (is_option(arg, "--seek-ms")) {
            value = option_value(argc, argv, &i, "--seek-ms");
            good = parse_double(value, &fs.seek_seconds);
            fs.seek_seconds /= 1000;
        } else if (is_option(arg, "--gap")) {
            uint64_t kib = 0;
            value = option_value(argc, argv, &i, "--gap");
            good = parse_u64(value, &kib) && kib <= UINT64_MAX / 1024;
            fs.gap = kib * 1024;
        } else if (is_option(arg, "--buffer")) {
            value = option_value(argc, argv, &i, "--buffer");
            good = parse_u64(value, &buffer_kib) && buffer_kib <= UINT64_MAX / 1024;
        } else if (is_option(arg, "--stats")) {
            value = option_value(argc, argv, &i, "--stats");
            good = value != NULL && (fs.stats_path = absolute(value)) != NULL;
        } else if (arg[0] == '-') {
            fprintf(stderr, "faultfs: unknown option %s\n", arg);
            return 2;
        } else if (options->source == NULL) {
            options->source = arg;
        } else if (options->mountpoint == NULL) {
            options->mountpoint = arg;
        } else {
            fprintf(stderr, "faultfs: unexpected argument %s\n", arg);
            return 2;
        }
        if (!good) {
            fprintf(stderr, "faultfs: bad value for %s: %s\n", arg, value ? value : "(none)");
            return 2;
        }
    }
    if (fs.rate > 0) fs.buffer_ns = (uint64_t)((double)buffer_kib * 1024 / fs.rate * 1e9);
    if (options->source == NULL || options->mountpoint == NULL) {
        usage(stderr);
        return 2;
    }
    return 0;
}

int main(int argc, char** argv) {
    Options options = {0};
    int status = parse_options(argc, argv, &options);
    if (status != 0) return status;
    fs.source_path = options.source;
    fs.source = open(options.source, O_RDONLY | O_DIRECTORY);
    if (fs.source < 0) {
        fprintf(stderr, "faultfs: cannot open %s: %s\n", options.source, strerror(errno));
        return 1;
    }

    // Taken by the statistics thread alone; every thread started later inherits the mask.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, NULL);

    // One request at a time, read-only; auto_unmount takes the mount away should this process
    // die, so that a crashed test leaves no mount behind.
    char mount_options[4096];
    snprintf(mount_options, sizeof mount_options,
             "ro,default_permissions,auto_unmount,fsname=faultfs,subtype=faultfs");
    char* fuse_argv[8];
    int fuse_argc = 0;
    fuse_argv[fuse_argc++] = argv[0];
    fuse_argv[fuse_argc++] = (char*)options.mountpoint;
    fuse_argv[fuse_argc++] = "-s";
    if (options.foreground) fuse_argv[fuse_argc++] = "-f";
    if (options.debug) fuse_argv[fuse_argc++] = "-d";
    fuse_argv[fuse_argc++] = "-o";
    fuse_argv[fuse_argc++] = mount_options;
    fuse_argv[fuse_argc] = NULL;
    return fuse_main(fuse_argc, fuse_argv, &operations, NULL) == 0 ? 0 : 1;
}
