// The program as a user runs it, with no game ROM, on the X display the tests run under: two
// mods on Manage Mods, one dragged past the other with the mouse, then the details panel's
// switch and "Configure" clicked. Both act on the dragged mod, which the panel shows: the mod
// list ("mods.json") switches it, and its own options file ("mod_config") is the one written.
#include "launcher_run.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace mods_run_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Layout of Manage Mods in a 1280 x 720 window: the list's two entries on the left, the
// switch and "Configure" at the foot of the details panel.
constexpr int kEntryX = 250;
constexpr int kFirstEntryY = 140;
constexpr int kSecondEntryY = 228;
constexpr int kSwitchX = 500;
constexpr int kSwitchY = 573;
constexpr int kKnobX = 475;
constexpr int kConfigureX = 1157;
constexpr int kConfigureY = 572;

class ModsRun : public shell_test::LauncherRun {
protected:
    ModsRun() : LauncherRun("mods_run") {}

    // A mod of one option, off at the start.
    void write_mod(const std::string& id, const std::string& name) {
        fs::create_directories(dir / "mods" / id);
        std::ofstream(dir / "mods" / id / "mod.json")
            << R"({"game_id": "tamsel", "id": ")" << id << R"(", "display_name": ")" << name
            << R"(", "version": "1.0.0", "authors": ["Me"], "minimum_vantor_version": "0.0.0",)"
            << R"( "enabled_by_default": false, "config_schema": {"options": [)"
            << R"({"id": "mode", "name": "Mode", "type": "Enum", "options": ["off", "on"], "default": "off"}]}})";
    }

    // A place on the window given in units of a 1280 x 720 window (the UI scales with it).
    struct Point {
        int x;
        int y;
    };
    Point at(Window window, int x, int y) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        return {x * attributes.width / 1280, y * attributes.height / 720};
    }

    // Every fourth pixel of the window in both directions from its share (x0, y0) to
    // (x1, y1), given in parts of its size; empty while it is not shown.
    std::vector<unsigned long> picture(Window window, double x0, double y0, double x1, double y1) {
        std::vector<unsigned long> out;
        const shell_test::WindowImage image(display, window);
        for (int y = int(y0 * image.height); image && y < int(y1 * image.height); y += 4) {
            for (int x = int(x0 * image.width); x < int(x1 * image.width); x += 4) {
                out.push_back(image.pixel(x, y));
            }
        }
        return out;
    }
    // The colour at `point` as 0xRRGGBB; -1 while the window is not shown.
    long colour_at(Window window, Point point) {
        const shell_test::WindowImage image(display, window);
        return image ? long(image.pixel(point.x, point.y)) : -1;
    }
    // The knob of the details panel's switch, light grey while it is off, is where a light
    // grey is: the page of Manage Mods is shown.
    bool switch_knob_shown(Window window) {
        const long pixel = colour_at(window, at(window, kKnobX, kSwitchY));
        const int r = int((pixel >> 16) & 0xFF);
        const int g = int((pixel >> 8) & 0xFF);
        const int b = int(pixel & 0xFF);
        return pixel >= 0 && r >= 170 && std::abs(r - g) <= 6 && std::abs(g - b) <= 6;
    }

    // The pointer taken to `point` (the server's own pointer, as a mouse moves it), then the
    // first button pressed or released there.
    void button(Window window, Point point, bool press) {
        shell_test::warp_pointer(display, window, point.x, point.y);
        shell_test::send_button(display, window, point.x, point.y, press);
    }
    void click(Window window, Point point) {
        button(window, point, true);
        button(window, point, false);
    }
    // Presses at `from`, moves the pointer to `to` in steps of a few pixels, lets go there.
    void drag(Window window, Point from, Point to) {
        button(window, from, true);
        constexpr int kSteps = 20;
        for (int step = 1; step <= kSteps; step++) {
            shell_test::warp_pointer(display, window, from.x + (to.x - from.x) * step / kSteps,
                                     from.y + (to.y - from.y) * step / kSteps);
            // A pace a hand could keep; the program takes the moves in order however slow it is.
            std::this_thread::sleep_for(30ms);
        }
        button(window, to, false);
    }

    // The mod list as written; an empty object while there is none to read.
    nlohmann::json written_list() const {
        const nlohmann::json list = nlohmann::json::parse(shell_test::read_text(dir / "mods.json"), nullptr, false);
        return list.is_object() ? list : nlohmann::json::object();
    }
    // Waits until "mods.json" holds the load order `order`.
    bool wait_for_order(const nlohmann::json& order) {
        return shell_test::poll_until(
            30s, [&] { return written_list().value("mod_order", nlohmann::json()) == order; }, 100ms);
    }
};

// Alpha switched on with the mouse (the mouse taken up: from then on a press focuses what it
// presses), dragged below Beta, then the switch: Alpha goes off again, Beta stays off. Alpha
// dragged back to the top, then "Configure" and Escape (Back): Alpha's options file is
// written, Beta's not.
TEST_F(ModsRun, AfterADragTheSwitchAndConfigureActOnTheDraggedMod) {
    write_mod("alpha", "Alpha");
    write_mod("beta", "Beta");
    std::ofstream(dir / "mods.json") << R"({"enabled_mods": [], "mod_order": ["alpha", "beta"]})";
    const Window window = start_program();
    ASSERT_NE(window, 0u) << console();
    // The launcher takes keys once it has faded in: its menu (the left third below the top
    // third; the title above it keeps moving) holds still.
    EXPECT_TRUE(shell_test::poll_until(60s,
                                       [&] {
                                           const std::vector<unsigned long> first =
                                               picture(window, 0, 1.0 / 3, 1.0 / 3, 1);
                                           std::this_thread::sleep_for(500ms);
                                           const std::vector<unsigned long> second =
                                               picture(window, 0, 1.0 / 3, 1.0 / 3, 1);
                                           bool lit = false;
                                           for (const unsigned long pixel : second) {
                                               lit = lit || pixel != 0;
                                           }
                                           return lit && first == second;
                                       }))
        << "the launcher never settled\n"
        << console();
    // The first Down shows the launcher's focus on "Load ROM", three more reach "Mods", which
    // opens Settings on Manage Mods.
    press(window, {XK_Down, XK_Down, XK_Down, XK_Down, XK_Return});
    ASSERT_TRUE(shell_test::poll_until(
        60s, [&] { return switch_knob_shown(window); }, 100ms))
        << "Manage Mods never showed\n"
        << console();

    const auto enabled_mods = [&] { return written_list().value("enabled_mods", nlohmann::json::array()); };
    click(window, at(window, kSwitchX, kSwitchY));
    ASSERT_TRUE(shell_test::poll_until(
        30s, [&] { return enabled_mods() == nlohmann::json::array({"alpha"}); }, 100ms))
        << "the switch never turned Alpha on: " << written_list().dump() << "\n"
        << console();

    drag(window, at(window, kEntryX, kFirstEntryY), at(window, kEntryX, kSecondEntryY + 40));
    ASSERT_TRUE(wait_for_order(nlohmann::json::array({"beta", "alpha"})))
        << "the drop never reached the mod list: " << written_list().dump() << "\n"
        << console();
    click(window, at(window, kSwitchX, kSwitchY));
    EXPECT_TRUE(shell_test::poll_until(
        30s, [&] { return enabled_mods() != nlohmann::json::array({"alpha"}); }, 100ms))
        << "the switch changed nothing\n"
        << console();
    EXPECT_EQ(enabled_mods(), nlohmann::json::array()) << written_list().dump();

    drag(window, at(window, kEntryX, kSecondEntryY), at(window, kEntryX, kFirstEntryY - 30));
    ASSERT_TRUE(wait_for_order(nlohmann::json::array({"alpha", "beta"}))) << written_list().dump() << "\n" << console();
    const Point knob = at(window, kKnobX, kSwitchY);
    const long knob_colour = colour_at(window, knob);
    click(window, at(window, kConfigureX, kConfigureY));
    // The options' window comes up over the page and hides the switch; Escape on its "Back"
    // closes it.
    EXPECT_TRUE(shell_test::poll_until(
        30s, [&] { return colour_at(window, knob) != knob_colour; }, 100ms))
        << "no options' window came up\n"
        << console();
    press(window, {XK_Escape});
    EXPECT_TRUE(shell_test::poll_until(
        30s, [&] { return fs::exists(dir / "mod_config" / "alpha.json"); }, 100ms))
        << "Alpha's options were never written\n"
        << console();
    EXPECT_FALSE(fs::exists(dir / "mod_config" / "beta.json"));
}

} // namespace mods_run_test
