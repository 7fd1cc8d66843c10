#pragma once
// Keeps the window of a dialog that another process shows (zenity's file selection) over the
// program's window on X11. zenity's own --attach leaves its window without WM_TRANSIENT_FOR,
// so a window manager stacks it like any other window and the program's window can cover it.
// Here the program ties it itself: on a connection of its own it watches the top-level windows
// that appear, takes the first one mapped whose _NET_WM_PID is the dialog's process, names the
// program's window in its WM_TRANSIENT_FOR and raises it (with no window manager, stacking is
// map and raise order). Should the hint be taken away while the dialog lives, it is set again,
// a few times at most.
//
// Nothing blocks: the owner polls `descriptor()` beside whatever else it waits on and calls
// `update()` when it is readable; an X call in it waits for the server's reply at most.
#include <sys/types.h>

#include <cstdint>
#include <memory>

namespace vantorui {

class DialogWindowTie {
public:
    // Opens the connection and starts watching before the dialog's process is started, so that
    // none of its windows is missed. Does nothing when `parent` is 0 (no X11 window to stay
    // over, as under Wayland) or no X display can be opened.
    explicit DialogWindowTie(uint64_t parent);
    ~DialogWindowTie();
    DialogWindowTie(const DialogWindowTie&) = delete;
    DialogWindowTie& operator=(const DialogWindowTie&) = delete;

    // The process whose window is the dialog's.
    void set_process(pid_t pid);
    // The connection to poll for reading; -1 once there is nothing to watch.
    int descriptor() const;
    // Handles everything the server sent. Call it before each poll, too: Xlib may hold events
    // read along with a reply, which leave the descriptor quiet.
    void update();
    // The dialog's window once tied, else 0.
    uint64_t dialog() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vantorui
