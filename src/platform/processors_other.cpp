#include "platform/processors.h"

#include <thread>

namespace zidura {

// Windows and other systems: the processors the machine reports.
unsigned usable_processors() {
    return std::thread::hardware_concurrency();
}

} // namespace zidura
