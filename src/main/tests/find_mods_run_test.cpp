// The program built with its discovery address pointing at the local test server, run as a
// user runs it on the X display the tests run under: Mods from the launcher, the next tab
// ("Find Mods"), Download on the one mod offered: the mod lands in the mods folder.
#include "child_process.h"
#include "x11_window.h"
#include "zip_builder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace find_mods_run_test {

namespace fs = std::filesystem;

constexpr const char* kWindowTitle = "Tamsel : Velmorant";

class FindModsRun : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("tamsel_find_mods_run_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "server" / "root");
        std::ofstream(dir / "portable.txt") << "";
        fs::create_directory_symlink(fs::path(TAMSEL_FIND_MODS_PATH).parent_path() / "assets", dir / "assets");
        mods_test::write_bytes(
            dir / "server" / "root" / "speed.nvm",
            mods_test::make_zip(
                {{"mod.json", R"({"game_id": "tamsel", "id": "speed", "display_name": "Speed Mod",)"
                              R"( "version": "1.0.0", "authors": ["Me"], "minimum_vantor_version": "0.0.1"})"}}));
        const std::string base = "http://127.0.0.1:" + std::string(TAMSEL_FIND_MODS_PORT);
        std::ofstream(dir / "server" / "root" / "discovery.json")
            << R"({"Speed Mod": {"id": "speed", "version": "1.0.0", "game_id": "tamsel", "file_url": ")" + base +
                   R"(/files/speed.nvm"}})";
        start_server();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (server_pid > 0) {
            ::kill(server_pid, SIGTERM);
            ::waitpid(server_pid, nullptr, 0);
        }
        if (display != nullptr) {
            XCloseDisplay(display);
        }
        fs::remove_all(dir);
    }

    void start_server() {
        const std::string script = TAMSEL_HTTP_SERVER_SCRIPT;
        const std::string root = (dir / "server" / "root").string();
        const std::string port_file = (dir / "server" / "port").string();
        const std::string log = (dir / "server" / "requests.log").string();
        const std::string port = TAMSEL_FIND_MODS_PORT;
        std::vector<char*> argv = {const_cast<char*>("python3"),
                                   const_cast<char*>(script.c_str()),
                                   const_cast<char*>(root.c_str()),
                                   const_cast<char*>(port_file.c_str()),
                                   const_cast<char*>(log.c_str()),
                                   const_cast<char*>(port.c_str()),
                                   nullptr};
        ASSERT_EQ(posix_spawnp(&server_pid, "python3", nullptr, nullptr, argv.data(), environ), 0);
        ASSERT_TRUE(shell_test::poll_until(
            std::chrono::seconds(10), [&] { return fs::exists(port_file); }, std::chrono::milliseconds(50)))
            << "the test server could not listen on port " << port;
    }

    void press(Window window, std::initializer_list<KeySym> keys) { shell_test::send_keys(display, window, keys); }

    std::string console() const { return shell_test::read_text(dir / "console.txt"); }

    fs::path dir;
    Display* display = nullptr;
    pid_t pid = -1;
    pid_t server_pid = -1;
};

TEST_F(FindModsRun, DownloadInstallsTheModOfferedByTheDiscoveryDocument) {
    pid = shell_test::start_program(dir, TAMSEL_FIND_MODS_PATH, {"--show-console"},
                                    {{"SDL_VIDEODRIVER", "x11"}, {"SDL_AUDIODRIVER", "dummy"}});
    Window window = 0;
    ASSERT_TRUE(shell_test::poll_until(
        std::chrono::seconds(60),
        [&] {
            window = shell_test::find_window(display, DefaultRootWindow(display), kWindowTitle);
            return window != 0;
        },
        std::chrono::milliseconds(100)))
        << console();
    ASSERT_TRUE(shell_test::wait_for_launcher(display, window, std::chrono::seconds(90)))
        << "the launcher never settled\n"
        << console();
    // The first Down shows the focus on "Load ROM", three more reach "Mods"; Enter opens the
    // modal with the focus on the tab row's first tab; four Rights (Graphics, Controls, Sound)
    // reach "Find Mods" ("Manage Mods" cannot be picked in the row) and Enter shows it.
    press(window,
          {XK_Down, XK_Down, XK_Down, XK_Down, XK_Return, XK_Right, XK_Right, XK_Right, XK_Right, XK_Return});
    // The document arrives: the server has sent it, and the page shows its card in its next
    // updates.
    ASSERT_TRUE(shell_test::poll_until(
        std::chrono::seconds(30),
        [&] {
            return shell_test::read_text(dir / "server" / "requests.log").find("/files/discovery.json") !=
                   std::string::npos;
        },
        std::chrono::milliseconds(100)))
        << "the page never asked for the discovery document\n"
        << console();
    shell_test::let_frames_pass(display, window, 2 * shell_test::kFramesPerKey, std::chrono::milliseconds(500));
    // Down into the search field, to the sort button, to the card's button; Enter downloads.
    press(window, {XK_Down, XK_Down, XK_Down, XK_Return});
    EXPECT_TRUE(shell_test::poll_until(
        std::chrono::seconds(30), [&] { return fs::exists(dir / "mods" / "speed.nvm"); },
        std::chrono::milliseconds(100)))
        << console() << shell_test::read_text(dir / "server" / "requests.log");
}

} // namespace find_mods_run_test
