// Quitting while a dialog or box waits for the player: TERM, INT, the window's close button and
// the launcher's Exit end the program within seconds with a normal quit's status, and the
// dialog goes with it; so does the window destroyed by another client, with a failure's status.
// The Load ROM dialog is modal: keys sent to the window meanwhile do nothing, and files dropped
// on it are not installed. The dialogs: the Load ROM dialog (zenity) and the box that refuses the
// file chosen in it, which the launcher's ROM selection waits for, and the boxes of a game
// start that fails on the game start thread (mods that cannot load, a stored ROM that cannot
// be read), which the shutdown joins; while a game starts, the close button asks the quit
// question first. A quit ends them also where no process descriptor can be had. A quit with
// Settings open keeps the changes of its shown tab, one with a mod's options open keeps
// those options, and one right after a mod was turned on or off keeps that in the mod list.
// Each test runs on an X server of its own, whose only windows are the program's.
#include "launcher_run.h"
#include "test_support/system_call_filter.h"
#include "test_support/x11_stacking.h"
#include "zip_builder.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ios>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Tamsel : Velmorant";
// Background Input Mode's "Off" on Settings' General tab, in thousandths of the window's
// width and height.
constexpr int kOffX = 60;
constexpr int kOffY = 351;

enum class Leave { Term, Int, Close, Exit };

const char* name_of(Leave how) {
    switch (how) {
    case Leave::Term: return "TERM";
    case Leave::Int: return "INT";
    case Leave::Close: return "the close button";
    case Leave::Exit: return "Exit";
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

    // The pixels of the light grey that fills the knob of a toggle that is off (the knob of
    // one that is on is blue): text and the animated focus ring have other colours, so the
    // count changes by the knob's area when the shown toggle flips. -1 while the window is
    // not shown.
    int knob_grey_pixels(Window window) {
        const shell_test::WindowImage image(display, window);
        if (!image) {
            return -1;
        }
        int count = 0;
        for (int y = 0; y < image.height; y++) {
            for (int x = 0; x < image.width; x++) {
                const unsigned long pixel = image.pixel(x, y);
                const int r = static_cast<int>((pixel >> 16) & 0xFF);
                const int g = static_cast<int>((pixel >> 8) & 0xFF);
                const int b = static_cast<int>(pixel & 0xFF);
                count += (r >= 170 && r <= 205 && std::abs(r - g) <= 4 && std::abs(g - b) <= 6) ? 1 : 0;
            }
        }
        return count;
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

    // A process as /proc shows it: its parent, its name and the clock tick it started at;
    // `found` is false once it has ended (a zombie counts as ended).
    struct ProcessInfo {
        bool found = false;
        pid_t parent = 0;
        std::string name;
        unsigned long long start = 0;
    };
    static ProcessInfo process_info(pid_t process) {
        ProcessInfo info;
        const std::string stat = shell_test::read_text("/proc/" + std::to_string(process) + "/stat");
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            return info;
        }
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        fields >> state >> info.parent;
        for (int field = 5; field < 22; field++) {
            fields >> info.start;
        }
        info.name = stat.substr(open + 1, close - open - 1);
        info.found = state != 'Z';
        return info;
    }
    // The state letter of the program's process in /proc ('T' while it is stopped).
    char process_state() const {
        const std::string stat = shell_test::read_text("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
    }
    // The zenity the program started; -1 when none runs.
    pid_t program_zenity() {
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") == std::string::npos) {
                const ProcessInfo info = process_info(std::stoi(name));
                if (info.found && info.parent == pid && info.name == "zenity") {
                    return std::stoi(name);
                }
            }
        }
        return -1;
    }
    // Opens the Load ROM dialog (zenity's file selection) from the launcher's focus on
    // "Load ROM"; the zenity showing it, or -1.
    pid_t open_load_rom_dialog(Window main) {
        keys(main, {XK_Down, XK_Return});
        if (wait_for_dialog(main) == 0) {
            ADD_FAILURE() << "the Load ROM dialog never showed\n" << console();
            return -1;
        }
        const pid_t zenity = program_zenity();
        EXPECT_GT(zenity, 0) << "the dialog's zenity is not the program's";
        return zenity;
    }

    // Leaves while the dialog is open, and checks that the program ends within the limit with
    // status 0 and that no window of it stays.
    void leave_and_expect_quit(Leave how, Window main, const std::string& dialog) {
        SCOPED_TRACE(std::string(name_of(how)) + " with " + dialog + " open");
        // What was sent before a signal has reached the program first: XSync returns once the
        // server has handled every request before it, and it passes the sent events on to the
        // program's connection as it handles them.
        XSync(display, False);
        switch (how) {
        case Leave::Term: ::kill(pid, SIGTERM); break;
        case Leave::Int: ::kill(pid, SIGINT); break;
        case Leave::Close: shell_test::send_close(display, main); break;
        // The launcher's focus is on "Load ROM", which opened the dialog: Exit is four below.
        case Leave::Exit: keys(main, {XK_Down, XK_Down, XK_Down, XK_Down, XK_Return}); break;
        }
        // A few seconds on an idle machine; the limit leaves room for a loaded one.
        const shell_test::ChildResult r = shell_test::wait_for(pid, Clock::now() + 30s);
        pid = -1;
        expect_quit(r, name_of(how), dialog);
    }
    // The program ended with status 0 after `way`, and no window of it stays.
    void expect_quit(const shell_test::ChildResult& r, const std::string& way, const std::string& dialog) {
        EXPECT_FALSE(r.timed_out) << "the program still waited after " << way << "\n" << console();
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

    // A mod that needs a mod nobody has: it fails to load when the game starts.
    void add_needy_mod() {
        fs::create_directories(dir / "mods" / "needy");
        std::ofstream(dir / "mods" / "needy" / "mod.json")
            << R"({"game_id": "tamsel", "id": "needy", "display_name": "Needy", "version": "1.0.0", "authors": ["Me"],)"
            << R"( "minimum_vantor_version": "0.0.0", "enabled_by_default": true, "dependencies": ["absent:1.0.0"]})";
    }

    // A stand-in for zenity that the program finds first on its PATH (the environment entry
    // returned): its file selection chooses `chosen` at once. Anything else goes to zenity
    // itself: SDL shows its message boxes with zenity where it is installed, and a stand-in
    // that answered those as well would close every box as soon as it was asked for.
    std::pair<std::string, std::string> file_selection_choosing(const fs::path& chosen) {
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "zenity") << "#!/bin/sh\n"
                                         "for a in \"$@\"; do\n"
                                         "    if [ \"$a\" = --file-selection ]; then\n"
                                         "        printf '%s\\n' '"
                                      << chosen.string()
                                      << "'\n"
                                         "        exit 0\n"
                                         "    fi\n"
                                         "done\n"
                                         "PATH=${PATH#*:} exec zenity \"$@\"\n";
        fs::permissions(bin / "zenity", fs::perms::owner_all, fs::perm_options::add);
        const char* path = std::getenv("PATH");
        return {"PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
    }

    // Settings, Graphics, another resolution and F to apply it, from the launcher's focus on
    // "Load ROM": "graphics.json" holds it at once.
    static constexpr const char* kAppliedResolution = R"("res_option": "Original2x")";
    void apply_a_resolution(Window main) {
        keys(main, {XK_Down, XK_Down, XK_Return, XK_Right, XK_Return, XK_Down, XK_Left, XK_Return, XK_f});
        EXPECT_TRUE(shell_test::poll_until(
            60s,
            [&] { return shell_test::read_text(dir / "graphics.json").find(kAppliedResolution) != std::string::npos; }))
            << "the resolution was never applied\n"
            << console();
    }

    // Bright pixels in the middle third of the window, where the quit question's box stands.
    int middle_light(Window window) {
        const shell_test::WindowImage image(display, window);
        int count = 0;
        for (int y = image.height / 3; y < 2 * (image.height / 3); y++) {
            for (int x = image.width / 3; x < 2 * (image.width / 3); x++) {
                count += image.brightness(x, y) > 450 ? 1 : 0;
            }
        }
        return count;
    }

    // The close button while a game starts asks first: the quit question comes up over the
    // window and the program goes on. It opens in mouse mode, without focus: the first key
    // brings the focus to its own choice, Cancel, Left moves it to Quit and Return presses it.
    // Keys that a slow frame lost are sent again while the question stands. Then the program
    // ends as after any other quit.
    void close_and_answer_quit(Window main, const std::string& dialog) {
        SCOPED_TRACE("the close button with " + dialog + " open");
        const int before = middle_light(main);
        shell_test::send_close(display, main);
        // The question fades in: its light holds still over a few of the program's frames once
        // it is in.
        int question = 0;
        shell_test::FrameWatch frames(display, main);
        const bool asked = shell_test::poll_until(30s, [&] {
            frames.mark();
            const int first = middle_light(main);
            std::this_thread::sleep_for(200ms);
            frames.wait_frames(shell_test::kFramesPerKey, shell_test::kFrameWait);
            question = middle_light(main);
            return question > 150 && question > 4 * before && first == question;
        });
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            FAIL() << "the close button quit without asking\n" << console();
        }
        ASSERT_TRUE(asked) << "the quit question never came up (" << question << " bright pixels, " << before
                           << " before)\n"
                           << console();
        Clock::time_point next_keys = Clock::now();
        const shell_test::ChildResult r = shell_test::wait_for(pid, Clock::now() + 30s, [&] {
            if (Clock::now() >= next_keys && middle_light(main) > question / 2) {
                keys(main, {XK_Left, XK_Left, XK_Return});
                next_keys = Clock::now() + 5s;
            }
        });
        pid = -1;
        expect_quit(r, "Quit in the quit question", dialog);
    }

    // The first key bound to Up (the stick's) in player 1's keyboard profile in "controls.json";
    // -1 when the file or the binding is not there.
    static constexpr int kScancodeK = 14;
    int player_key_of_up() const {
        const std::string text = shell_test::read_text(dir / "controls.json");
        const size_t profile = text.find(R"("keyboard_mp_player_0")");
        const size_t up = text.find(R"("Y_AXIS_POS")", profile == std::string::npos ? text.size() : profile);
        const size_t id = text.find(R"("input_id":)", up == std::string::npos ? text.size() : up);
        return id == std::string::npos ? -1 : std::atoi(text.c_str() + id + std::strlen(R"("input_id":)"));
    }

    shell_test::PrivateXServer x_server;
};

TEST_F(QuitRun, TheLoadRomDialogIsClosedByEveryWayOfQuitting) {
    for (const Leave how : {Leave::Term, Leave::Int, Leave::Close}) {
        SCOPED_TRACE(name_of(how));
        const Window main = start_program();
        ASSERT_NE(main, 0u) << console();
        wait_for_launcher(main);
        // The dialog bears the program's name: it is found by it.
        ASSERT_GT(open_load_rom_dialog(main), 0);
        leave_and_expect_quit(how, main, "the Load ROM dialog");
    }
}

TEST_F(QuitRun, TheBoxesOfAFailingGameStartAreClosedByAQuit) {
    store_cartridge();
    add_needy_mod();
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

// Where no process descriptor can be had (a kernel before 5.3, a sandbox that does not know
// the call), a quit still ends the Load ROM dialog and the box of a failing game start at once.
TEST_F(QuitRun, AQuitClosesTheDialogsWhereProcessDescriptorsAreRefused) {
    if (::prctl(PR_GET_SECCOMP, 0, 0, 0, 0) < 0) {
        GTEST_SKIP() << "the kernel filters no system calls";
    }
    before_exec = &test_support::refuse_process_descriptors;
    {
        const Window main = start_program();
        ASSERT_NE(main, 0u) << console();
        wait_for_launcher(main);
        ASSERT_GT(open_load_rom_dialog(main), 0);
        leave_and_expect_quit(Leave::Term, main, "the Load ROM dialog");
    }
    store_cartridge();
    add_needy_mod();
    const Window main = start_program({"--game", "tamsel"});
    ASSERT_NE(main, 0u) << console();
    ASSERT_NE(wait_for_dialog(main), 0u) << "the mods' box never showed\n" << console();
    leave_and_expect_quit(Leave::Term, main, "the mods' box");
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
    shell_test::let_frames_pass(display, main, shell_test::kFramesPerKey, 1s);
    expect_above("after a click on the program's window, its focus, a second and its frames");

    // Another client takes the hint away: it comes back.
    XDeleteProperty(display, dialog, XInternAtom(display, "WM_TRANSIENT_FOR", False));
    XFlush(display);
    expect_above("after the hint was taken away");

    leave_and_expect_quit(Leave::Term, main, "the Load ROM dialog");
}

// The window destroyed by another client (as a window manager's kill or `xdotool windowclose`
// does) ends the program at once through its X error, with a failure's status: the zenity it
// started for the Load ROM dialog ends with it.
TEST_F(QuitRun, TheWindowDestroyedFromOutsideTakesTheLoadRomDialogWithIt) {
    const Window main = start_program();
    ASSERT_NE(main, 0u) << console();
    wait_for_launcher(main);
    const pid_t zenity = open_load_rom_dialog(main);
    ASSERT_GT(zenity, 0);
    const unsigned long long started = process_info(zenity).start;
    XDestroyWindow(display, main);
    XSync(display, False);
    const shell_test::ChildResult r = shell_test::wait_for(pid, Clock::now() + 30s);
    pid = -1;
    EXPECT_FALSE(r.timed_out) << "the program outlived its window\n" << console();
    EXPECT_EQ(r.signal, 0) << console();
    EXPECT_EQ(r.exit_status, 1) << console();
    const auto gone = [&] {
        const ProcessInfo info = process_info(zenity);
        return !info.found || info.start != started;
    };
    const bool ended = shell_test::poll_until(10s, gone, 100ms);
    if (!ended) {
        ::kill(zenity, SIGKILL);
    }
    EXPECT_TRUE(ended) << "the Load ROM dialog's zenity outlived the program";
    EXPECT_TRUE(shell_test::poll_until(10s, [&] { return windows().empty(); })) << "a window of the program stayed";
}

// The Load ROM dialog is modal: the keys that reach the program's window meanwhile (no window
// manager keeps them from it here) do nothing; once the dialog is closed, they work again from
// the focus the launcher had. Down four times and Return from "Load ROM" press Exit.
TEST_F(QuitRun, KeysDoNothingWhileTheLoadRomDialogIsOpen) {
    const Window main = start_program();
    ASSERT_NE(main, 0u) << console();
    wait_for_launcher(main);
    const pid_t zenity = open_load_rom_dialog(main);
    ASSERT_GT(zenity, 0);
    keys(main, {XK_Down, XK_Down, XK_Down, XK_Down, XK_Return});
    ASSERT_EQ(program_zenity(), zenity) << "the dialog was closed (the keys sent behind it pressed Exit)";

    // The player closes the dialog (zenity ends as if cancelled). Had the keys pressed Exit,
    // the program would end now at the latest.
    ::kill(zenity, SIGTERM);
    ASSERT_TRUE(shell_test::poll_until(10s, [&] { return windows().size() == 1; })) << "the dialog stayed";
    if (shell_test::poll_until(5s, [&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; })) {
        pid = -1;
        FAIL() << "the keys sent behind the dialog pressed Exit\n" << console();
    }
    leave_and_expect_quit(Leave::Exit, main, "the Load ROM dialog closed");
}

// The Load ROM dialog is modal for dropped files too: a mod dropped on the program's window
// meanwhile is refused with a line on the console, neither installed nor asked about (which
// would bring up the configuration over the launcher, behind the dialog). Once the dialog is
// closed, the launcher has the keys from the focus it had: Down four times and Return press Exit.
TEST_F(QuitRun, FilesDroppedWhileTheLoadRomDialogIsOpenAreNotInstalled) {
    const fs::path mod = dir / "in" / "fresh.nvm";
    fs::create_directories(mod.parent_path());
    mods_test::write_bytes(
        mod, mods_test::make_zip({{"mod.json", R"({"game_id": "tamsel", "id": "fresh", )"
                                               R"("display_name": "Fresh", "version": "1.0.0", )"
                                               R"("authors": ["Me"], "minimum_vantor_version": "0.0.0"})"}}));
    const Window main = start_program();
    ASSERT_NE(main, 0u) << console();
    wait_for_launcher(main);
    const pid_t zenity = open_load_rom_dialog(main);
    ASSERT_GT(zenity, 0);
    ASSERT_TRUE(shell_test::drop_files_on(display, main, {mod.string()}, 30s))
        << "the program's window did not take the drop\n"
        << console();
    const std::string refused = "Dropped files were not installed: the Load ROM dialog or its ROM check is under way";
    EXPECT_TRUE(shell_test::poll_until(10s, [&] { return console().find(refused) != std::string::npos; })) << console();
    ASSERT_EQ(program_zenity(), zenity) << "the Load ROM dialog was closed";

    // The player closes the dialog (zenity ends as if cancelled).
    ::kill(zenity, SIGTERM);
    ASSERT_TRUE(shell_test::poll_until(10s, [&] { return windows().size() == 1; })) << "the dialog stayed";
    leave_and_expect_quit(Leave::Exit, main, "the Load ROM dialog closed");
    std::vector<std::string> installed;
    if (fs::exists(dir / "mods")) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir / "mods")) {
            installed.push_back(entry.path().filename().string());
        }
    }
    EXPECT_TRUE(installed.empty()) << "the mods folder holds " << installed.front();
}

// A newer file of an installed mod dropped on the launcher's window, under another file name:
// the overwrite question waits with the new file staged, and Overwrite leaves the new file
// alone in the mods folder, which the mod menu's rescan then opens.
TEST_F(QuitRun, ANewerFileOfAnInstalledModDroppedOnTheWindowReplacesIt) {
    const auto packed = [](const std::string& version) {
        return mods_test::make_zip(
            {{"mod.json", R"({"game_id": "tamsel", "id": "alpha", "display_name": "Alpha", )"
                          R"("version": ")" +
                              version + R"(", "authors": ["Me"], "minimum_vantor_version": "0.0.0"})"}});
    };
    const fs::path mods = dir / "mods";
    const fs::path newer = dir / "in" / "alpha-1.1.0.nvm";
    fs::create_directories(mods);
    fs::create_directories(newer.parent_path());
    mods_test::write_bytes(mods / "alpha-1.0.0.nvm", packed("1.0.0"));
    mods_test::write_bytes(newer, packed("1.1.0"));
    const Window main = start_program();
    ASSERT_NE(main, 0u) << console();
    wait_for_launcher(main);
    ASSERT_TRUE(shell_test::drop_files_on(display, main, {newer.string()}, 30s))
        << "the program's window did not take the drop\n"
        << console();
    ASSERT_TRUE(shell_test::poll_until(30s, [&] { return fs::exists(mods / "alpha-1.1.0.nvm.new"); }))
        << "no question waits on the new file\n"
        << console();
    EXPECT_TRUE(fs::exists(mods / "alpha-1.0.0.nvm"));
    const auto listing = [&] {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(mods)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names) {
            text += name + " ";
        }
        return text;
    };
    // The focus is on Cancel; Left reaches Overwrite (and stays there). Keys that the question's
    // fade-in lost are sent again while it stands.
    auto next_keys = Clock::now();
    const auto overwritten = [&] {
        if (Clock::now() >= next_keys && fs::exists(mods / "alpha-1.1.0.nvm.new")) {
            keys(main, {XK_Left, XK_Left, XK_Return});
            next_keys = Clock::now() + 3s;
        }
        return listing() == "alpha-1.1.0.nvm ";
    };
    EXPECT_TRUE(shell_test::poll_until(60s, overwritten)) << "the mods folder holds " << listing() << "\n" << console();
    // The mod menu's refresh rescans the folder and opens the new file.
    EXPECT_TRUE(shell_test::poll_until(30s, [&] {
        return console().find("Opening mod alpha-1.1.0") != std::string::npos;
    })) << console();
}

// A chosen file that is not a ROM: the launcher's ROM selection waits for the box that says so.
TEST_F(QuitRun, TheRefusedRomBoxIsClosedByEveryWayOfQuitting) {
    // The end-to-end program knows its release, so the file is refused for what it is.
    program = TAMSEL_E2E_PATH;
    std::ofstream(dir / "not_a_rom.z64") << "not a cartridge";
    const std::pair<std::string, std::string> path = file_selection_choosing(dir / "not_a_rom.z64");
    for (const Leave how : {Leave::Int, Leave::Close, Leave::Exit, Leave::Term}) {
        SCOPED_TRACE(name_of(how));
        const Window main = start_program({}, {path});
        ASSERT_NE(main, 0u) << console();
        wait_for_launcher(main);
        keys(main, {XK_Down, XK_Return});
        ASSERT_NE(wait_for_dialog(main), 0u) << "the refused ROM's box never showed\n" << console();
        if (how == Leave::Term) {
            // A setting applied while the box waits is in its file after the quit (once is enough:
            // every way of quitting ends the same way; last, so that no other start loads it).
            apply_a_resolution(main);
        }
        leave_and_expect_quit(how, main, "the refused ROM's box");
        EXPECT_NE(console().find("[ERROR] This is not a valid ROM file."), std::string::npos) << console();
        if (how == Leave::Term) {
            EXPECT_NE(shell_test::read_text(dir / "graphics.json").find(kAppliedResolution), std::string::npos)
                << shell_test::read_text(dir / "graphics.json");
        }
    }
}

// A quit with Settings open keeps what was changed on its shown tab, as leaving the tab would:
// Background Input Mode turned off on General, the key of Up rebound on Controls (player 1, a
// keyboard player restored from the folder). Opening Settings writes nothing; nor does closing
// it with nothing changed.
TEST_F(QuitRun, AQuitWithSettingsOpenKeepsTheChangesOfItsShownTab) {
    enum class Tab { General, Controls };
    const std::pair<Leave, Tab> cases[] = {{Leave::Close, Tab::General},
                                           {Leave::Term, Tab::Controls},
                                           {Leave::Term, Tab::General},
                                           {Leave::Close, Tab::Controls}};
    for (const auto& [how, tab] : cases) {
        SCOPED_TRACE(std::string(name_of(how)) + (tab == Tab::General ? " on General" : " on Controls"));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "portable.txt") << "";
        fs::create_directory_symlink(fs::path(TAMSEL_PATH).parent_path() / "assets", dir / "assets");
        std::ofstream(dir / "player_assignment.json") << R"({"version": 1, "players": [{"type": "keyboard"}]})";
        const Window main = start_program();
        ASSERT_NE(main, 0u) << console();
        wait_for_launcher(main);
        const std::string general = shell_test::read_text(dir / "general.json");
        ASSERT_NE(general.find(R"("background_input_mode": "On")"), std::string::npos) << general;

        if (tab == Tab::General) {
            // The first Down shows the launcher's focus on "Load ROM", two more reach "Settings",
            // which opens on General; Escape closes it, and the focus is back on "Load ROM".
            keys(main, {XK_Down, XK_Down, XK_Down, XK_Return, XK_Escape});
            EXPECT_EQ(shell_test::read_text(dir / "general.json"), general);
            EXPECT_FALSE(fs::exists(dir / "general.json.bak")) << "closing Settings with no change wrote general.json";
            // Open again; Down three times reaches Background Input Mode's "On", Left and Return
            // choose "Off".
            keys(main, {XK_Down, XK_Down, XK_Return, XK_Down, XK_Down, XK_Down, XK_Left, XK_Return});
        } else {
            // "Controls" (below "Load ROM") opens the tab with player 1's card. Opening it writes
            // nothing.
            keys(main, {XK_Down, XK_Down, XK_Return});
            shell_test::let_frames_pass(display, main, shell_test::kFramesPerKey, 1s);
            EXPECT_FALSE(fs::exists(dir / "controls.json")) << "opening Settings on Controls wrote controls.json";
            // Down three times reaches the card's "Edit Profile"; Return edits the profile with
            // the focus on Up's first key, Return and K bind it.
            keys(main, {XK_Down, XK_Down, XK_Down, XK_Return, XK_Return, XK_k});
        }
        const std::string general_before_quit = shell_test::read_text(dir / "general.json");
        leave_and_expect_quit(how, main, "Settings");
        if (tab == Tab::General) {
            const std::string saved = shell_test::read_text(dir / "general.json");
            EXPECT_NE(saved.find(R"("background_input_mode": "Off")"), std::string::npos) << saved << "\n" << console();
            // Written once: the backup holds the file before the change.
            EXPECT_EQ(shell_test::read_text(dir / "general.json.bak"), general);
        } else {
            EXPECT_EQ(player_key_of_up(), kScancodeK) << shell_test::read_text(dir / "controls.json") << "\n"
                                                      << console();
            EXPECT_FALSE(fs::exists(dir / "controls.json.bak")) << "controls.json was written more than once";
            EXPECT_EQ(shell_test::read_text(dir / "general.json"), general_before_quit);
        }
    }
}

// A quit with a mod's configuration window open keeps the option changed there, as Back
// would: "Mode" turned "on" for the one mod of a fresh install. The window writes nothing
// before the quit, and the quit writes the mod's file once.
TEST_F(QuitRun, AQuitWithAModsOptionsOpenKeepsTheChangedOption) {
    for (const Leave how : {Leave::Close, Leave::Term}) {
        SCOPED_TRACE(name_of(how));
        fs::remove_all(dir / "mod_config");
        fs::create_directories(dir / "mods" / "moody");
        std::ofstream(dir / "mods" / "moody" / "mod.json")
            << R"({"game_id": "tamsel", "id": "moody", "display_name": "Moody", "version": "1.0.0", )"
            << R"("authors": ["Me"], "minimum_vantor_version": "0.0.0", "config_schema": {"options": [)"
            << R"({"id": "mode", "name": "Mode", "type": "Enum", "options": ["off", "on"], "default": "off"}]}})";
        const Window main = start_program();
        ASSERT_NE(main, 0u) << console();
        wait_for_launcher(main);
        // The first Down shows the launcher's focus on "Load ROM", three more reach "Mods", which
        // opens Settings on Manage Mods. Down reaches the mod's entry, Right twice its
        // "Configure"; Return opens its window with the focus on "Back". Down reaches Mode's
        // "off", Right and Return choose "on".
        keys(main, {XK_Down, XK_Down, XK_Down, XK_Down, XK_Return, XK_Down, XK_Right, XK_Right, XK_Return, XK_Down,
                    XK_Right, XK_Return});
        EXPECT_FALSE(fs::exists(dir / "mod_config" / "moody.json")) << "the window wrote before the quit";
        leave_and_expect_quit(how, main, "a mod's options");
        const std::string saved = shell_test::read_text(dir / "mod_config" / "moody.json");
        EXPECT_NE(saved.find(R"("mode": "on")"), std::string::npos) << saved << "\n" << console();
        EXPECT_FALSE(fs::exists(dir / "mod_config" / "moody.json.bak")) << "moody.json was written more than once";
    }
}

// A mod enabled on Manage Mods and the program quit at once, well within the second in which
// the mod list's writer waits for further changes: after the quit "mods.json" holds the change.
// Once by the close button, enabling the mod of a fresh install, and once by TERM, disabling it
// again.
TEST_F(QuitRun, AModToggledJustBeforeAQuitKeepsItsState) {
    fs::create_directories(dir / "mods" / "fresh");
    std::ofstream(dir / "mods" / "fresh" / "mod.json")
        << R"({"game_id": "tamsel", "id": "fresh", "display_name": "Fresh", "version": "1.0.0", )"
        << R"("authors": ["Me"], "minimum_vantor_version": "0.0.0", "enabled_by_default": false})";
    for (const auto& [how, enabled] : {std::pair{Leave::Close, true}, std::pair{Leave::Term, false}}) {
        SCOPED_TRACE(name_of(how));
        const Window main = start_program();
        ASSERT_NE(main, 0u) << console();
        wait_for_launcher(main);
        // "Mods" opens Settings on Manage Mods; Down reaches the mod's entry, Right its toggle.
        keys(main, {XK_Down, XK_Down, XK_Down, XK_Down, XK_Return, XK_Down, XK_Right});
        // Return flips the toggle; the quit follows as soon as the window shows it flipped (the
        // knob's grey, about 900 pixels, comes or goes).
        int before = -1;
        shell_test::FrameWatch frames(display, main);
        ASSERT_TRUE(shell_test::poll_until(30s,
                                           [&] {
                                               frames.mark();
                                               const int first = knob_grey_pixels(main);
                                               std::this_thread::sleep_for(300ms);
                                               frames.wait_frames(shell_test::kFramesPerKey,
                                                                  shell_test::kFrameWait);
                                               before = knob_grey_pixels(main);
                                               return before >= 0 && first == before;
                                           }))
            << (before < 0 ? "the window is gone (did the keys reach Exit?)\n" : "the window never held still\n")
            << console();
        shell_test::send_keys(display, main, {XK_Return}, 0ms);
        ASSERT_TRUE(shell_test::poll_until(
            60s, [&] { return std::abs(knob_grey_pixels(main) - before) > 300; }, 10ms))
            << "the toggle never moved (" << before << " grey pixels)\n"
            << console();
        leave_and_expect_quit(how, main, "Manage Mods");
        const std::string text = shell_test::read_text(dir / "mods.json");
        ASSERT_FALSE(text.empty()) << "no mod list was written\n" << console();
        const nlohmann::json list = nlohmann::json::parse(text);
        EXPECT_EQ(list["enabled_mods"], enabled ? nlohmann::json::array({"fresh"}) : nlohmann::json::array()) << text;
        EXPECT_EQ(list["mod_order"], nlohmann::json::array({"fresh"})) << text;
    }
}

// A click on Settings' General tab sent in one burst with the quit, nothing between them: the
// program takes the quit from the same read of its window's events, and the click still
// chooses Background Input Mode's "Off" before Settings is saved. Once by the close button and
// once by TERM.
TEST_F(QuitRun, AClickRightBeforeAQuitCountsInTheSavedSettings) {
    for (const Leave how : {Leave::Close, Leave::Term}) {
        SCOPED_TRACE(name_of(how));
        fs::remove(dir / "general.json");
        fs::remove(dir / "general.json.bak");
        const Window main = start_program();
        ASSERT_NE(main, 0u) << console();
        wait_for_launcher(main);
        // The first Down shows the launcher's focus on "Load ROM", two more reach "Settings",
        // which opens on General.
        keys(main, {XK_Down, XK_Down, XK_Down, XK_Return});
        const std::string general = shell_test::read_text(dir / "general.json");
        ASSERT_NE(general.find(R"("background_input_mode": "On")"), std::string::npos) << general;
        XWindowAttributes attributes{};
        ASSERT_NE(XGetWindowAttributes(display, main, &attributes), 0);
        const int x = attributes.width * kOffX / 1000;
        const int y = attributes.height * kOffY / 1000;
        shell_test::send_motion(display, main, x, y);
        shell_test::send_click(display, main, x, y);
        leave_and_expect_quit(how, main, "Settings");
        const std::string saved = shell_test::read_text(dir / "general.json");
        EXPECT_NE(saved.find(R"("background_input_mode": "Off")"), std::string::npos) << saved << "\n" << console();
    }
}

// A mod turned on with the key sent in one burst with TERM, and the window destroyed by
// another client late in the quit (as when a session ends): the program ends through its X
// error at its next touch of the window (its last frame's, or its own close of the window
// after the runtime returned), status 1, with no static destructor run. The mod list holds
// the change all the same.
TEST_F(QuitRun, AModToggledJustBeforeAQuitEndedByAnXErrorKeepsItsState) {
    fs::create_directories(dir / "mods" / "fresh");
    std::ofstream(dir / "mods" / "fresh" / "mod.json")
        << R"({"game_id": "tamsel", "id": "fresh", "display_name": "Fresh", "version": "1.0.0", )"
        << R"("authors": ["Me"], "minimum_vantor_version": "0.0.0", "enabled_by_default": false})";
    const Window main = start_program();
    ASSERT_NE(main, 0u) << console();
    wait_for_launcher(main);
    // "Mods" opens Settings on Manage Mods; Down reaches the mod's entry, Right its toggle.
    keys(main, {XK_Down, XK_Down, XK_Down, XK_Down, XK_Return, XK_Down, XK_Right});
    int still = -1;
    ASSERT_TRUE(shell_test::poll_until(30s,
                                       [&] {
                                           const int first = knob_grey_pixels(main);
                                           std::this_thread::sleep_for(300ms);
                                           still = knob_grey_pixels(main);
                                           return still >= 0 && first == still;
                                       }))
        << "the window never held still\n"
        << console();
    ASSERT_FALSE(fs::exists(dir / "mods.json")) << "the list was written before the change";
    // Return flips the toggle; TERM follows at once.
    shell_test::send_keys(display, main, {XK_Return}, 0ms);
    XSync(display, False); // the key is the program's before the signal (see leave_and_expect_quit)
    ::kill(pid, SIGTERM);
    const auto has_thread = [&](const char* name) {
        std::error_code error;
        for (const fs::directory_entry& task :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            // A thread that ends while its name is read leaves a read error, not a name.
            std::ifstream comm(task.path() / "comm");
            std::string line;
            if (std::getline(comm, line) && line.rfind(name, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    // The window goes once the program has nothing more to draw for the quit (the mod list is
    // written, or the gfx thread, which draws, is gone), while the program is stopped and has
    // not closed the window itself.
    ASSERT_TRUE(shell_test::poll_until(
        60s, [&] { return fs::exists(dir / "mods.json") || !has_thread("Gfx Thread"); }, 0ms))
        << "the quit never ended the gfx thread\n"
        << console();
    ::kill(pid, SIGSTOP);
    ASSERT_TRUE(shell_test::poll_until(10s, [&] { return process_state() == 'T'; }, 0ms)) << "the program never stopped";
    XWindowAttributes attributes{};
    const bool missed = XGetWindowAttributes(display, main, &attributes) == 0;
    if (!missed) {
        XDestroyWindow(display, main);
        XSync(display, False);
    }
    ::kill(pid, SIGCONT);
    ASSERT_FALSE(missed) << "the program closed its window before the test could destroy it";
    const shell_test::ChildResult r = shell_test::wait_for(pid, Clock::now() + 30s);
    pid = -1;
    EXPECT_FALSE(r.timed_out) << console();
    EXPECT_EQ(r.exit_status, 1) << console();
    EXPECT_NE(console().find("Exiting with exit status '1'. Function on_x_error"), std::string::npos) << console();
    const std::string text = shell_test::read_text(dir / "mods.json");
    ASSERT_FALSE(text.empty()) << "no mod list was written\n" << console();
    EXPECT_EQ(nlohmann::json::parse(text)["enabled_mods"], nlohmann::json::array({"fresh"})) << text;
}

// With a game starting, the close button asks first; the question's Quit closes the box.
TEST_F(QuitRun, TheQuitQuestionOfTheCloseButtonClosesTheBoxesOfAFailingGameStart) {
    store_cartridge();
    add_needy_mod();
    Window main = start_program({"--game", "tamsel"});
    ASSERT_NE(main, 0u) << console();
    ASSERT_NE(wait_for_dialog(main), 0u) << "the mods' box never showed\n" << console();
    close_and_answer_quit(main, "the mods' box");
    if (HasFatalFailure()) {
        return;
    }
    fs::remove_all(dir / "mods");

    store_cartridge();
    main = start_program();
    ASSERT_NE(main, 0u) << console();
    wait_for_launcher(main);
    std::ofstream(dir / "tamsel.z64", std::ios::trunc) << "damaged";
    keys(main, {XK_Down, XK_Return});
    ASSERT_NE(wait_for_dialog(main), 0u) << "the stored ROM's box never showed\n" << console();
    close_and_answer_quit(main, "the stored ROM's box");
}

} // namespace
