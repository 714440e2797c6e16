#include "platform/output_file_os.h"

namespace zidura::output_os {

// Here every output file is made under a temporary name.
bool create_unnamed(const char*, int& fd) {
    fd = -1;
    return false;
}

Created link_unnamed(int, const char*, std::atomic<int>*) {
    return Created::Failed;
}

} // namespace zidura::output_os
