#include "dialog_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace vantorui {
namespace {

// The connections of the ties alive now (at most one per dialog waited for).
constexpr int kConnections = 16;
std::atomic<Display*> g_connections[kConnections] = {};
std::atomic<XErrorHandler> g_previous_handler{nullptr};
std::mutex g_handler_mutex;

// A window of another client can go away between the event that named it and the request that
// reads it: on a tie's connection such an error only means there is nothing left to do there.
// Errors on every other connection go to the handler that was there before.
int on_x_error(Display* display, XErrorEvent* error) {
    for (const std::atomic<Display*>& connection : g_connections) {
        if (connection.load() == display) {
            return 0;
        }
    }
    const XErrorHandler previous = g_previous_handler.load();
    return previous != nullptr ? previous(display, error) : 0;
}

bool register_connection(Display* display) {
    for (std::atomic<Display*>& connection : g_connections) {
        Display* expected = nullptr;
        if (connection.compare_exchange_strong(expected, display)) {
            // Set again with every tie: a handler installed since (the program's, which ends it
            // on an error of its window) comes after this one instead of replacing it.
            std::lock_guard lock(g_handler_mutex);
            const XErrorHandler previous = XSetErrorHandler(&on_x_error);
            if (previous != &on_x_error) {
                g_previous_handler.store(previous);
            }
            return true;
        }
    }
    return false;
}

void unregister_connection(Display* display) {
    for (std::atomic<Display*>& connection : g_connections) {
        Display* expected = display;
        if (connection.compare_exchange_strong(expected, nullptr)) {
            return;
        }
    }
}

// How often the hint is set again when something takes it away: more means a fight with
// another client, which the dialog's window would only flicker through.
constexpr int kHintResets = 8;

} // namespace

struct DialogWindowTie::State {
    Display* display = nullptr;
    Window root = 0;
    Window parent = 0;
    pid_t pid = 0;
    Window dialog = 0;
    int resets_left = kHintResets;
    bool gave_up = false;
    Atom net_wm_pid = 0;
    Atom transient_for = 0;

    // The process id that the window names, or 0.
    pid_t pid_of(Window window) const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        pid_t result = 0;
        if (XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            type == XA_CARDINAL && format == 32 && count == 1) {
            // Format 32 comes as longs, whatever their size.
            result = static_cast<pid_t>(*reinterpret_cast<const long*>(data));
        }
        if (data != nullptr) {
            XFree(data);
        }
        return result;
    }

    // A new top-level window: the dialog's process's windows are followed until one is mapped.
    void created(Window window, bool override_redirect) {
        if (override_redirect) {
            return; // menus and tooltips: never the dialog itself
        }
        // Selected before the check, so that no later change is missed.
        XSelectInput(display, window, StructureNotifyMask | PropertyChangeMask);
        consider(window);
    }

    // Ties the window when it is the dialog's and mapped.
    void consider(Window window) {
        if (dialog != 0 || pid == 0 || window == parent || pid_of(window) != pid) {
            return;
        }
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.override_redirect ||
            attributes.map_state == IsUnmapped) {
            return;
        }
        dialog = window;
        // Nothing else of the process's is looked at from now on.
        XSelectInput(display, root, NoEventMask);
        XSetTransientForHint(display, dialog, parent);
        XRaiseWindow(display, dialog);
    }

    void hint_changed() {
        Window now = 0;
        if (XGetTransientForHint(display, dialog, &now) != 0 && now == parent) {
            return;
        }
        if (resets_left > 0) {
            resets_left--;
            XSetTransientForHint(display, dialog, parent);
        } else if (!gave_up) {
            gave_up = true;
            std::fprintf(stderr, "The dialog's window is not kept over the program's window: its WM_TRANSIENT_FOR "
                                 "keeps being taken away\n");
        }
    }

    void handle(const XEvent& event) {
        switch (event.type) {
        case CreateNotify:
            if (dialog == 0 && event.xcreatewindow.parent == root) {
                created(event.xcreatewindow.window, event.xcreatewindow.override_redirect != 0);
            }
            break;
        case MapNotify:
            // From the root (a window mapped there) or from a followed window (mapped into a
            // window manager's frame).
            consider(event.xmap.window);
            break;
        case PropertyNotify:
            if (event.xproperty.window == dialog && dialog != 0) {
                if (event.xproperty.atom == transient_for) {
                    hint_changed();
                }
            } else if (event.xproperty.atom == net_wm_pid && event.xproperty.state == PropertyNewValue) {
                consider(event.xproperty.window);
            }
            break;
        default: break;
        }
    }
};

DialogWindowTie::DialogWindowTie(uint64_t parent) {
    if (parent == 0) {
        return;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "The dialog is not kept over the program's window: the X display cannot be opened\n");
        return;
    }
    if (!register_connection(display)) {
        XCloseDisplay(display);
        return;
    }
    state_ = std::make_unique<State>();
    state_->display = display;
    state_->root = DefaultRootWindow(display);
    state_->parent = static_cast<Window>(parent);
    state_->net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    state_->transient_for = XInternAtom(display, "WM_TRANSIENT_FOR", False);
    XSelectInput(display, state_->root, SubstructureNotifyMask);
    // In force before the dialog's process starts.
    XSync(display, False);
}

DialogWindowTie::~DialogWindowTie() {
    if (state_ != nullptr) {
        XCloseDisplay(state_->display);
        unregister_connection(state_->display);
    }
}

void DialogWindowTie::set_process(pid_t pid) {
    if (state_ != nullptr) {
        state_->pid = pid;
    }
}

int DialogWindowTie::descriptor() const {
    return state_ != nullptr ? ConnectionNumber(state_->display) : -1;
}

void DialogWindowTie::update() {
    if (state_ == nullptr) {
        return;
    }
    // XPending reads what the connection has without waiting, and sends what was asked.
    while (XPending(state_->display) > 0) {
        XEvent event;
        XNextEvent(state_->display, &event);
        state_->handle(event);
    }
}

uint64_t DialogWindowTie::dialog() const {
    return state_ != nullptr ? state_->dialog : 0;
}

} // namespace vantorui
