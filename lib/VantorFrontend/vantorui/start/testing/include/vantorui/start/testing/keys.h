// Keys for tests that drive the UI with the keyboard, queued as the window's event pump
// queues them.
#pragma once

#include <SDL2/SDL.h>

#include "vantorui/ui_start.h"

namespace vantorui::start_testing {

inline void queue_key(SDL_Scancode scancode, SDL_Keycode keycode, Uint32 type = SDL_KEYDOWN) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = keycode;
    queue_event(event);
}

} // namespace vantorui::start_testing
