/*
 * Runs a whole scan inside the test process and gathers what it printed and wrote. Both walks go
 * through the same stages: set up a converter state, start the outputs, open the archive from
 * memory, arm the faults, capture stdout around scan_archive, then close the archive, stop the
 * outputs and free the buffers. walk_memory starts no workers and takes the output through a
 * callback, while walk_into_folder lets real files be written and reads them back afterwards. The
 * BMP builder stands apart and gives tests the bytes to compare such output with.
 */
#include "support/memory_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/messages.h"
#include "platform/page_buffer.h"
#include "run/listing.h"
#include "run/listing_json.h"
#include "run/picture_output.h"
#include "run/walk.h"
#include "support/run_program.h"

namespace testing_support {
namespace {

// Called with a piece of output at a time. The piece belongs to whichever path the job's output
// holds at that moment, so pieces that come under one name are joined in a single entry.
void capture(void* context, const std::uint8_t* bytes, std::size_t length) {
    auto* walk = static_cast<MemoryWalk*>(context);
    std::string name = walk->state.job.out.path;
    auto [it, added] = walk->files.try_emplace(name);
    // A name enters the order at its first piece only; a second file under the same name would
    // extend the first entry.
    if (added) walk->order.push_back(name);
    it->second.insert(it->second.end(), bytes, bytes + length);
}

} // namespace

std::unique_ptr<MemoryWalk> walk_memory(const std::vector<std::uint8_t>& archive,
                                        const WalkOptions& options) {
    auto walk = std::make_unique<MemoryWalk>();
    zidura::ConverterState& s = walk->state;
    s.disc_number = options.disc;
    s.format = options.format;
    std::snprintf(s.archive_path, sizeof s.archive_path, "memory/ROZURE.DEZ");
    // Quiet as the program makes a listing: a document has no room for progress lines.
    zidura::console_init(s.console, options.json);
    zidura::messages_attach(s);
    s.record = static_cast<std::uint8_t*>(std::calloc(zidura::kRecordBufferSize, 1));
    s.image = static_cast<std::uint8_t*>(std::malloc(zidura::kImageBufferSize));
    // The fill shows up wherever the scan uses image bytes it has not written itself.
    std::memset(s.image, options.image_fill, zidura::kImageBufferSize);
    zidura::outputs_start(s, 0, capture, walk.get());
    zidura::archive_open_memory(s.archive, archive.data(), archive.size(), options.fail_at);
    // The call below gets a pointer into this copy, which lives until the function returns and so
    // outlasts the scan and archive_close.
    std::vector<zidura::MemoryFault> faults = options.faults;
    zidura::archive_memory_faults(s.archive, faults.data(), faults.size());
    if (options.read_ahead) {
        EXPECT_TRUE(zidura::archive_read_ahead(s.archive));
    }
    if (options.read_log != nullptr)
        zidura::archive_memory_log(s.archive, options.read_log->data(), options.read_log->size());
    if (options.clock_ms != nullptr) {
        s.archive.clock_ms = options.clock_ms;
        // The last success is stamped from the same clock, so that a time measured from it does
        // not mix two clocks.
        s.archive.last_success_ms = options.clock_ms();
    }

    ::testing::internal::CaptureStdout();
    zidura::ListTotals totals;
    zidura::JsonListing json;
    // The JSON choice comes first: with json and list_only both set, the consumer is the JSON one.
    const zidura::WalkConsumer consumer = options.json        ? zidura::listing_json_consumer(json)
                                          : options.list_only ? zidura::listing_consumer(totals)
                                                              : zidura::extraction_consumer();
    walk->ok = zidura::scan_archive(s, consumer);
    // Flushed before the capture ends, so that text still held by the console reaches the captured
    // string.
    zidura::console_flush(s.console);
    walk->console = ::testing::internal::GetCapturedStdout();

    walk->reads = s.archive.read_log_count;
    zidura::archive_close(s.archive);
    zidura::outputs_stop(s);
    std::free(s.image);
    std::free(s.record);
    // The state goes back to the caller inside the walk, so it must not carry pointers to freed
    // buffers.
    s.image = s.record = nullptr;
    return walk;
}

FolderWalk walk_into_folder(const std::vector<std::uint8_t>& archive, const std::string& dir,
                            unsigned workers, const WalkOptions& options) {
    static zidura::ConverterState state; // large: keep it off the stack
    // The static state outlives each call, so it is reset here to keep one walk's fields out of
    // the next. Two walks must not run at once.
    state = zidura::ConverterState{};
    state.disc_number = options.disc;
    state.format = options.format;
    std::snprintf(state.archive_path, sizeof state.archive_path, "memory/ROZURE.DEZ");
    zidura::console_init(state.console, false);
    zidura::messages_attach(state);
    state.record = zidura::page_buffer_alloc(zidura::kRecordBufferSize);
    state.image = zidura::page_buffer_alloc(zidura::kImageBufferSize);
    state.output_dir = dir.c_str();
    FolderWalk walk;
    EXPECT_TRUE(zidura::outputs_start(state, workers));
    // True only if there is a worker block and its pool has exactly the number asked for; a
    // smaller pool gives false.
    walk.had_workers = state.workers != nullptr && state.workers->pool.count == workers;
    zidura::archive_open_memory(state.archive, archive.data(), archive.size(), options.fail_at);
    std::vector<zidura::MemoryFault> faults = options.faults;
    zidura::archive_memory_faults(state.archive, faults.data(), faults.size());
    if (options.read_ahead) {
        EXPECT_TRUE(zidura::archive_read_ahead(state.archive));
    }

    ::testing::internal::CaptureStdout();
    walk.ok = zidura::scan_archive(state, zidura::extraction_consumer());
    zidura::console_flush(state.console);
    walk.console = ::testing::internal::GetCapturedStdout();

    zidura::archive_close(state.archive);
    zidura::outputs_stop(state);
    zidura::page_buffer_free(state.image);
    zidura::page_buffer_free(state.record);
    // Listed after outputs_stop, so that the names and bytes are those the finished run leaves
    // behind.
    walk.names = list_files(dir);
    for (const std::string& name : walk.names)
        walk.files[name] = read_file(dir + "/" + name);
    return walk;
}

// Needs width * height pixels, top row first. A 5x2 picture takes (15 + 1) * 2 = 32 bytes of rows
// after 54 bytes of headers, so its size field says 86.
std::vector<std::uint8_t> expected_bmp(int width, int height,
                                       const std::vector<std::uint16_t>& pixels) {
    // Rows are padded to a multiple of four bytes. Width 5 gives 15 bytes and a pad of 1; width 4
    // gives 12, where the outer % 4 turns a pad of 4 into 0.
    int pad = (4 - (3 * width) % 4) % 4;
    std::uint32_t file_size = 54u + static_cast<std::uint32_t>((3 * width + pad) * height);
    std::vector<std::uint8_t> out;
    auto le = [&out](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    out.push_back('B');
    out.push_back('M');
    le(file_size, 4);
    le(0, 4);
    le(54, 4);
    le(40, 4);
    le(static_cast<std::uint32_t>(width), 4);
    le(static_cast<std::uint32_t>(height), 4);
    le(1, 2);
    le(24, 2);
    for (int i = 0; i < 6; ++i)
        le(0, 4);
    // A positive height in the header means the bottom row is stored first.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            std::uint16_t p = pixels[static_cast<std::size_t>(y * width + x)];
            // BMP wants blue, green, red, and blue sits in the top five bits. Shifting by 3 leaves
            // the low bits zero, so 31 becomes 248, not 255: 0x7C00 gives F8 00 00.
            out.push_back(static_cast<std::uint8_t>(((p >> 10) & 31) << 3));
            out.push_back(static_cast<std::uint8_t>(((p >> 5) & 31) << 3));
            out.push_back(static_cast<std::uint8_t>((p & 31) << 3));
        }
        for (int i = 0; i < pad; ++i)
            out.push_back(0);
    }
    return out;
}

} // namespace testing_support
