#include "platform/memory.hpp"

#include <malloc.h>

namespace ardenfell::platform {

void give_back_large_blocks() {
    // The C library's own starting value, fixed: setting it turns its raising off.
    constexpr int kLargeBlockBytes = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);  // NOLINT(concurrency-mt-unsafe): before any thread exists
}

}  // namespace ardenfell::platform
