#pragma once
// The program's own launcher screen: the game's options on the left over black, a
// full-window background picture, two characters that slide in from the right, a logo
// that fades in and then sways, and a credits line.
#include <string>

namespace vantorui {

class LauncherMenu;

struct LauncherPicturePlacement {
    float left = 0;
    float top = 0;
    float width = 0;
    float height = 0;
    float opacity = 0;
};

struct LauncherScreenLayout {
    LauncherPicturePlacement background;
    LauncherPicturePlacement first_character;
    LauncherPicturePlacement second_character;
    LauncherPicturePlacement logo;
};

// Where the pictures are t seconds after the first update, in a window of W x H dp.
LauncherScreenLayout compute_launcher_screen_layout(float t, float width, float height);

// Builds the screen into the launcher menu (the launcher's init callback).
void build_launcher_screen(LauncherMenu* menu);
// Moves the pictures (the launcher's update callback); the first call starts the clock.
void animate_launcher_screen(LauncherMenu* menu);
// Installs both as the launcher's callbacks.
void install_launcher_screen();

} // namespace vantorui
