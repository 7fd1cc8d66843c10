// Tying a dialog process's window to the program's window, with a stand-in for the dialog's
// process (forked here) that makes the windows a GTK dialog makes, each naming its process in
// _NET_WM_PID: an unmapped leader, a popup, and the dialog's top-level window; and one window
// that is gone again before the tie looks at it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ios>

#include "../src/config/dialog_window.h"
#include "test_support/x11_stacking.h"

namespace vantorui {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void name_process(Display* display, Window window, pid_t pid) {
    const long value = pid;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

Window top_level(Display* display, bool override_redirect = false) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = override_redirect ? True : False;
    return XCreateWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWOverrideRedirect, &attributes);
}

// The dialog's process: makes its windows, tells the dialog's id through `out` and lives until
// `in` is closed.
[[noreturn]] void stand_in_dialog(int in, int out) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        ::_exit(2);
    }
    const pid_t self = ::getpid();
    const Window leader = top_level(display);
    name_process(display, leader, self);
    const Window popup = top_level(display, true);
    name_process(display, popup, self);
    XMapWindow(display, popup);
    const Window gone = top_level(display);
    XDestroyWindow(display, gone);
    const Window dialog = top_level(display);
    name_process(display, dialog, self);
    XMapWindow(display, dialog);
    XSync(display, False);
    if (::write(out, &dialog, sizeof(dialog)) != sizeof(dialog)) {
        ::_exit(3);
    }
    char byte = 0;
    while (::read(in, &byte, 1) > 0) {
    }
    ::_exit(0);
}

// Errors that reach the handler a program had before the tie (the program's own ends it).
std::atomic<int> g_errors_seen{0};
int count_error(Display*, XErrorEvent*) {
    g_errors_seen++;
    return 0;
}

class DialogWindowTieTest : public testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
        XSetErrorHandler(&count_error);
        g_errors_seen = 0;
        // The program's window, which names the program's process.
        parent = top_level(display);
        name_process(display, parent, ::getpid());
        XMapWindow(display, parent);
        XSync(display, False);
    }
    void TearDown() override {
        if (to_child >= 0) {
            ::close(to_child);
        }
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (display != nullptr) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        XSetErrorHandler(nullptr);
    }

    // Starts the stand-in dialog process; returns its dialog's window (0 when none came).
    Window start_dialog() {
        int down[2];
        int up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) {
            return 0;
        }
        child = ::fork();
        if (child == 0) {
            ::close(down[1]);
            ::close(up[0]);
            stand_in_dialog(down[0], up[1]);
        }
        ::close(down[0]);
        ::close(up[1]);
        to_child = down[1];
        Window dialog = 0;
        pollfd reply{up[0], POLLIN, 0};
        if (::poll(&reply, 1, 10000) != 1 || ::read(up[0], &dialog, sizeof(dialog)) != sizeof(dialog)) {
            dialog = 0;
        }
        ::close(up[0]);
        return dialog;
    }

    // Lets the tie handle what comes for `time`, or until `done` holds.
    static bool pump(DialogWindowTie& tie, std::chrono::milliseconds time, const std::function<bool()>& done) {
        const Clock::time_point end = Clock::now() + time;
        for (;;) {
            tie.update();
            if (done()) {
                return true;
            }
            if (Clock::now() >= end) {
                return false;
            }
            pollfd watched{tie.descriptor(), POLLIN, 0};
            ::poll(&watched, 1, 20);
        }
    }

    Window transient_for(Window window) { return test_support::transient_for(display, window); }
    bool stacked_above(Window upper, Window lower) { return test_support::stacked_above(display, upper, lower); }

    Display* display = nullptr;
    Window parent = 0;
    pid_t child = -1;
    int to_child = -1;
};

TEST_F(DialogWindowTieTest, TiesOnlyTheMappedTopLevelWindowOfTheDialogsProcess) {
    DialogWindowTie tie(parent);
    ASSERT_GE(tie.descriptor(), 0);
    // Another process's window (this one's), mapped while the tie looks.
    const Window other = top_level(display);
    name_process(display, other, ::getpid());
    XMapWindow(display, other);
    XSync(display, False);
    const Window dialog = start_dialog();
    ASSERT_NE(dialog, 0u) << "the stand-in dialog never showed";
    tie.set_process(child);

    EXPECT_TRUE(pump(tie, 10s, [&] { return tie.dialog() != 0; })) << "the dialog's window was never tied";
    EXPECT_EQ(tie.dialog(), dialog) << "another window than the dialog's was tied";
    EXPECT_TRUE(pump(tie, 5s, [&] { return transient_for(dialog) == parent; }))
        << "the dialog's WM_TRANSIENT_FOR is 0x" << std::hex << transient_for(dialog);
    EXPECT_EQ(transient_for(other), 0u);
    EXPECT_TRUE(stacked_above(dialog, parent));
    EXPECT_TRUE(stacked_above(dialog, other)) << "the dialog was not raised";
    // The window that was gone before the tie looked at it was the tie's own business: no
    // error of it reached the program's handler. One of another connection still does.
    EXPECT_EQ(g_errors_seen.load(), 0);
    const Window destroyed = top_level(display);
    XDestroyWindow(display, destroyed);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, destroyed, &attributes);
    XSync(display, False);
    EXPECT_EQ(g_errors_seen.load(), 1) << "an error of the program's own connection did not reach its handler";

    // Taken away, the hint comes back; taken away again and again, it is left so at last
    // rather than fought over.
    const Atom hint = XInternAtom(display, "WM_TRANSIENT_FOR", False);
    int restored = 0;
    for (; restored < 30; restored++) {
        XDeleteProperty(display, dialog, hint);
        XSync(display, False);
        if (!pump(tie, 1s, [&] { return transient_for(dialog) == parent; })) {
            break;
        }
    }
    EXPECT_GT(restored, 0) << "the hint taken away never came back";
    EXPECT_LT(restored, 30) << "the hint is fought over without end";
    XDestroyWindow(display, other);
}

} // namespace
} // namespace vantorui
