// The program as a user runs it, with no game ROM, on the X display the tests run under:
// Controls from the launcher, "Assign players", a key claims player 1 and the add-keyboard
// pill, which the claim focuses, player 2, Confirm: "player_assignment.json" holds both, and
// the next start restores them.
#include "launcher_run.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace controls_run_test {

namespace fs = std::filesystem;

class ControlsRun : public shell_test::LauncherRun {
protected:
    ControlsRun() : LauncherRun("controls_run") {}

    // The summed colour of empty spots of the configuration window (beside and below the
    // player cards); 0 when the window cannot be read.
    int backdrop_level(Window window) {
        const shell_test::WindowImage image(display, window);
        if (!image) {
            return 0;
        }
        int level = 0;
        for (const auto& [fx, fy] : {std::pair{0.08, 0.42}, std::pair{0.94, 0.83}, std::pair{0.23, 0.9}}) {
            level += image.brightness(static_cast<int>(fx * image.width), static_cast<int>(fy * image.height));
        }
        return level;
    }
    // The Assign Players box's backdrop lifts the page behind it well above its own level.
    bool backdrop_lifted(Window window) { return backdrop_level(window) > page_level + 60; }

    // Waits until the backdrop is up (or down) and holds still over a few frames: the box has
    // faded in (or out) and takes keys.
    bool box_shown(Window window, bool shown) {
        shell_test::FrameWatch frames(display, window);
        return shell_test::poll_until(
            std::chrono::seconds(30),
            [&] {
                frames.mark();
                const int first = backdrop_level(window);
                frames.wait_frames(shell_test::kFramesPerKey, shell_test::kFrameWait);
                const int second = backdrop_level(window);
                return second > 0 && first == second && backdrop_lifted(window) == shown;
            },
            std::chrono::milliseconds(100));
    }
    // The level of the Controls page once it holds still over a few frames; 0 when the window
    // cannot be read.
    int settled_backdrop_level(Window window) {
        shell_test::FrameWatch frames(display, window);
        int level = 0;
        shell_test::poll_until(std::chrono::seconds(30), [&] {
            frames.mark();
            const int first = backdrop_level(window);
            frames.wait_frames(shell_test::kFramesPerKey, shell_test::kFrameWait);
            level = backdrop_level(window);
            return level > 0 && first == level;
        });
        return level;
    }

    // The pixels of the recording dot's red in the window: a binding button shows the dot while
    // it scans for the next key. -1 while the window cannot be read.
    int recording_red_pixels(Window window) {
        const shell_test::WindowImage image(display, window);
        if (!image) {
            return -1;
        }
        int count = 0;
        for (int y = 0; y < image.height; y += 2) {
            for (int x = 0; x < image.width; x += 2) {
                const unsigned long pixel = image.pixel(x, y);
                count += ((pixel >> 16) & 0xFF) > 200 && ((pixel >> 8) & 0xFF) < 100 && (pixel & 0xFF) < 90 ? 1 : 0;
            }
        }
        return count;
    }

    // Whether the Controls page is shown with no box over it, holding still: its level is the
    // one measured before the box (the launcher's picture is far brighter).
    bool page_shown(Window window) {
        shell_test::FrameWatch frames(display, window);
        return shell_test::poll_until(
            std::chrono::seconds(30),
            [&] {
                frames.mark();
                const int first = backdrop_level(window);
                frames.wait_frames(shell_test::kFramesPerKey, shell_test::kFrameWait);
                const int second = backdrop_level(window);
                return first == second && std::abs(second - page_level) < 30;
            },
            std::chrono::milliseconds(100));
    }

    // From the launcher: the first Down shows the focus, the second reaches "Controls"; Enter
    // opens the tab, Down reaches "Assign players", and Enter opens the box on a new
    // assignment. Returns once the box takes keys; false when it never came.
    bool open_assignment(Window window) {
        shell_test::send_keys(display, window, {XK_Down, XK_Down, XK_Return, XK_Down});
        page_level = settled_backdrop_level(window);
        if (page_level <= 0) {
            ADD_FAILURE() << "the Controls page never held still\n" << console();
            return false;
        }
        shell_test::send_keys(display, window, {XK_Return});
        if (!box_shown(window, true)) {
            ADD_FAILURE() << "the Assign Players box never showed\n" << console();
            return false;
        }
        return true;
    }

    // Two keyboard players confirmed in a new assignment: A claims player 1, Enter on the pill
    // adds player 2 and Enter confirms.
    bool assign_two_keyboard_players(Window window) {
        if (!open_assignment(window)) {
            return false;
        }
        shell_test::send_keys(display, window, {XK_a, XK_Return, XK_Return});
        if (!shell_test::poll_until(std::chrono::seconds(60), [&] { return keyboard_players() == 2; })) {
            ADD_FAILURE() << "two keyboard players were never saved\n" << console();
            return false;
        }
        return true;
    }

    int page_level = 0;

    size_t keyboard_players() const {
        const std::string text = shell_test::read_text(dir / "player_assignment.json");
        size_t count = 0;
        for (size_t at = text.find("\"keyboard\""); at != std::string::npos; at = text.find("\"keyboard\"", at + 1)) {
            count++;
        }
        return count;
    }
};

TEST_F(ControlsRun, TwoKeyboardPlayersAreSavedAndRestoredAtTheNextStart) {
    Window window = start_program();
    ASSERT_NE(window, 0u);
    // Launcher: Down shows the focus on "Load ROM", a second reaches "Controls"; Enter opens
    // the controls tab. Down reaches "Assign players"; Enter opens the modal and starts an
    // assignment, in which A claims player 1.
    ASSERT_TRUE(open_assignment(window));
    shell_test::send_keys(display, window, {XK_a});
    // The claim shows the focus on the pill of player 2's card: Enter adds a keyboard player,
    // the focus moves on to "Confirm", and Enter confirms.
    shell_test::send_keys(display, window, {XK_Return, XK_Return});
    EXPECT_TRUE(shell_test::poll_until(std::chrono::seconds(60), [&] { return keyboard_players() == 2; }))
        << shell_test::read_text(dir / "player_assignment.json") << "\n"
        << console();
    EXPECT_NE(console().find("[assignment] saved 2 player(s)"), std::string::npos) << console();
    stop_program();

    window = start_program();
    ASSERT_NE(window, 0u);
    EXPECT_NE(console().find("[assignment] restored 2 player(s)"), std::string::npos) << console();
}

// Confirm and "Keep players", each taken by a key pressed and released at once with nothing
// after it, close the box in the frame that takes them; the next key is the Controls page's
// (Escape there closes the configuration, which writes "controls.json").
TEST_F(ControlsRun, ConfirmAndKeepPlayersCloseTheBoxWithNoFurtherEvent) {
    const Window window = start_program();
    ASSERT_NE(window, 0u);
    // The box on a new assignment; Space claims player 1 with the keyboard, which focuses the
    // pill on player 2's card; two Tabs reach "Confirm" past "Retry".
    ASSERT_TRUE(open_assignment(window));
    shell_test::send_keys(display, window, {XK_space, XK_Tab, XK_Tab});
    shell_test::send_keys(display, window, {XK_Return});
    ASSERT_TRUE(shell_test::poll_until(std::chrono::seconds(60), [&] { return keyboard_players() == 1; })) << console();
    EXPECT_TRUE(box_shown(window, false)) << "the box stayed after Confirm";

    // Enter on "Assign players" again: the box on the committed players, "Keep players"
    // focused; Enter keeps them.
    shell_test::send_keys(display, window, {XK_Return});
    ASSERT_TRUE(box_shown(window, true)) << console();
    shell_test::send_keys(display, window, {XK_Return});
    EXPECT_TRUE(box_shown(window, false)) << "the box stayed after Keep players";
    EXPECT_EQ(keyboard_players(), 1u);

    const fs::path controls = dir / "controls.json";
    fs::remove(controls);
    shell_test::send_keys(display, window, {XK_Escape});
    EXPECT_TRUE(shell_test::poll_until(
        std::chrono::seconds(60), [&] { return fs::exists(controls); }, std::chrono::milliseconds(100)))
        << console();
}

// Keys sent at once right after the claim act on the box as the claim left it: Down reaches
// the pill on player 2's card, a second Down "Confirm", Enter confirms. In the review that
// "Assign players" then opens, Escape closes the box keeping the players; the next Escape
// is the Controls page's and closes the configuration (which writes "controls.json").
TEST_F(ControlsRun, KeysSentWithTheClaimConfirmAndEscapeClosesTheReview) {
    const Window window = start_program();
    ASSERT_NE(window, 0u);
    // The box on a new assignment, as the launcher's keys leave it.
    ASSERT_TRUE(open_assignment(window));
    shell_test::send_keys(display, window, {XK_a, XK_Down, XK_Down, XK_Return}, std::chrono::milliseconds(0));
    ASSERT_TRUE(shell_test::poll_until(std::chrono::seconds(60), [&] { return keyboard_players() == 1; })) << console();
    ASSERT_TRUE(box_shown(window, false)) << "the box stayed after Confirm";

    // Enter on "Assign players" again: the review of the committed player.
    shell_test::send_keys(display, window, {XK_Return});
    ASSERT_TRUE(box_shown(window, true)) << console();
    const fs::path controls = dir / "controls.json";
    fs::remove(controls);
    // Escape closes the review: the box goes, and the Controls page stays (closing the
    // configuration would show the launcher and write "controls.json").
    shell_test::send_keys(display, window, {XK_Escape});
    EXPECT_TRUE(page_shown(window)) << "Escape in the review did not go back to the Controls page\n" << console();
    EXPECT_FALSE(fs::exists(controls)) << "Escape in the review closed the configuration";
    shell_test::send_keys(display, window, {XK_Escape});
    EXPECT_TRUE(shell_test::poll_until(
        std::chrono::seconds(60), [&] { return fs::exists(controls); }, std::chrono::milliseconds(100)))
        << "the box stayed open after Escape in its review\n"
        << console();
    EXPECT_EQ(keyboard_players(), 1u);
    const std::string text = console();
    const size_t saved = text.find("[assignment] saved 1 player(s)");
    EXPECT_NE(saved, std::string::npos) << text;
    EXPECT_EQ(text.find("[assignment] saved", saved + 1), std::string::npos) << text;
}

// Two keyboard players; in Edit Profile of the second, the binding scan gives Up the W key,
// which the first player plays Up with. "controls.json" (written when the configuration
// closes) then holds W for the second player alone, the first keeping its other keys; the
// next start changes none of them (closing the configuration there writes the same file).
TEST_F(ControlsRun, AKeyBoundForTheSecondKeyboardPlayerLeavesTheFirst) {
    Window window = start_program();
    ASSERT_NE(window, 0u);
    // As above: two keyboard players confirmed.
    ASSERT_TRUE(assign_two_keyboard_players(window));
    // From "Assign players": Down reaches player 1's drop-down and then its "Edit Profile",
    // Right player 2's; Enter shows its bindings with the focus on Up's first button, Enter
    // there starts the scan and W is bound. Escape closes the configuration.
    const fs::path controls = dir / "controls.json";
    fs::remove(controls);
    const int red_before = recording_red_pixels(window);
    shell_test::send_keys(display, window, {XK_Down, XK_Down, XK_Right, XK_Return, XK_Return});
    // The scan records (its dot is shown) before W is pressed.
    ASSERT_TRUE(shell_test::poll_until(
        std::chrono::seconds(30), [&] { return recording_red_pixels(window) > red_before + 50; },
        std::chrono::milliseconds(100)))
        << "the scan never started (" << recording_red_pixels(window) << " red pixels, " << red_before << " before)\n"
        << console();
    shell_test::send_keys(display, window, {XK_w, XK_Escape});
    ASSERT_TRUE(shell_test::poll_until(
        std::chrono::seconds(60), [&] { return fs::exists(controls); }, std::chrono::milliseconds(100)))
        << console();
    const std::string written = shell_test::read_text(controls);
    const auto up_of = [&](const std::string& text, int player) {
        const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
        if (root.is_discarded() || !root.contains("profiles")) {
            return nlohmann::json();
        }
        for (const nlohmann::json& profile : root["profiles"]) {
            if (profile.value("key", "") == "keyboard_mp_player_" + std::to_string(player)) {
                return profile["mappings"]["Y_AXIS_POS"][0];
            }
        }
        return nlohmann::json();
    };
    const nlohmann::json key_w = {{"input_type", 1}, {"input_id", 26}};
    EXPECT_EQ(up_of(written, 1), key_w) << written;
    EXPECT_EQ(up_of(written, 0), (nlohmann::json{{"input_type", 0}, {"input_id", 0}})) << written;
    stop_program();

    window = start_program();
    ASSERT_NE(window, 0u);
    ASSERT_NE(console().find("[assignment] restored 2 player(s)"), std::string::npos) << console();
    fs::remove(controls);
    shell_test::send_keys(display, window, {XK_Down, XK_Down, XK_Return, XK_Escape});
    ASSERT_TRUE(shell_test::poll_until(
        std::chrono::seconds(60), [&] { return fs::exists(controls); }, std::chrono::milliseconds(100)))
        << console();
    EXPECT_EQ(shell_test::read_text(controls), written) << "the start changed a key";
}

// The first binding of a game input in the profile of this key in a "controls.json" text;
// null when the text or the profile is not there.
nlohmann::json saved_binding(const std::string& text, const std::string& profile_key, const char* input) {
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.contains("profiles")) {
        return nlohmann::json();
    }
    for (const nlohmann::json& profile : root["profiles"]) {
        if (profile.value("key", "") == profile_key) {
            return profile["mappings"][input][0];
        }
    }
    return nlohmann::json();
}

// Edit Profile pressed with the mouse leaves the focus on the first binding; the wheel
// takes the list to its end, and a click on D-Pad Left's key cell starts the scan on that
// row, with the list left where it is: the next key is D-Pad Left's, written to
// "controls.json" when the configuration closes.
TEST_F(ControlsRun, AClickOnAKeyCellOfTheScrolledListBindsThatRow) {
    const Window window = start_program();
    ASSERT_NE(window, 0u);
    // Two keyboard players: the launcher's "Controls", "Assign players", A claims player 1,
    // Return on the pill adds player 2, Return confirms.
    ASSERT_TRUE(assign_two_keyboard_players(window));

    // Places on a 1280 x 720 window, scaled to the window's size.
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
    const auto at_x = [&](int x) { return attributes.width * x / 1280; };
    const auto at_y = [&](int y) { return attributes.height * y / 720; };
    const auto seen = [&](const std::function<bool(const shell_test::WindowImage&)>& shows) {
        return shell_test::poll_until(
            std::chrono::seconds(20),
            [&] {
                const shell_test::WindowImage image(display, window);
                return image && shows(image);
            },
            std::chrono::milliseconds(100));
    };
    // Player 1's card shows its keyboard (about 77 x 49 at (495, 292)).
    ASSERT_TRUE(seen([&](const shell_test::WindowImage& image) {
        long level = 0;
        for (int y = 292; y < 341; y += 2) {
            for (int x = 495; x < 572; x += 2) {
                level += image.brightness(at_x(x), at_y(y));
            }
        }
        return level > 150000;
    })) << "no keyboard on player 1's card";
    // The list's scroll bar at x 630: the thumb (brighter than its track) at the top or the
    // bottom of the track, which runs from y 175 to 600.
    const auto thumb = [&](const shell_test::WindowImage& image, int y) {
        return image.brightness(at_x(630), at_y(y)) > 90;
    };

    shell_test::send_motion(display, window, at_x(533), at_y(483));
    shell_test::send_click(display, window, at_x(533), at_y(483)); // player 1's "Edit Profile"
    ASSERT_TRUE(seen([&](const shell_test::WindowImage& image) { return thumb(image, 180) && !thumb(image, 595); }))
        << "Edit Profile showed no list";
    shell_test::send_motion(display, window, at_x(300), at_y(400));
    shell_test::send_wheel(display, window, at_x(300), at_y(400), 20);
    ASSERT_TRUE(seen([&](const shell_test::WindowImage& image) { return !thumb(image, 180) && thumb(image, 595); }))
        << "the wheel left the list short of its end";

    // D-Pad Left's first key cell, the second row from the end; pressed, it shows the red
    // dot of the scan where it was.
    const fs::path controls = dir / "controls.json";
    fs::remove(controls);
    shell_test::send_motion(display, window, at_x(351), at_y(531));
    shell_test::send_click(display, window, at_x(351), at_y(531));
    ASSERT_TRUE(seen([&](const shell_test::WindowImage& image) {
        const unsigned long pixel = image.pixel(at_x(351), at_y(531));
        return ((pixel >> 16) & 0xFF) > 150 && ((pixel >> 8) & 0xFF) < 100;
    })) << "the click started no scan on D-Pad Left's cell";
    shell_test::send_keys(display, window, {XK_m, XK_Escape});
    ASSERT_TRUE(shell_test::poll_until(
        std::chrono::seconds(20), [&] { return fs::exists(controls); }, std::chrono::milliseconds(100)))
        << console();
    const std::string written = shell_test::read_text(controls);
    const nlohmann::json key_m = {{"input_type", 1}, {"input_id", 16}};
    const nlohmann::json key_k = {{"input_type", 1}, {"input_id", 14}};
    EXPECT_EQ(saved_binding(written, "keyboard_mp_player_0", "DPAD_LEFT"), key_m) << written;
    EXPECT_EQ(saved_binding(written, "keyboard_mp_player_0", "DPAD_DOWN"), key_k) << written;
}

// Two keyboard players; the second's card is refused "Keyboard (SP)", whose keys the first
// plays, so its Edit Profile still edits the second player's own keys: W bound there for Up
// is saved in the second player's profile and leaves the first's, and the single-player
// keyboard keeps its own W.
TEST_F(ControlsRun, TheSecondKeyboardPlayerIsRefusedAProfileOfTheFirstsKeys) {
    Window window = start_program();
    ASSERT_NE(window, 0u);
    // Two keyboard players confirmed, as above.
    ASSERT_TRUE(assign_two_keyboard_players(window));
    // From "Assign players": Down reaches player 1's drop-down, Right player 2's; Enter opens
    // it, Down reaches "Keyboard (SP)" and Enter chooses it, which the card refuses, keeping
    // the focus on its drop-down. Down reaches its "Edit Profile"; Enter shows the bindings,
    // Enter starts the scan on Up and W is bound. Escape closes the configuration.
    const fs::path controls = dir / "controls.json";
    fs::remove(controls);
    shell_test::send_keys(display, window,
                          {XK_Down, XK_Right, XK_Return, XK_Down, XK_Return, XK_Down, XK_Return, XK_Return, XK_w,
                           XK_Escape});
    ASSERT_TRUE(shell_test::poll_until(
        std::chrono::seconds(20), [&] { return fs::exists(controls); }, std::chrono::milliseconds(100)))
        << console();
    const std::string written = shell_test::read_text(controls);
    const nlohmann::json key_w = {{"input_type", 1}, {"input_id", 26}};
    EXPECT_EQ(saved_binding(written, "keyboard_mp_player_1", "Y_AXIS_POS"), key_w) << written;
    const nlohmann::json no_key = {{"input_type", 0}, {"input_id", 0}};
    EXPECT_EQ(saved_binding(written, "keyboard_mp_player_0", "Y_AXIS_POS"), no_key) << written;
    EXPECT_EQ(saved_binding(written, "keyboard_sp", "Y_AXIS_POS"), key_w) << written;
}

} // namespace controls_run_test
