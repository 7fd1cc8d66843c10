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
    ASSERT_TRUE(open_assignment(window));
    shell_test::send_keys(display, window, {XK_a, XK_Return, XK_Return});
    ASSERT_TRUE(shell_test::poll_until(std::chrono::seconds(60), [&] { return keyboard_players() == 2; })) << console();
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

} // namespace controls_run_test
