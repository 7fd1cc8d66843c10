// How top-level windows lie on the X display a test runs under: their stacking among the root
// window's children and the window each names in WM_TRANSIENT_FOR.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace test_support {

// Whether `upper` lies above `lower` among the root window's children (XQueryTree lists them
// from the bottom up); false when either is not one of them.
inline bool stacked_above(Display* display, Window upper, Window lower) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
        return false;
    }
    int upper_at = -1;
    int lower_at = -1;
    for (unsigned i = 0; i < count; i++) {
        upper_at = children[i] == upper ? int(i) : upper_at;
        lower_at = children[i] == lower ? int(i) : lower_at;
    }
    if (children != nullptr) {
        XFree(children);
    }
    return lower_at >= 0 && upper_at > lower_at;
}

// The window that `window` names in WM_TRANSIENT_FOR; 0 when none.
inline Window transient_for(Display* display, Window window) {
    Window owner = 0;
    return XGetTransientForHint(display, window, &owner) != 0 ? owner : 0;
}

} // namespace test_support
