// VCDIFF, as RFC 3284 ("The VCDIFF Generic Differencing and Compression Data Format") lays it
// out: the file header without secondary compression or a code table of its own, then windows
// whose instructions come from the RFC's default code table. Each window also carries the
// Adler-32 of its target bytes, xdelta3's extension of the window indicator (VCD_ADLER32,
// 0x04), which xdelta3 checks when it applies a patch and other patchers read past.
//
// Only two instructions are used: ADD (literal bytes from the data section) and COPY in mode 0
// (VCD_SELF: the address as it is), always from the window's source segment. The target is
// never copied from itself, so a window can be applied with nothing but its source segment.
#include <cstring>

#include <libdeflate.h>

#include "patch/patch.h"

namespace zidura {
namespace {

constexpr std::uint8_t kVcdSource = 0x01;  // Win_Indicator: the window copies from the source
constexpr std::uint8_t kVcdAdler32 = 0x04; // Win_Indicator: xdelta3's target checksum follows
constexpr std::uint8_t kAddSized = 1;      // default code table: ADD, its size follows
constexpr std::uint8_t kCopySized = 19;    // COPY mode 0, its size follows; 20..34: sizes 4..18
constexpr std::size_t kLongestInstruction = 1 + 10; // a code and the widest size

std::size_t varint_size(std::uint64_t value) {
    std::size_t n = 1;
    while (value >>= 7)
        ++n;
    return n;
}

// RFC 3284 section 2: base 128, the most significant digit first, every digit but the last
// with its top bit set.
std::size_t put_varint(std::uint8_t* at, std::uint64_t value) {
    const std::size_t n = varint_size(value);
    for (std::size_t i = n; i-- > 0;) {
        at[i] = static_cast<std::uint8_t>((value & 0x7F) | (i + 1 < n ? 0x80 : 0));
        value >>= 7;
    }
    return n;
}

void write_varint(PatchWriter& writer, std::uint64_t value) {
    std::uint8_t bytes[10];
    output_write(writer.out, bytes, put_varint(bytes, value));
}

void emit_add(PatchWriter& writer) {
    const std::size_t size = writer.literal_length;
    if (size == 0) return;
    std::uint8_t* inst = writer.inst + writer.inst_used;
    if (size <= 17) {
        inst[0] = static_cast<std::uint8_t>(kAddSized + size);
        writer.inst_used += 1;
    } else {
        inst[0] = kAddSized;
        writer.inst_used += 1 + put_varint(inst + 1, size);
    }
    // The bytes themselves are already in the data section (`literal`).
    writer.data_used += size;
    writer.literal_length = 0;
}

void emit_copy(PatchWriter& writer) {
    const std::uint64_t size = writer.copy_length;
    if (size == 0) return;
    std::uint8_t* inst = writer.inst + writer.inst_used;
    if (size >= 4 && size <= 18) {
        inst[0] = static_cast<std::uint8_t>(kCopySized + size - 3);
        writer.inst_used += 1;
    } else {
        inst[0] = kCopySized;
        writer.inst_used += 1 + put_varint(inst + 1, size);
    }
    writer.addr_used +=
        put_varint(writer.addr + writer.addr_used, writer.copy_source - writer.segment_first);
    writer.copy_length = 0;
}

// Writes the window gathered and starts the next one at the target's current offset.
void end_window(PatchWriter& writer) {
    emit_add(writer);
    emit_copy(writer);
    if (writer.window_length == 0) return;
    const std::size_t data_used = writer.data_used;
    // The delta encoding runs from the target window's size to the end of the addresses,
    // the checksum included.
    const std::uint64_t delta_length = varint_size(writer.window_length) + 1 +
                                       varint_size(data_used) + varint_size(writer.inst_used) +
                                       varint_size(writer.addr_used) + 4 + data_used +
                                       writer.inst_used + writer.addr_used;
    std::uint8_t indicator = kVcdAdler32;
    if (writer.window_source) indicator |= kVcdSource;
    output_write(writer.out, &indicator, 1); // Win_Indicator
    if (writer.window_source) {
        write_varint(writer, writer.segment_end - writer.segment_first); // source segment size
        write_varint(writer, writer.segment_first);                      // source segment position
    }
    write_varint(writer, delta_length);            // length of the delta encoding
    write_varint(writer, writer.window_length);    // size of the target window
    const std::uint8_t delta_indicator = 0;        // no section compressed
    output_write(writer.out, &delta_indicator, 1); // Delta_Indicator
    write_varint(writer, data_used);               // length of data for ADDs and RUNs
    write_varint(writer, writer.inst_used);        // length of instructions section
    write_varint(writer, writer.addr_used);        // length of addresses for COPYs
    const std::uint8_t adler[4] = {static_cast<std::uint8_t>(writer.window_adler >> 24),
                                   static_cast<std::uint8_t>(writer.window_adler >> 16),
                                   static_cast<std::uint8_t>(writer.window_adler >> 8),
                                   static_cast<std::uint8_t>(writer.window_adler)};
    output_write(writer.out, adler, 4);                      // Adler-32 of the target window
    output_write(writer.out, writer.literal, data_used);     // data section
    output_write(writer.out, writer.inst, writer.inst_used); // instructions section
    output_write(writer.out, writer.addr, writer.addr_used); // addresses section

    writer.window_length = 0;
    writer.window_source = false;
    writer.window_adler = 1;
    writer.inst_used = 0;
    writer.addr_used = 0;
    writer.data_used = 0;
}

// Room in the window for `length` more target bytes, at most: the window closes first when it
// is full, or when its sections could not take another instruction.
std::size_t window_room(PatchWriter& writer, std::size_t length) {
    if (writer.window_length == kVcdiffWindowSize ||
        writer.inst_used + 2 * kLongestInstruction > kVcdiffSectionSize ||
        writer.addr_used + 2 * kLongestInstruction > kVcdiffSectionSize)
        end_window(writer);
    const std::uint64_t room = kVcdiffWindowSize - writer.window_length;
    return room < length ? static_cast<std::size_t>(room) : length;
}

} // namespace

void vcdiff_begin(PatchWriter& writer) {
    const std::uint8_t header[5] = {
        0xD6, 0xC3, 0xC4, // "VCD" with each top bit set
        0x00,             // version
        0x00,             // Hdr_Indicator: no secondary compressor, no code table
    };
    output_write(writer.out, header, sizeof header);
    writer.window_adler = 1;
    writer.data_used = 0;
}

void vcdiff_copy(PatchWriter& writer, std::uint64_t source, const std::uint8_t* bytes,
                 std::size_t length) {
    while (length > 0) {
        const std::size_t n = window_room(writer, length);
        emit_add(writer);
        if (writer.copy_length > 0 && writer.copy_source + writer.copy_length != source)
            emit_copy(writer);
        if (!writer.window_source) {
            writer.window_source = true;
            writer.segment_first = source;
            writer.segment_end = source;
        }
        if (writer.copy_length == 0) writer.copy_source = source;
        writer.copy_length += n;
        if (source + n > writer.segment_end) writer.segment_end = source + n;
        writer.window_adler = libdeflate_adler32(writer.window_adler, bytes, n);
        writer.window_length += n;
        source += n;
        bytes += n;
        length -= n;
    }
}

void vcdiff_literal(PatchWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const std::size_t n = window_room(writer, length);
        emit_copy(writer);
        // The pending bytes follow those already behind an ADD in the data section.
        std::memcpy(writer.literal + writer.data_used + writer.literal_length, bytes, n);
        writer.literal_length += n;
        writer.window_adler = libdeflate_adler32(writer.window_adler, bytes, n);
        writer.window_length += n;
        bytes += n;
        length -= n;
    }
}

void vcdiff_end(PatchWriter& writer) {
    end_window(writer);
}

} // namespace zidura
