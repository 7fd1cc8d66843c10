/*
 * Flushes the C output streams, then leaves through std::quick_exit.
 */
#include <platform/process.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

void quick_exit(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(status);
}

} // namespace platform
