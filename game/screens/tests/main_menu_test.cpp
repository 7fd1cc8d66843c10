// The main menu's update and draw, the model fade, the sparkles, the letter-model texts,
// the glyph table and the menu music.
#include "screens_fixture.h"

#include <screens_testing/frontend_data.h>

#include <optional>

namespace main_menu_test {

namespace {

using namespace game::screens;
using screens_fixture::ScreensTest;
namespace fx = screens_fixture;

// Fixture with a two-entry top menu whose START entry leads to a two-entry submenu, the screen
// strings and a three-glyph table; SetUp runs func_80057D20 once, so the glyph lookup at kGlyphs
// is already filled when a test starts.
class MainMenu : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        data.emplace(rdram);
        // The submenu is built first because the START entry of the main menu needs its address as
        // .submenu.
        sub = data->menu(0, {{.text = "X"}, {.text = "BACK", .action = kBackAction}});
        data->menu(kMainMenu, {{.text = "START", .action = 0x800575E0, .submenu = sub}, {.text = "END"}});
        data->screen_strings({"OK", "BACK", "P1", "P2", "", "JOIN", "PRESS"});
        // Glyphs A, B and X have widths 10, 12 and 8; B's model -1 makes it draw nothing, which
        // the glyph text test relies on.
        data->glyphs("ABX", {10, 12, 8}, {50, -1, 52});
        call(func_80057D20);
        b(kMusicVoice) = 255;
    }
    // One main-menu frame: the menu-button stub is set to return the given buttons, then
    // func_8005857C runs the update.
    void frame(uint16_t buttons = 0) {
        results[fx::kMenuButtons] = buttons;
        call(func_8005857C);
    }
    // Every recorded call to the model stub, in call order; the tests read the position from a0/a1
    // and the model number from s14.
    std::vector<fx::Call> models() { return calls_to(fx::kModel); }

    // Held in an optional so the data writer can be built on rdram only after the base fixture's
    // SetUp has run.
    std::optional<screens_testing::FrontendData> data;
    uint32_t sub = 0;
};

TEST_F(MainMenu, SetUpBuildsTheMainMenuAndStartsTheMusic) {
    // No second controller and 8 MiB present select the two branches that the messages below
    // describe; the halfword starts at 2 so that its clearing to 0 shows.
    b(kController2) = 0;
    b(kLargeMemory) = 1;
    h(0x8009D1EC) = 2;
    frame();
    EXPECT_EQ(count(fx::kEnterFrontEnd), 1u);
    EXPECT_EQ(w(kCurrentMenu), kMainMenu);
    EXPECT_EQ(w(kScreenPhase), 1u);
    EXPECT_EQ(w(0x8009D210), kOptionMenu) << "without controller 2";
    EXPECT_EQ(h(0x8009D1EC), 0) << "8 MiB makes the entry selectable";
    EXPECT_EQ(b(kPlayerCount), 2);
    EXPECT_EQ(b(kFadeDirection), 1);
    EXPECT_EQ(sw(kFadeScale), 200);
    EXPECT_EQ(first_args(fx::kPlaySound), std::vector<uint32_t>{kMenuMusic});
}

// A submenu keeps kIdle at 0 for 700 frames; in the top menu, 600 frames alone do not set
// kIdleExit, because the exit also waits for kFadeByte.
TEST_F(MainMenu, IdleCounterRunsOnlyInTheTopMenuAndEndsAfterTheFade) {
    frame();
    frame();
    EXPECT_EQ(b(kDrawing), 1);
    w(kCurrentMenu) = sub;
    for (int i = 0; i < 700; i++) frame();
    EXPECT_EQ(w(kIdle), 0u);
    EXPECT_EQ(b(kIdleExit), 0);
    w(kCurrentMenu) = kMainMenu;
    for (int i = 0; i < 600; i++) frame();
    EXPECT_EQ(b(kIdleExit), 0);
    b(kFadeByte) = 0xFF; // the fade-out runs
    frame();
    EXPECT_EQ(b(kIdleExit), 1);
    EXPECT_EQ(count(fx::kFadeOut), 1u);
    EXPECT_EQ(b(kFadeDirection), 0xFF);
    // Start values are applied only on the frame after kFadeByte is back at 0.
    frame();
    EXPECT_EQ(count(fx::kStartValues), 0u) << "not before the fade is over";
    b(kFadeByte) = 0;
    frame();
    EXPECT_EQ(count(fx::kStartValues), 1u);
}

// func_80057C50 opens the fade at scale 1024, and repeated draws close it to 128, where the
// direction byte drops to 0.
TEST_F(MainMenu, ModelFadeClosesTo128AndASecondFadeKeepsTheScale) {
    b(kDrawing) = 1;
    w(kCurrentMenu) = kMainMenu;
    call(func_80057C50);
    EXPECT_EQ(sw(kFadeScale), 1024);
    int draws = 0;
    // Capped at 100 draws, so a fade that never ends fails the scale check instead of hanging.
    while (b(kFadeDirection) != 0 && draws < 100) {
        call(func_800582E8);
        draws++;
    }
    EXPECT_EQ(sw(kFadeScale), 128);
    call(func_80057C24);
    EXPECT_EQ(sw(kFadeScale), 200) << "from still the opening starts at 200";
    // One draw moves the scale from 200 to 264, and func_80057C50 then keeps 264 instead of
    // resetting it to 1024, with direction 0xFF.
    call(func_800582E8);
    call(func_80057C50);
    EXPECT_EQ(sw(kFadeScale), 264) << "a fade under way keeps its scale";
    EXPECT_EQ(b(kFadeDirection), 0xFF);
}

TEST_F(MainMenu, SparklesAreLimitedTo16AndAge) {
    // Slots are 12 bytes: life at +0 (starts at 40), the key k at +4 and the 1000 at +8; the
    // seventeenth spawn finds all 16 slots taken.
    for (uint32_t k = 0; k < 17; k++) call(func_80057D9C, {k, 1000});
    EXPECT_EQ(b(kSparkles + 12 * 15), 40);
    EXPECT_EQ(w(kSparkles + 12 * 15 + 4), 15u) << "the seventeenth found no slot";
    // One aging step: life 40 becomes 39 and the +8 word becomes 1000 - 2048 = -1048.
    call(func_80057ED8);
    EXPECT_EQ(b(kSparkles), 39);
    EXPECT_EQ(sw(kSparkles + 8), 1000 - 2048);
    // Drawing gives one model per live slot, 16 in all, model 42, each scaled by life times 4: 39
    // * 4 = 156.
    call(func_80057E00);
    ASSERT_EQ(models().size(), 16u);
    EXPECT_EQ(models()[0].s14, 42u);
    EXPECT_EQ(first_args(fx::kModelScale), std::vector<uint32_t>(16, 39 * 4));
}

TEST_F(MainMenu, GlyphTableAndCentredLetterText) {
    EXPECT_EQ(b(kGlyphs + 'B'), 1);
    // Rebuilding returns 3, the number of glyphs given in SetUp.
    EXPECT_EQ(call(func_80057D20).v0_32(), 3u);
    const uint32_t t = data->string("AB X");
    w(kFrameCounter) = 0;
    call(func_80058148, {160, 100, t, 0x2 | 0x8});
    // Width 10 + 12 + 10 (the blank is glyph 0) + 8 = 40: starts at 140.
    const auto drawn = models();
    ASSERT_EQ(drawn.size(), 3u) << "glyph 1 has no model";
    // Models are placed in 1/1024 units, with x as an offset from 152 and y as an offset up to
    // 112: x 140 gives (140 - 152) * 1024, and y 100 gives (112 - 100) * 1024.
    EXPECT_EQ(int32_t(drawn[0].a0), (140 - 152) * 1024);
    EXPECT_EQ(int32_t(drawn[0].a1), (112 - 100) * 1024);
    EXPECT_EQ(drawn[0].s10, 0u) << "no tilt with flag 0x8";
    EXPECT_EQ(drawn[0].s14, 50u);
    // X follows A (10), the blank (10) and B (12), so it starts at 140 + 32.
    EXPECT_EQ(int32_t(drawn[2].a0), (140 + 32 - 152) * 1024);
    EXPECT_EQ(drawn[2].s14, 52u);
}

TEST_F(MainMenu, HighlightedTextBobsAndSparkles) {
    // Pins the random stub to 0 so that sparkle placement is fixed.
    results[fx::kRandom] = 0;
    h(kSine + 2 * 256) = 8192; // sine of letter 1's bob angle
    w(kFrameCounter) = 0;
    call(func_80057F40, {152, 112, data->string("AX"), 0x8});
    const auto drawn = models();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].a1, 0u);
    // Letter 0 gets a zero sine and stays at a1 0; letter 1 rises by (8192 * 3) >> 13 = 3 pixels,
    // which is -3072 in model units.
    EXPECT_EQ(int32_t(drawn[1].a1), -((8192 * 3) >> 13) * 1024);
    // Each highlighted letter starts a sparkle with life 40, in slots 0 and 1.
    EXPECT_EQ(b(kSparkles), 40);
    EXPECT_EQ(b(kSparkles + 12), 40);
}

TEST_F(MainMenu, ItemsAreColouredByKindAndSelection) {
    const uint32_t heading = data->menu(0, {{.text = "A", .kind = 1}, {.text = "A"}, {.text = "A", .kind = 2}});
    // Builds a heading, a plain row and a dim row with direction 1, then marks row 1 selected
    // through byte +0x1A of its label item.
    call(func_800589C0, {heading, 1});
    b(w(kRowLabels + 8) + 0x1A) = 1;
    call(func_800587DC);
    std::vector<std::vector<uint32_t>> colours;
    for (const auto& c : calls_to(fx::kEnvColour)) colours.push_back({c.a0, c.a1, c.a2, c.a3});
    EXPECT_EQ(
        colours,
        (std::vector<std::vector<uint32_t>>{
            {128, 128, 128, 255}, {255, 255, 0, 255}, {255, 255, 255, 255}, {160, 160, 160, 128}, {255, 220, 0, 0}}));
    // The single glyph A, width 10, centred on 160 starts at 155.
    EXPECT_EQ(int32_t(models()[0].a0), (160 - 5 - 152) * 1024) << "x -1 with centring is 160";
}

TEST_F(MainMenu, OptionTableAndHints) {
    b(kDrawing) = 1;
    b(kFadeDirection) = 0;
    w(kFadeScale) = 1024;
    const uint32_t labels = data->screen_strings({"L0", "L1", "L2", "L3", "L4", "L5", "L6"}, kTableLabels);
    const uint32_t values = data->screen_strings({"V0", "V1", "V2"}, kTableValues);
    const uint32_t hints = w(kStringTables);
    data->menu(kOptionMenu, {{.text = "X"}});
    w(kCurrentMenu) = kOptionMenu;
    w(kLayoutShown) = 0x801D5363;
    b(0x801D5363) = 1;
    b(kTableLayouts + 7 + 3) = 2;
    // The table sits at y 72 in 8.8 fixed point; the seventh text is label 3 (labels + 12) at x
    // 32, y 72 + 48.
    w(kTablePosition) = 72 * 256;
    call(func_800582E8);
    const auto texts = calls_to(fx::kText);
    ASSERT_EQ(texts.size(), 15u);
    EXPECT_EQ(texts[6], (fx::Call{fx::kText, 32, 72 + 48, w(labels + 12), texts[6].a3, texts[6].s10, texts[6].s14}));
    EXPECT_EQ(texts[7].a2, w(values + 8));
    // The last of the 15 texts is the first hint string, drawn at x 4384.
    EXPECT_EQ(texts[14].a0, 4384u);
    EXPECT_EQ(texts[14].a2, w(hints));
    EXPECT_EQ(count(fx::kModel), 0u) << "no fade model at full scale";

    calls.clear();
    // In the submenu at depth 1, entry 0 shows only the back hint, while the BACK entry with
    // kBackAction adds the 4384 hint.
    w(kCurrentMenu) = sub;
    w(kDepth) = 1;
    w(kCursor) = 0;
    call(func_800582E8);
    EXPECT_EQ(first_args(fx::kText), std::vector<uint32_t>{20}) << "back hint only: entry 0 has no action";
    calls.clear();
    w(kCursor) = 1;
    call(func_800582E8);
    EXPECT_EQ(first_args(fx::kText), (std::vector<uint32_t>{20, 4384}));
}

TEST_F(MainMenu, BackdropDrawsWithoutTheDrawingByteAndNoHints) {
    // With kDrawing clear, func_800582E8 makes no calls at all; the backdrop routine still draws
    // picture 31 and model 28 at the fade scale of 500, and no text.
    b(kDrawing) = 0;
    w(kFadeScale) = 500;
    call(func_800582E8);
    EXPECT_TRUE(calls.empty());
    call(func_8005AD3C);
    EXPECT_EQ(calls_to(fx::kPicture).at(0).a2, 31u);
    EXPECT_EQ(models().at(0).s14, 28u);
    EXPECT_EQ(first_args(fx::kModelScale).at(0), 500u);
    EXPECT_EQ(count(fx::kText), 0u);
}

TEST_F(MainMenu, MusicRestartsOnlyWhenTheVoiceStopped) {
    results[fx::kPlaySound] = 5;
    // func_800575FC stores the voice it starts. While the voice-plays stub reports 1 for
    // kMenuMusic it starts nothing; once the stub reports 0 it starts the music again and stores
    // 7.
    call(func_800575FC);
    EXPECT_EQ(b(kMusicVoice), 5);
    results[fx::kVoicePlays] = 1;
    call(func_800575FC);
    EXPECT_EQ(count(fx::kPlaySound), 1u);
    EXPECT_EQ(calls_to(fx::kVoicePlays).at(0).a1, kMenuMusic);
    results[fx::kVoicePlays] = 0;
    results[fx::kPlaySound] = 7;
    call(func_800575FC);
    EXPECT_EQ(b(kMusicVoice), 7);
}

} // namespace

} // namespace main_menu_test
