/*
 * Wraps an SDL window for the application: it creates or adopts the window, reports its refresh
 * rate and movement, and exposes its native X11 handles for rendering. A full-screen switch asked
 * for on any thread is queued as a registered SDL user event and applied when the main thread
 * passes that event to handleMainThreadEvent. An optional SDL event filter forwards events to the
 * listener and chains to whatever filter was set before it. filterMutex and filterInstalled let
 * removal and the destructor run alongside the filter callback.
 */
#include <kova/application.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <mutex>

namespace Kova {

// Removes the filter first so SDL stops calling filterEvent with this object, and destroys the
// window only when createOwnWindow made it; an adopted window is left to its owner.
ApplicationWindow::~ApplicationWindow() {
    removeSdlEventFilter();
    if (ownWindow && sdlWindow != nullptr) {
        SDL_DestroyWindow(sdlWindow);
    }
}

// Adopts a window and listener. The developer-mode message prints only when the listener uses the
// filter and no window was set before; createOwnWindow assigns sdlWindow before calling here, so
// it never prints for an owned window.
void ApplicationWindow::setup(SDL_Window* window, Listener* listener, uint32_t) {
    this->listener = listener;
    const bool known = sdlWindow != nullptr;
    sdlWindow = window;
    if (!listener->usesSdlEventFilter() || known) {
        return;
    }
    std::printf("[kova] developer mode: SDL window %s\n", sdlWindow != nullptr ? "found" : "not found");
}

// Fails without touching any state when SDL cannot create the 1280x720 resizable window.
bool ApplicationWindow::createOwnWindow(const char* title, Listener* listener) {
    SDL_Window* window =
        SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720, SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        return false;
    }
    sdlWindow = window;
    ownWindow = true;
    setup(window, listener, 0);
    return true;
}

// SDL_RegisterEvents runs once per process; if it fails it yields uint32_t(-1), and every later
// call returns that value too.
uint32_t ApplicationWindow::fullScreenEventType() {
    static std::once_flag once;
    static uint32_t type = 0;
    std::call_once(once, [] { type = SDL_RegisterEvents(1); });
    return type;
}

// Only records the wish and posts an event carrying the window pointer and 1 or 0; the window
// itself changes when the main thread handles the event. A call with the current state posts
// nothing.
void ApplicationWindow::setFullScreen(bool enable) {
    if (enable == fullScreen) {
        return;
    }
    SDL_Event event{};
    event.type = fullScreenEventType();
    event.user.code = enable ? 1 : 0;
    event.user.data1 = sdlWindow;
    if (event.type != uint32_t(-1) && SDL_PushEvent(&event) < 0) {
        std::fprintf(stderr, "Unable to switch full screen: %s\n", SDL_GetError());
        return;
    }
    fullScreen = enable;
}

// Returns true for every full-screen event, even when the switch failed, so the caller treats the
// event as consumed; code 1 selects desktop full screen and 0 windowed.
bool ApplicationWindow::handleMainThreadEvent(const SDL_Event& event) {
    if (event.type != fullScreenEventType()) {
        return false;
    }
    SDL_Window* window = static_cast<SDL_Window*>(event.user.data1);
    if (window != nullptr &&
        SDL_SetWindowFullscreen(window, event.user.code != 0 ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) < 0) {
        std::fprintf(stderr, "Unable to switch full screen: %s\n", SDL_GetError());
    }
    return true;
}

// Doubles interlaced rates, then rounds rates ending in 9 up: 59 becomes 60, 119 becomes 120, an
// interlaced 30 becomes 60, and an interlaced 29 gives 58, which is kept.
uint32_t ApplicationWindow::roundRefreshRate(uint32_t rate, bool interlaced) {
    if (interlaced) {
        rate *= 2;
    }
    if (rate % 10 == 9) {
        rate++;
    }
    return rate;
}

// Uses display 0 when there is no window. On failure, or when SDL reports a rate of 0, refreshRate
// keeps its previous value.
void ApplicationWindow::detectRefreshRate() {
    const int display = sdlWindow != nullptr ? SDL_GetWindowDisplayIndex(sdlWindow) : 0;
    SDL_DisplayMode mode{};
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        std::fprintf(stderr, "SDL_GetCurrentDisplayMode failed: %s\n", SDL_GetError());
        return;
    }
    if (mode.refresh_rate > 0) {
        refreshRate = roundRefreshRate(uint32_t(mode.refresh_rate), false);
    }
}

// Without a window the position counts as 0,0. Returns true once per change and stores the new
// position for the next call.
bool ApplicationWindow::detectWindowMoved() {
    int x = 0;
    int y = 0;
    if (sdlWindow != nullptr) {
        SDL_GetWindowPosition(sdlWindow, &x, &y);
    }
    if (x != lastX || y != lastY) {
        lastX = x;
        lastY = y;
        return true;
    }
    return false;
}

// The filterInstalled check stops a second install, which would store filterEvent as its own
// previous filter and make it call itself.
void ApplicationWindow::installSdlEventFilter() {
    if (sdlWindow == nullptr || listener == nullptr || !listener->usesSdlEventFilter()) {
        return;
    }
    // SDL calls the filter under a lock of its own: SDL is never called under filterMutex.
    SDL_EventFilter previous = nullptr;
    void* previousData = nullptr;
    if (SDL_GetEventFilter(&previous, &previousData) != SDL_TRUE) {
        previous = nullptr;
        previousData = nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(filterMutex);
        if (filterInstalled) {
            return;
        }
        previousFilter = previous;
        previousFilterData = previousData;
        filterInstalled = true;
    }
    SDL_SetEventFilter(&filterEvent, this);
}

void ApplicationWindow::removeSdlEventFilter() {
    {
        // Waits for a call of the filter that is inside the listener; later calls pass the
        // events on without it.
        std::lock_guard<std::mutex> lock(filterMutex);
        if (!filterInstalled) {
            return;
        }
        filterInstalled = false;
    }
    SDL_EventFilter current = nullptr;
    void* currentData = nullptr;
    // The previous filter is restored only while ours is still the active one; a filter set after
    // ours stays in place.
    if (SDL_GetEventFilter(&current, &currentData) == SDL_TRUE && current == &filterEvent && currentData == this) {
        SDL_SetEventFilter(previousFilter, previousFilterData);
    }
}

bool ApplicationWindow::sdlEventFilterInstalled() {
    std::lock_guard<std::mutex> lock(filterMutex);
    return filterInstalled;
}

// Returning 0 drops the event, which happens only while installed and when the listener claims it.
// Otherwise the event goes to the previous filter, or is kept by returning 1.
int ApplicationWindow::filterEvent(void* userdata, SDL_Event* event) {
    ApplicationWindow* window = static_cast<ApplicationWindow*>(userdata);
    {
        std::lock_guard<std::mutex> lock(window->filterMutex);
        if (window->filterInstalled && window->listener->sdlEventFilter(event)) {
            return 0;
        }
    }
    if (window->previousFilter != nullptr) {
        return window->previousFilter(window->previousFilterData, event);
    }
    return 1;
}

nerith::RenderWindow ApplicationWindow::renderWindow() const {
    nerith::RenderWindow window;
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs the compiled SDL version written into info first.
    SDL_VERSION(&info.version);
    if (sdlWindow != nullptr && SDL_GetWindowWMInfo(sdlWindow, &info) == SDL_TRUE) {
#if defined(SDL_VIDEO_DRIVER_X11)
        if (info.subsystem == SDL_SYSWM_X11) {
            window.display = info.info.x11.display;
            window.window = uint64_t(info.info.x11.window);
        }
#endif
    }
    // Outside X11, or when the query fails, the window comes back default-constructed.
    return window;
}

} // namespace Kova
