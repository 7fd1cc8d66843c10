#pragma once
// The end of the program when its X display fails under it, and the X window of the
// program's window.

struct SDL_Window;

namespace shell {

// On SDL's X11 video driver: an X error (a request on a window destroyed by another client,
// as when the display or the session goes away) or a lost connection to the X server ends the
// program through the runtime's exit with status 1, after one line naming the error. Xlib's
// own handlers call exit(), whose static destructors would tear down state that the other
// threads (renderer, UI, input, game) still use. Elsewhere it does nothing.
void end_program_on_x_errors(SDL_Window* window);
// The X window of an SDL window on SDL's X11 video driver; 0 elsewhere.
unsigned long x11_window_id(SDL_Window* window);

} // namespace shell
