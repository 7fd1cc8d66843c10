/*
 * Installs Xlib error handlers that end the program through the runtime's exit with status 1 after
 * printing one line to stderr, and reads the X window id of an SDL window. Both public functions
 * ask SDL for the window's system info and act only when SDL reports the X11 subsystem; in builds
 * without SDL's X11 driver, one does nothing and the other returns 0.
 */
#include "x11_exit.h"

#include <halvane/errors.h>

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

#include <cstdio>

namespace shell {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Xlib calls this on a protocol error. The message gives the failed request's major and minor
// codes and the resource id before exiting.
int on_x_error(Display* display, XErrorEvent* error) {
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text));
    std::fprintf(stderr, "X error: %s (request %u.%u on resource 0x%lX): the window is gone\n", text,
                 static_cast<unsigned>(error->request_code), static_cast<unsigned>(error->minor_code),
                 static_cast<unsigned long>(error->resourceid));
    Halvane::exit_with_status(__FILE__, __LINE__, "on_x_error", 1);
    return 0;
}

int on_x_io_error(Display*) {
    std::fprintf(stderr, "The connection to the X display is lost\n");
    Halvane::exit_with_status(__FILE__, __LINE__, "on_x_io_error", 1);
    return 0;
}

} // namespace
#endif

void end_program_on_x_errors(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // SDL_GetWindowWMInfo needs info.version filled in first. A null window, a failed query or
    // another windowing subsystem leaves Xlib's handlers as they were.
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    XSetErrorHandler(&on_x_error);
    XSetIOErrorHandler(&on_x_io_error);
#else
    (void)window;
#endif
}

unsigned long x11_window_id(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        return static_cast<unsigned long>(info.info.x11.window);
    }
#else
    (void)window;
#endif
    return 0;
}

} // namespace shell
