#pragma once
// The program's launcher screen: the game's options on the left over a full-window
// background picture, two characters that slide in from the right, a logo that fades in
// and then sways, and a credits line in the bottom-right corner.
#include <string>
#include <vector>

#include <vantorui/launcher.h>

namespace shell {

struct Placement {
    float left = 0, top = 0, width = 0, height = 0, opacity = 0;
};

// Where the pictures are `t` seconds after the launcher's first update, in a root element
// of width x height dp.
struct LauncherPlacements {
    Placement background, first_character, second_character, logo;
};
LauncherPlacements launcher_placements(float t, float width, float height);

inline constexpr const char* kLauncherFont = "Suplexmentary Comic NC";

// The game whose options the launcher shows; set before the UI starts.
struct LauncherGame {
    std::string game_id;
    std::string mod_game_id;
    std::string display_name;
    std::vector<uint8_t> thumbnail;
};
void set_launcher_game(LauncherGame game);

// What the launcher asks of the runtime: the first registered game, its stored ROM, the
// ROM check and storage, starting the game, quitting, the version text, and the front
// end's confirmation prompt (the quit question). Results the launcher has no text for (the
// copy could not be stored, a build without the release's hash) are shown here with the
// runtime's text.
vantorui::LauncherServices make_launcher_services(const char* version);

// The launcher's init hook (builds the screen) and update hook (moves the pictures).
void build_launcher(vantorui::LauncherMenu* menu);
void animate_launcher(vantorui::LauncherMenu* menu);

} // namespace shell
