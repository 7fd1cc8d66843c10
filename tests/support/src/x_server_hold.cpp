// Linked into every test program of the "window" label: one connection to the X server of
// $DISPLAY, open for the program's whole life.
//
// An X server that is not started with -noreset resets itself each time its last client
// leaves, and a connection made while it resets is refused. Window tests run alone and each
// of them opens and closes its own connections (SDL's video start and quit, a test's own
// display), so between two tests the server would have no client: the next test's
// connection then fails now and then ("x11 not available" from SDL) on a loaded machine.
// Holding one connection keeps the server from resetting while the program runs.
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

struct XServerHold {
    XServerHold() {
        if (std::getenv("DISPLAY") != nullptr) {
            connection = xcb_connect(nullptr, nullptr);
        }
    }
    ~XServerHold() {
        if (connection != nullptr) {
            xcb_disconnect(connection);
        }
    }
    XServerHold(const XServerHold&) = delete;
    XServerHold& operator=(const XServerHold&) = delete;

    xcb_connection_t* connection = nullptr;
};

const XServerHold hold;

} // namespace
