/*
 * Page-aligned blocks come from the C library's aligned_alloc, so plain free releases them.
 */
#include <cstdlib>
#include <cstring>

#include "platform/page_buffer.h"

namespace zidura {

std::uint8_t* page_buffer_alloc(std::size_t size, bool zeroed) {
    // aligned_alloc wants a multiple of the alignment.
    std::size_t rounded = (size + kPageSize - 1) / kPageSize * kPageSize;
    void* buffer = std::aligned_alloc(kPageSize, rounded);
    // The rounded tail is cleared too: 5000 bytes asked for means 8192 zeroed.
    if (buffer != nullptr && zeroed) std::memset(buffer, 0, rounded);
    return static_cast<std::uint8_t*>(buffer);
}

void page_buffer_free(std::uint8_t* buffer) {
    std::free(buffer);
}

} // namespace zidura
