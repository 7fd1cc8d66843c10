// Finding a program's top-level window on the X display a test runs under, sending it keys
// and clicks, and watching what it draws.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace shell_test {

// The windows below `parent` whose name is `title`, depth first; at most `limit` of them.
inline std::vector<Window> find_windows(Display* display, Window parent, const std::string& title,
                                        size_t limit = SIZE_MAX) {
    std::vector<Window> found;
    Window root_return = 0;
    Window parent_return = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root_return, &parent_return, &children, &count) == 0) {
        return found;
    }
    for (unsigned i = 0; i < count && found.size() < limit; i++) {
        // The name's bytes whatever their encoding: SDL's message box names itself in UTF-8,
        // which XFetchName does not return.
        XTextProperty name{};
        if (XGetWMName(display, children[i], &name) != 0 && name.value != nullptr) {
            if (std::string(reinterpret_cast<const char*>(name.value), name.nitems) == title) {
                found.push_back(children[i]);
            }
            XFree(name.value);
        }
        if (found.size() < limit) {
            for (Window below : find_windows(display, children[i], title, limit - found.size())) {
                found.push_back(below);
            }
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// The first window below `parent` (searched depth first) whose name is `title`; 0 when none.
inline Window find_window(Display* display, Window parent, const std::string& title) {
    const std::vector<Window> found = find_windows(display, parent, title, 1);
    return found.empty() ? 0 : found.front();
}

// What a window manager sends when the window's close button is pressed.
inline void send_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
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

// A button (the first unless named) pressed or released at (x, y) in the window.
inline void send_button(Display* display, Window window, int x, int y, bool press, unsigned button = Button1) {
    XEvent event{};
    event.xbutton.type = press ? ButtonPress : ButtonRelease;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.time = CurrentTime;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = button;
    event.xbutton.state = press || button != Button1 ? 0 : Button1Mask;
    event.xbutton.same_screen = True;
    XSendEvent(display, window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    XFlush(display);
}

// A click of the first button at (x, y) in the window.
inline void send_click(Display* display, Window window, int x, int y) {
    send_button(display, window, x, y, true);
    send_button(display, window, x, y, false);
}

// The pointer moved to (x, y) in the window.
inline void send_motion(Display* display, Window window, int x, int y) {
    XEvent event{};
    event.xmotion.type = MotionNotify;
    event.xmotion.display = display;
    event.xmotion.window = window;
    event.xmotion.root = DefaultRootWindow(display);
    event.xmotion.time = CurrentTime;
    event.xmotion.x = x;
    event.xmotion.y = y;
    event.xmotion.same_screen = True;
    XSendEvent(display, window, True, PointerMotionMask, &event);
    XFlush(display);
}

// The X server's pointer moved to (x, y) in the window: the server reports the motion as it
// does a mouse's. While a button is held the program captures the mouse and follows this
// pointer, not the motion events sent to its window.
inline void warp_pointer(Display* display, Window window, int x, int y) {
    XWarpPointer(display, None, window, 0, 0, 0, 0, x, y);
    XFlush(display);
}

// Turns of the wheel under the pointer at (x, y) in the window: X's buttons 4 (up) and 5
// (down), one press and release a notch; `notches` below 0 turn it up.
inline void send_wheel(Display* display, Window window, int x, int y, int notches) {
    for (int notch = 0; notch < (notches < 0 ? -notches : notches); notch++) {
        send_button(display, window, x, y, true, notches < 0 ? Button4 : Button5);
        send_button(display, window, x, y, false, notches < 0 ? Button4 : Button5);
    }
    XFlush(display);
}

// The frames a program draws in its window, counted as the X server sees them drawn (the
// DAMAGE extension, on a connection of its own). A program takes a key in its next frame
// and shows what the key did in a frame after that; on a busy machine its frames can come
// seconds apart, so a test waits for frames, not for a fixed time. `watching()` is false
// where the window or the extension is not there: the waits then return at once.
class FrameWatch {
public:
    FrameWatch(Display* test_display, Window window)
        : display(window != 0 ? XOpenDisplay(XDisplayString(test_display)) : nullptr) {
        int event_base = 0;
        int error_base = 0;
        if (display == nullptr || XDamageQueryExtension(display, &event_base, &error_base) == 0) {
            close();
            return;
        }
        notify = event_base + XDamageNotify;
        // A window that is gone is an X error, which must not end the test: nothing is
        // watched then.
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) != 0) {
            // Its destruction ends the watch: no frames come after it.
            XSelectInput(display, window, StructureNotifyMask);
            damage = XDamageCreate(display, window, XDamageReportNonEmpty);
        }
        XSync(display, False);
        XSetErrorHandler(previous);
        if (damage == 0) {
            close();
        }
    }
    ~FrameWatch() { close(); }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    // False once the window is gone (and where nothing could be watched).
    bool watching() const { return display != nullptr && !gone; }

    // Forgets the frames drawn so far: the counting starts anew.
    void mark() {
        take_pending();
        frames = 0;
    }
    // Waits until `count` frames were drawn since the mark (or `timeout` passed); returns
    // whether they were.
    bool wait_frames(int count, std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (watching()) {
            take_pending();
            if (frames >= count) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    // Counts the draws reported so far. The report comes when the window's damage goes from
    // none to some: taking the damage away asks for the next draw's report.
    void take_pending() {
        while (watching() && XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type == notify) {
                frames++;
                XDamageSubtract(display, damage, None, None);
            } else if (event.type == DestroyNotify) {
                gone = true;
            }
        }
        if (watching()) {
            XFlush(display);
        }
    }
    void close() {
        if (display == nullptr) {
            return;
        }
        // The damage went with the window if that is gone: no error for it.
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        if (damage != 0 && !gone) {
            XDamageDestroy(display, damage);
        }
        XSync(display, False);
        XSetErrorHandler(previous);
        XCloseDisplay(display);
        display = nullptr;
    }

    Display* display = nullptr;
    Damage damage = 0;
    int notify = -1;
    int frames = 0;
    bool gone = false;
};

// Frames that pass before a sent key counts as taken: the frame under way when the key came,
// the one that took it, and the one after, in which what it opened or moved is in place.
inline constexpr int kFramesPerKey = 3;
// The longest a key waits for those frames: even a machine that others load heavily draws
// some in that time, and a program that has stopped drawing has nothing to take keys with.
inline constexpr std::chrono::seconds kFrameWait{30};

// Presses and releases each key in turn on the window, each given `pause` and at least
// kFramesPerKey of the program's frames: each key is taken, and what it did is in place, before
// the next comes, however slow the machine's frames are. With a pause of 0 the keys go at
// once, with no wait for frames (all of them may reach the program in one frame).
inline void send_keys(Display* display, Window window, std::initializer_list<KeySym> keys,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(600)) {
    FrameWatch frames(display, pause.count() > 0 ? window : 0);
    for (KeySym key : keys) {
        frames.mark();
        send_key_event(display, window, key, KeyPress);
        send_key_event(display, window, key, KeyRelease);
        std::this_thread::sleep_for(pause);
        if (pause.count() > 0) {
            frames.wait_frames(kFramesPerKey, kFrameWait);
        }
    }
}

// Waits `pause` and at least `count` of the program's frames in the window (a frame taken
// to hold still, for instance, or a result to be applied in the program's next updates).
inline void let_frames_pass(Display* display, Window window, int count, std::chrono::milliseconds pause) {
    FrameWatch frames(display, window);
    frames.mark();
    std::this_thread::sleep_for(pause);
    frames.wait_frames(count, kFrameWait);
}

// Holds a key down on the window until `seen` holds (looked at every 100 ms) or `timeout`
// passes; returns whether it held. A game reads its controllers once a frame: on a busy
// machine its frames can come seconds apart, and a press of a fixed length falls between two.
// A game also takes only the frame in which a button goes down, and may pass that frame over
// (while a screen fades in): with `press_again_after` (0: never), a key held that long
// without `seen` is let go for a second and pressed anew.
template <class Seen>
bool hold_key_until(Display* display, Window window, KeySym key, std::chrono::seconds timeout, Seen seen,
                    std::chrono::seconds press_again_after = std::chrono::seconds(0)) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + timeout;
    send_key_event(display, window, key, KeyPress);
    Clock::time_point pressed = Clock::now();
    bool held = seen();
    while (!held && Clock::now() < end) {
        if (press_again_after.count() > 0 && Clock::now() - pressed >= press_again_after) {
            send_key_event(display, window, key, KeyRelease);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            send_key_event(display, window, key, KeyPress);
            pressed = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held = seen();
    }
    send_key_event(display, window, key, KeyRelease);
    return held;
}

// Full-screen switches that windows ask of the window manager: _NET_WM_STATE client messages
// sent to the root window. With no window manager on the display, as here, the window's
// size stays as it was and these requests are what shows the switch.
class FullScreenRequests {
public:
    // Listens from its own connection, from now on.
    FullScreenRequests() : display(XOpenDisplay(nullptr)) {
        if (display != nullptr) {
            XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
            XSync(display, False);
            state_atom = XInternAtom(display, "_NET_WM_STATE", False);
            full_screen_atom = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
        }
    }
    ~FullScreenRequests() {
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
    FullScreenRequests(const FullScreenRequests&) = delete;
    FullScreenRequests& operator=(const FullScreenRequests&) = delete;

    bool listening() const { return display != nullptr; }

    // Whether the last full-screen request of `window` so far asked for full screen (false
    // when it made none).
    bool full_screen(Window window) {
        while (display != nullptr && XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            const XClientMessageEvent& message = event.xclient;
            if (event.type != ClientMessage || message.message_type != state_atom || message.format != 32 ||
                (static_cast<Atom>(message.data.l[1]) != full_screen_atom &&
                 static_cast<Atom>(message.data.l[2]) != full_screen_atom)) {
                continue;
            }
            // 0 removes the state, 1 adds it, 2 toggles it.
            bool& on = requested[message.window];
            on = message.data.l[0] == 2 ? !on : message.data.l[0] == 1;
        }
        const auto found = requested.find(window);
        return found != requested.end() && found->second;
    }

private:
    Display* display = nullptr;
    Atom state_atom = 0;
    Atom full_screen_atom = 0;
    std::map<Window, bool> requested;
};

// The sum of the red, green and blue of a 0xRRGGBB colour: 0 to 765.
inline int brightness(unsigned long pixel) {
    return static_cast<int>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF));
}

// What a shown window holds now, for reading its pixels; empty (false) while the window is
// not shown or cannot be read.
class WindowImage {
public:
    WindowImage(Display* display, Window window) {
        XWindowAttributes attributes{};
        if (window == 0 || XGetWindowAttributes(display, window, &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            return;
        }
        image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image != nullptr) {
            width = attributes.width;
            height = attributes.height;
        }
    }
    ~WindowImage() {
        if (image != nullptr) {
            XDestroyImage(image);
        }
    }
    WindowImage(const WindowImage&) = delete;
    WindowImage& operator=(const WindowImage&) = delete;

    explicit operator bool() const { return image != nullptr; }
    // The colour at (x, y) as 0xRRGGBB.
    unsigned long pixel(int x, int y) const { return XGetPixel(image, x, y) & 0xFFFFFF; }
    // The sum of the red, green and blue of (x, y): 0 to 765.
    int brightness(int x, int y) const { return shell_test::brightness(pixel(x, y)); }

    int width = 0;
    int height = 0;

private:
    XImage* image = nullptr;
};

// The pixels of the launcher's menu (the window's left third below its top third: the title
// above it keeps animating while a cartridge is stored, the characters slide in on the
// right); empty while the window is not shown.
inline std::vector<unsigned long> launcher_menu_pixels(Display* display, Window window) {
    std::vector<unsigned long> out;
    const WindowImage image(display, window);
    if (!image) {
        return out;
    }
    for (int y = image.height / 3; y < image.height; y += 4) {
        for (int x = 0; x < image.width / 3; x += 4) {
            out.push_back(image.pixel(x, y));
        }
    }
    return out;
}

// Waits until the launcher takes keys: it has faded in once its menu is lit and holds still
// over a few of the program's frames, however far apart the machine's frames are. Returns
// whether it did within `timeout`.
inline bool wait_for_launcher(Display* display, Window window, std::chrono::seconds timeout) {
    FrameWatch frames(display, window);
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        frames.mark();
        const std::vector<unsigned long> first = launcher_menu_pixels(display, window);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        frames.wait_frames(kFramesPerKey, kFrameWait);
        const std::vector<unsigned long> second = launcher_menu_pixels(display, window);
        bool lit = false;
        for (const unsigned long pixel : second) {
            lit = lit || pixel != 0;
        }
        if (lit && first == second) {
            return true;
        }
    }
    return false;
}

// Drops files on the window as a file manager does (the XDND protocol, version 5, from a
// connection and a window of its own): the window is offered a text/uri-list of the paths,
// asked for it at the drop, and says when it has taken it. Returns whether it took the drop
// within `timeout`.
inline bool drop_files_on(Display* display, Window target, const std::vector<std::string>& paths,
                          std::chrono::seconds timeout) {
    Display* source_display = XOpenDisplay(XDisplayString(display));
    if (source_display == nullptr) {
        return false;
    }
    const auto atom = [&](const char* name) { return XInternAtom(source_display, name, False); };
    const Atom enter = atom("XdndEnter");
    const Atom position = atom("XdndPosition");
    const Atom status = atom("XdndStatus");
    const Atom drop = atom("XdndDrop");
    const Atom finished = atom("XdndFinished");
    const Atom selection = atom("XdndSelection");
    const Atom copy = atom("XdndActionCopy");
    const Atom uri_list = atom("text/uri-list");
    const Window root = DefaultRootWindow(source_display);
    const Window source = XCreateSimpleWindow(source_display, root, 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(source_display, selection, source, CurrentTime);
    std::string list;
    for (const std::string& path : paths) {
        list += "file://" + path + "\r\n";
    }
    const auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(source);
        event.xclient.data.l[1] = l1;
        event.xclient.data.l[2] = l2;
        event.xclient.data.l[3] = l3;
        event.xclient.data.l[4] = l4;
        XSendEvent(source_display, target, False, NoEventMask, &event);
        XFlush(source_display);
    };
    // Over the window's top left corner.
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(source_display, target, root, 8, 8, &x, &y, &child);
    send(enter, 5L << 24, static_cast<long>(uri_list), 0, 0);
    send(position, 0, (long(x) << 16) | long(y), CurrentTime, static_cast<long>(copy));
    bool dropped = false;
    bool taken = false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!taken && std::chrono::steady_clock::now() < end) {
        if (XPending(source_display) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        XEvent event{};
        XNextEvent(source_display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == status && !dropped) {
            if ((event.xclient.data.l[1] & 1) == 0) {
                break; // the window does not take files
            }
            send(drop, 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;
            if (request.target == uri_list) {
                XChangeProperty(source_display, request.requestor, request.property, uri_list, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(source_display, request.requestor, False, NoEventMask, &reply);
            XFlush(source_display);
        } else if (event.type == ClientMessage && event.xclient.message_type == finished) {
            taken = (event.xclient.data.l[1] & 1) != 0;
            break;
        }
    }
    XDestroyWindow(source_display, source);
    XCloseDisplay(source_display);
    return taken;
}

} // namespace shell_test
