// Working buffers that start on a page boundary.
//
// The kernel copies between the page cache and a process's buffer much more slowly on some
// machines when the buffer's offset within its page is just above the file offset's (the
// processor then takes each load for one that depends on the store just before it). malloc
// puts large blocks 16 bytes past a page boundary, which gives exactly that offset for every
// read at an even sector. A buffer that starts on a page boundary has the same offset as any
// page-aligned file position, and the copy runs at full speed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zidura {

inline constexpr std::size_t kPageSize = 4096; // bytes

// `size` bytes on a page boundary, or null when there is not enough memory. Zeroed unless
// `zeroed` is false: a buffer always written before it is read is then left untouched, and
// takes memory only as far as it is used.
std::uint8_t* page_buffer_alloc(std::size_t size, bool zeroed = true);
// Frees a buffer from page_buffer_alloc; null is allowed.
void page_buffer_free(std::uint8_t* buffer);

} // namespace zidura
