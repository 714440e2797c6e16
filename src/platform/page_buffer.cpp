/*
 * Pairs each system's page-aligned allocator with its own release call, so a buffer from here goes
 * back only through page_buffer_free.
 */
#include "platform/page_buffer.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace zidura {

std::uint8_t* page_buffer_alloc(std::size_t size, bool zeroed) {
    // aligned_alloc wants a multiple of the alignment.
    std::size_t rounded = (size + kPageSize - 1) / kPageSize * kPageSize;
#if defined(_WIN32)
    void* buffer = _aligned_malloc(rounded, kPageSize);
#else
    void* buffer = std::aligned_alloc(kPageSize, rounded);
#endif
    // Clears the rounded size, padding included: a request for 5000 bytes zeroes 8192.
    if (buffer != nullptr && zeroed) std::memset(buffer, 0, rounded);
    return static_cast<std::uint8_t*>(buffer);
}

void page_buffer_free(std::uint8_t* buffer) {
#if defined(_WIN32)
    // Memory from _aligned_malloc would corrupt the heap if given to plain free().
    _aligned_free(buffer);
#else
    std::free(buffer);
#endif
}

} // namespace zidura
