#pragma once
// The one path through which the runtime tells the player about a failure.

namespace Halvane {

struct ErrorCallbacks {
    void (*message_box)(const char* text) = nullptr;
};

void set_error_callback(const ErrorCallbacks& callbacks);
// Prints the text and a newline to standard error, then shows it in the message box
// once one is installed. Returns normally.
void report_error(const char* text);
// Prints where the process ends and ends it at once with `status`.
[[noreturn]] void exit_with_status(const char* file, int line, const char* function, int status);

} // namespace Halvane
