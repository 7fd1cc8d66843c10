// Quitting while a dialog or box waits for the player: TERM, INT and the window's close button
// end the program within seconds with a normal quit's status, and the
// dialog goes with it. The dialogs: the Load ROM dialog (zenity), which the launcher's ROM
// selection waits for, and the boxes of a game start that fails on the
// game start thread (mods that cannot load, a stored ROM that cannot be read), which the
// shutdown joins. Each test runs on an X server of its own, whose only windows are the program's.
#include "launcher_run.h"
#include "test_support/x11_stacking.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <ios>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Tamsel : Velmorant";

enum class Leave { Term, Int, Close };

const char* name_of(Leave how) {
    switch (how) {
    case Leave::Term: return "TERM";
    case Leave::Int: return "INT";
    case Leave::Close: return "the close button";
    }
    return "?";
}

class QuitRun : public shell_test::LauncherRun {
protected:
    QuitRun() : LauncherRun("quit_run") {}
    void SetUp() override {
        ASSERT_FALSE(x_server.name().empty()) << x_server.error();
        LauncherRun::SetUp();
    }

    // The pixels of the launcher's menu (the window's left third below its top third: the
    // title above it keeps animating while a cartridge is stored); empty while it is not shown.
    std::vector<unsigned long> menu_pixels(Window window) {
        std::vector<unsigned long> out;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) {
            return out;
        }
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return out;
        }
        for (int y = attributes.height / 3; y < attributes.height; y += 4) {
            for (int x = 0; x < attributes.width / 3; x += 4) {
                out.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
            }
        }
        XDestroyImage(image);
        return out;
    }
    // The launcher takes keys once it has faded in: its picture holds still, however slow the
    // machine's frames are.
    void wait_for_launcher(Window window) {
        EXPECT_TRUE(shell_test::poll_until(60s,
                                           [&] {
                                               const std::vector<unsigned long> first = menu_pixels(window);
                                               std::this_thread::sleep_for(500ms);
                                               const std::vector<unsigned long> second = menu_pixels(window);
                                               bool lit = false;
                                               for (const unsigned long pixel : second) {
                                                   lit = lit || pixel != 0;
                                               }
                                               return lit && first == second;
                                           }))
            << "the launcher never settled\n"
            << console();
    }
    // Keys go to the window that has the focus: no window manager gives it here.
    void keys(Window window, std::initializer_list<KeySym> list) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        press(window, list);
    }

    std::vector<Window> windows() { return shell_test::find_windows(display, DefaultRootWindow(display), kTitle); }
    // Waits for a dialog or box beside the program's window; 0 when none came.
    Window wait_for_dialog(Window main) {
        Window dialog = 0;
        shell_test::poll_until(
            60s,
            [&] {
                for (Window window : windows()) {
                    if (window != main) {
                        dialog = window;
                        return true;
                    }
                }
                return false;
            },
            100ms);
        return dialog;
    }

    // Leaves while the dialog is open, and checks that the program ends within the limit with
    // status 0 and that no window of it stays.
    void leave_and_expect_quit(Leave how, Window main, const std::string& dialog) {
        SCOPED_TRACE(std::string(name_of(how)) + " with " + dialog + " open");
        switch (how) {
        case Leave::Term: ::kill(pid, SIGTERM); break;
        case Leave::Int: ::kill(pid, SIGINT); break;
        case Leave::Close: shell_test::send_close(display, main); break;
        }
        // A few seconds on an idle machine; the limit leaves room for a loaded one.
        const shell_test::ChildResult r = shell_test::wait_for(pid, Clock::now() + 30s);
        pid = -1;
        EXPECT_FALSE(r.timed_out) << "the program still waited after " << name_of(how) << "\n" << console();
        EXPECT_EQ(r.signal, 0) << console();
        EXPECT_EQ(r.exit_status, 0) << console();
        EXPECT_TRUE(shell_test::poll_until(10s, [&] { return windows().empty(); }))
            << dialog << " outlived the program";
    }

    // The end-to-end cartridge stored in the data folder, as a chosen valid ROM leaves it.
    void store_cartridge() {
        program = TAMSEL_E2E_PATH;
        fs::copy_file(TAMSEL_E2E_IMAGE, dir / "tamsel.z64", fs::copy_options::overwrite_existing);
    }

    shell_test::PrivateXServer x_server;
};

TEST_F(QuitRun, TheLoadRomDialogIsClosedByEveryWayOfQuitting) {
    for (const Leave how : {Leave::Term, Leave::Int, Leave::Close}) {
        SCOPED_TRACE(name_of(how));
        const Window main = start_program();
        ASSERT_NE(main, 0u) << console();
        wait_for_launcher(main);
        keys(main, {XK_Down, XK_Return});
        // The dialog bears the program's name: it is found by it.
        ASSERT_NE(wait_for_dialog(main), 0u) << "the Load ROM dialog never showed\n" << console();
        leave_and_expect_quit(how, main, "the Load ROM dialog");
    }
}

TEST_F(QuitRun, TheBoxesOfAFailingGameStartAreClosedByAQuit) {
    store_cartridge();
    // A mod that needs a mod nobody has fails to load.
    fs::create_directories(dir / "mods" / "needy");
    std::ofstream(dir / "mods" / "needy" / "mod.json")
        << R"({"game_id": "tamsel", "id": "needy", "display_name": "Needy", "version": "1.0.0", "authors": ["Me"],)"
        << R"( "minimum_vantor_version": "0.0.0", "enabled_by_default": true, "dependencies": ["absent:1.0.0"]})";
    for (const Leave how : {Leave::Term, Leave::Int}) {
        // The window comes before the game start thread reads the mods.
        const Window main = start_program({"--game", "tamsel"});
        ASSERT_NE(main, 0u) << console();
        ASSERT_NE(wait_for_dialog(main), 0u) << "the mods' box never showed\n" << console();
        leave_and_expect_quit(how, main, "the mods' box");
        EXPECT_NE(console().find("Error loading mods:"), std::string::npos) << console();
    }
    fs::remove_all(dir / "mods");

    // The stored ROM passed the check at start and is damaged before the game starts.
    for (const Leave how : {Leave::Term, Leave::Int}) {
        store_cartridge();
        const Window main = start_program();
        ASSERT_NE(main, 0u) << console();
        wait_for_launcher(main);
        std::ofstream(dir / "tamsel.z64", std::ios::trunc) << "damaged";
        keys(main, {XK_Down, XK_Return});
        ASSERT_NE(wait_for_dialog(main), 0u) << "the stored ROM's box never showed\n" << console();
        leave_and_expect_quit(how, main, "the stored ROM's box");
        EXPECT_NE(console().find("Error opening stored ROM! Please restart this program."), std::string::npos)
            << console();
    }
}

// The Load ROM dialog names the program's window as the one it belongs to (which a window
// manager keeps it above) and lies above it itself (with no window manager, as here, stacking
// is all there is), whatever the program's window gets meanwhile.
TEST_F(QuitRun, TheLoadRomDialogStaysAboveTheProgramsWindow) {
    const Window main = start_program();
    ASSERT_NE(main, 0u) << console();
    wait_for_launcher(main);
    keys(main, {XK_Down, XK_Return});
    const Window dialog = wait_for_dialog(main);
    ASSERT_NE(dialog, 0u) << "the Load ROM dialog never showed\n" << console();
    const auto expect_above = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_TRUE(shell_test::poll_until(
            10s, [&] { return test_support::transient_for(display, dialog) == main; }, 100ms))
            << "the dialog's WM_TRANSIENT_FOR is 0x" << std::hex << test_support::transient_for(display, dialog)
            << ", not the program's window 0x" << main;
        EXPECT_TRUE(test_support::stacked_above(display, dialog, main))
            << "the program's window is stacked over the dialog";
    };
    expect_above("once the dialog shows");

    // A click on the program's window (in its top right corner, away from the menu), its focus
    // and a second of its frames.
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, main, &attributes), 0);
    shell_test::send_click(display, main, attributes.width - 8, 8);
    XSetInputFocus(display, main, RevertToParent, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(1s);
    expect_above("after a click on the program's window, its focus and a second");

    // Another client takes the hint away: it comes back.
    XDeleteProperty(display, dialog, XInternAtom(display, "WM_TRANSIENT_FOR", False));
    XFlush(display);
    expect_above("after the hint was taken away");

    leave_and_expect_quit(Leave::Term, main, "the Load ROM dialog");
}

} // namespace
