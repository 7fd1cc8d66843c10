// Finding a program's top-level window on the X display a test runs under.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <thread>

namespace shell_test {

// The first window below `parent` (searched depth first) whose name is `title`; 0 when none.
inline Window find_window(Display* display, Window parent, const std::string& title) {
    Window root_return = 0;
    Window parent_return = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root_return, &parent_return, &children, &count) == 0) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; i++) {
        // The name's bytes whatever their encoding: SDL's message box names itself in UTF-8,
        // which XFetchName does not return.
        XTextProperty name{};
        if (XGetWMName(display, children[i], &name) != 0 && name.value != nullptr) {
            if (std::string(reinterpret_cast<const char*>(name.value), name.nitems) == title) {
                found = children[i];
            }
            XFree(name.value);
        }
        if (found == 0) {
            found = find_window(display, children[i], title);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// Sends one key event (KeyPress or KeyRelease) to the window.
inline void send_key_event(Display* display, Window window, KeySym key, int type) {
    XEvent event{};
    event.xkey.type = type;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, key);
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    XFlush(display);
}

// Presses and releases each key in turn on the window, each given `pause` to reach the
// program's next frames.
inline void send_keys(Display* display, Window window, std::initializer_list<KeySym> keys,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(600)) {
    for (KeySym key : keys) {
        send_key_event(display, window, key, KeyPress);
        send_key_event(display, window, key, KeyRelease);
        std::this_thread::sleep_for(pause);
    }
}

// Holds a key down on the window for `time`: long enough for a game that reads its
// controllers once a frame.
inline void hold_key(Display* display, Window window, KeySym key, std::chrono::milliseconds time) {
    send_key_event(display, window, key, KeyPress);
    std::this_thread::sleep_for(time);
    send_key_event(display, window, key, KeyRelease);
}

} // namespace shell_test
