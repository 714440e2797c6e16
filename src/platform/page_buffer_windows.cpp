#include <cstring>
#include <malloc.h>

#include "platform/page_buffer.h"

namespace zidura {

// The C runtime has no aligned_alloc: its aligned blocks have a free of their own.
std::uint8_t* page_buffer_alloc(std::size_t size, bool zeroed) {
    std::size_t rounded = (size + kPageSize - 1) / kPageSize * kPageSize;
    void* buffer = _aligned_malloc(rounded, kPageSize);
    if (buffer != nullptr && zeroed) std::memset(buffer, 0, rounded);
    return static_cast<std::uint8_t*>(buffer);
}

void page_buffer_free(std::uint8_t* buffer) {
    _aligned_free(buffer);
}

} // namespace zidura
