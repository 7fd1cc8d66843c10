// The launcher's picture animation: characters sliding in, the logo fading in and swaying,
// and the background covering the window.
#include "launcher_screen.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kW = 1600.0f;
constexpr float kH = 900.0f;

TEST(LauncherAnimation, CharactersArriveInTurnAndTheLogoFadesInThenSways) {
    const float s = 0.38f * kH;
    const float x0 = kW - s - 0.03f * kW;

    const shell::LauncherPlacements start = shell::launcher_placements(0.0f, kW, kH);
    EXPECT_EQ(start.first_character.opacity, 0.0f);
    EXPECT_EQ(start.second_character.opacity, 0.0f);
    EXPECT_EQ(start.logo.opacity, 0.0f);
    EXPECT_FLOAT_EQ(start.first_character.left, x0 + s * 0.8f); // off to the right
    EXPECT_FLOAT_EQ(start.logo.top, 0.03f * kH - 0.06f * kH);

    const shell::LauncherPlacements first = shell::launcher_placements(1.5f, kW, kH);
    EXPECT_FLOAT_EQ(first.first_character.left, x0);
    EXPECT_FLOAT_EQ(first.first_character.top, kH - s);
    EXPECT_FLOAT_EQ(first.first_character.opacity, 1.0f);
    EXPECT_LT(first.second_character.opacity, 1.0f);
    EXPECT_GT(first.second_character.left, x0 - 0.55f * s);

    const shell::LauncherPlacements second = shell::launcher_placements(1.7f, kW, kH);
    EXPECT_FLOAT_EQ(second.second_character.left, x0 - 0.55f * s);
    EXPECT_FLOAT_EQ(second.second_character.opacity, 1.0f);
    EXPECT_EQ(second.logo.opacity, 0.0f);

    // Halfway through the fade the logo is half visible and still above its place.
    const shell::LauncherPlacements fading = shell::launcher_placements(2.15f, kW, kH);
    EXPECT_NEAR(fading.logo.opacity, 0.5f, 1e-5f);
    EXPECT_LT(fading.logo.top, 0.03f * kH);

    const shell::LauncherPlacements shown = shell::launcher_placements(2.4f, kW, kH);
    EXPECT_FLOAT_EQ(shown.logo.opacity, 1.0f);
    EXPECT_FLOAT_EQ(shown.logo.top, 0.03f * kH);
    EXPECT_FLOAT_EQ(shown.logo.height, s);
    EXPECT_FLOAT_EQ(shown.logo.left, (kW - 1.1587983f * s) / 2.0f);
    // Highest a quarter period later, lowest at three quarters, back after 3 s.
    EXPECT_NEAR(shell::launcher_placements(3.15f, kW, kH).logo.top, 0.042f * kH, 1e-3f);
    EXPECT_NEAR(shell::launcher_placements(4.65f, kW, kH).logo.top, 0.018f * kH, 1e-3f);
    EXPECT_NEAR(shell::launcher_placements(5.4f, kW, kH).logo.top, 0.03f * kH, 1e-3f);
}

TEST(LauncherAnimation, TheBackgroundCoversTheWindow) {
    struct Case {
        float width, height;
        bool full_width;
    } cases[] = {{2560, 1080, true}, {1600, 900, false}, {800, 800, false}};
    for (const Case& c : cases) {
        const shell::Placement bg = shell::launcher_placements(0.0f, c.width, c.height).background;
        EXPECT_NEAR(bg.width / bg.height, 1.7787234f, 1e-5f);
        EXPECT_GE(bg.width, c.width - 1e-3f);
        EXPECT_GE(bg.height, c.height - 1e-3f);
        if (c.full_width) {
            EXPECT_FLOAT_EQ(bg.width, c.width); // cut at top and bottom
            EXPECT_LT(bg.top, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(bg.height, c.height); // cut at the sides
            EXPECT_LT(bg.left, 0.0f);
        }
        EXPECT_FLOAT_EQ(bg.left, (c.width - bg.width) / 2.0f);
        EXPECT_EQ(bg.opacity, 1.0f);
    }
}

} // namespace
