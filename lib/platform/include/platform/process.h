#pragma once

namespace platform {

// Ends the process at once with `status`: standard output and standard error are
// flushed so that a last message reaches the log, then no static destructors run
// and no thread is joined.
[[noreturn]] void quick_exit(int status);

} // namespace platform
