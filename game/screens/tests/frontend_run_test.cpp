// The front end run frame by frame through the real update dispatcher and mode switch: the
// main menu from its entry to the title, the player selection into play through the story
// flow, and the pause in play.
#include "screens_fixture.h"

#include <game/boot/functions.h>
#include <game/logic/routines.h>
#include <game/story/functions.h>

#include <screens_testing/frontend_data.h>
#include <screens_testing/play_fakes.h>
#include <test_support/screen_tables.h>

#include <algorithm>
#include <array>
#include <string>
#include <optional>

namespace frontend_run_test {

namespace {

using namespace game::screens;
using screens_fixture::ScreensTest;
namespace fx = screens_fixture;

constexpr uint32_t kLevelByte = 0x80650000;
constexpr uint32_t kTitleSpring = 0x801D3098;

class FrontendRun : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // The real dispatcher, mode switch, menu buttons, flow step and title start values.
        for (uint32_t addr : {fx::kRequestMode, fx::kMenuButtons, fx::kStartValues, fx::kFlowStep}) {
            std::erase_if(fakes, [addr](const auto& f) { return f->addr() == addr; });
        }
        const game::FunctionEntry reals[] = {GAME_FUNCTION(8006CD74), GAME_FUNCTION(8005B9E4), GAME_FUNCTION(8005BA2C),
                                             GAME_FUNCTION(8005B970), GAME_FUNCTION(80056D80), GAME_FUNCTION(80059348)};
        game::register_functions(reals);
        play.emplace();
        test_support::screens::put_screen_tables(rdram);
        // The one-frame transitions enter the sub-state; a fade-out ends in the next frame.
        for (uint32_t addr : {0x80002EA8u, 0x80002EE4u}) {
            fake(addr, [](uint8_t* rdram, MipsContext*) { MEM_BU(kScreenState) = MEM_BU(kSubState); });
        }
        fake(fx::kFadeOut, [](uint8_t* rdram, MipsContext*) { MEM_BU(kFadeByte) = 0xFF; });
        fake(0x8001179C); // the world update

        data.emplace(rdram);
        sub = data->menu(0, {{.text = "SOUND"}, {.text = "BACK", .action = kBackAction}}, 60);
        const uint32_t levels = data->values({"EASY", "HARD"});
        data->menu(kMainMenu, {{.text = "MENU", .kind = 1},
                               {.text = "NEW GAME", .action = 0x80059C50},
                               {.text = "OPTIONS", .action = 0x800575E0, .submenu = sub},
                               {.text = "LEVEL", .action = 0x80058768, .values = levels, .value_byte = kLevelByte}});
        data->menu(kPlayersMenu, {{.text = "WHO", .kind = 1}});
        data->screen_strings({"OK", "BACK"});
        data->scene_kinds({-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1});
        data->dialog(kPauseDialog, {0x8005BDD4, 0x8005BE0C, 0x8005C1C4}, 0, {"PAUSE", "A", "B", "C"});
        data->dialog(kStartPauseDialog, {0x8005BDD4, 0x8005BE0C}, 0, {"PAUSE", "A", "B"});
        b(kDisplayModes + 1) = 1;
        b(kDisplayOption) = 1;
        b(kMusicVoice) = 255;
        w(kGameState) = 11;
        w(0x8009EA48) = 0x80660000; // the progress record
    }
    void frame(uint16_t pad1 = 0, uint16_t pad2 = 0) {
        h(kPressed) = pad1;
        h(kPressed + 2) = pad2;
        call(func_8006CD74);
        h(kPressed) = 0;
        h(kPressed + 2) = 0;
        b(kFadeByte) = 0;
    }
    // Runs empty frames until no transition is pending and the items have stopped.
    void settle() {
        for (int i = 0; i < 100 && (i < 2 || w(kMoving) != 0 || w(kPending) != 0); i++) frame();
    }
    void enter_main_menu() {
        call(func_8006D12C);
        frame(); // state 22
        frame(); // set-up
        settle();
    }
    uint32_t label(uint32_t row) { return w(kRowLabels + 8 * row); }

    std::optional<screens_testing::FrontendData> data;
    std::optional<screens_testing::PlayFakes> play;
    uint32_t sub = 0;
};

TEST_F(FrontendRun, MainMenuNavigatesSubmenusValuesAndIdlesToTheTitle) {
    call(func_8006D12C);
    frame();
    EXPECT_EQ(b(kScreenState), 24);
    frame();
    EXPECT_EQ(w(kGameState), 38u);
    EXPECT_EQ(w(label(1) + 0x08), kAbove) << "the items fall in from above";
    settle();
    EXPECT_EQ(w(label(1) + 0x08), w(label(1) + 0x10));
    EXPECT_EQ(w(kCursor), 1u);

    frame(kButtonUp);
    EXPECT_EQ(w(kCursor), 3u) << "up wraps past the heading";
    frame(kButtonDown);
    EXPECT_EQ(w(kCursor), 1u) << "down wraps to the first selectable entry";
    frame(kButtonDown);
    frame(kButtonA);
    EXPECT_EQ(w(kCurrentMenu), kMainMenu) << "the submenu waits for the items to leave";
    int frames = 0;
    while (w(kCurrentMenu) == kMainMenu && frames++ < 60) frame();
    EXPECT_EQ(w(kCurrentMenu), sub);
    EXPECT_GT(w(label(0) + 0x08), w(label(0) + 0x10)) << "the submenu rises from below";
    settle();
    EXPECT_EQ(w(kDepth), 1u);
    EXPECT_EQ(sw(kPending), 0);
    EXPECT_EQ(h(kFadeLevel), 0);
    frame(kButtonB);
    EXPECT_EQ(sw(kPending), -1);
    settle();
    EXPECT_EQ(w(kCurrentMenu), kMainMenu);
    EXPECT_EQ(w(kCursor), 2u) << "back with the remembered cursor";

    frame(kButtonDown);
    frame(kButtonRight);
    EXPECT_EQ(b(kLevelByte), 1);
    EXPECT_EQ(w(kLayoutShown), 0x801D5362u);

    // The idle count restarted with the last cursor move: it ends the menu above 600.
    EXPECT_EQ(w(kIdle), 2u);
    for (int i = 0; i < 598; i++) frame();
    EXPECT_EQ(b(kIdleExit), 0);
    frame();
    EXPECT_EQ(b(kIdleExit), 1);
    b(kFadeByte) = 0xFF;
    call(func_8006CD74);
    EXPECT_EQ(b(kScreenState), 24) << "the title waits for the fade";
    b(kFadeByte) = 0;
    frame();
    EXPECT_EQ(b(kSubState), 26) << "the title's start values";
    frame();
    EXPECT_EQ(b(kScreenState), 26);
    EXPECT_EQ(sw(kTitleSpring), -30720);
}

TEST_F(FrontendRun, PlayerSelectionStartsTheStoryAndPlay) {
    enter_main_menu();
    frame(kButtonA); // NEW GAME
    for (int i = 0; i < 60 && b(kScreenState) != 27; i++) frame();
    ASSERT_EQ(b(kScreenState), 27);
    frame();
    frame();
    b(kController2) = 1;
    frame(0, kButtonStart);
    EXPECT_EQ(b(kPlayerCount), 2);
    frame(kButtonA);
    EXPECT_EQ(b(kLeaving), 1);
    for (int i = 0; i < 29; i++) frame();
    EXPECT_EQ(play->resets, 0);
    frame();
    EXPECT_EQ(play->resets, 1);
    EXPECT_EQ(b(kFlow), 2);
    frame(); // the mode switch: scene 0 has no data, so scene 1 follows and then play
    EXPECT_EQ(w(kEnteredScene), 1u);
    EXPECT_EQ(b(kScreenState), 22);
    EXPECT_EQ(b(kSubState), 14);
    EXPECT_EQ(w(kDisplayMode), 1u) << "from the option table";
    EXPECT_EQ(w(kNextGameState), 0u);
    for (int i = 0; i < 4 && b(kScreenState) != 11; i++) frame();
    EXPECT_EQ(b(kScreenState), 11);
    EXPECT_EQ(w(kGameState), 0u);
}

TEST_F(FrontendRun, PauseInPlayAndADialogActionChangesTheGameState) {
    b(kScreenState) = 11;
    w(kGameState) = 0;
    call(func_8005C960);
    EXPECT_EQ(w(kDialogWord), kStartPauseDialog);
    EXPECT_EQ(first_args(fx::kPauseVoices), std::vector<uint32_t>{1});
    EXPECT_EQ(b(kPauseByte), 1);

    // The dialog routine calls the entry under the cursor.
    h(kDialogCursor) = 1;
    call(get_function(w(w(kStartPauseDialog + 4) + 4 * h(kDialogCursor))));
    EXPECT_EQ(w(kDialogWord), 0u);
    frame();
    EXPECT_EQ(b(kSubState), 0) << "the play entry waits for the fade";
    frame();
    EXPECT_EQ(b(kSubState), 14);
    for (int i = 0; i < 10 && w(kGameState) != 4; i++) frame();
    EXPECT_EQ(w(kGameState), 4u);
    EXPECT_EQ(b(kScreenState), 11);

    calls.clear();
    call(func_8005C960);
    EXPECT_EQ(w(kDialogWord), kPauseDialog);
    call(func_8005C564, {0});
    EXPECT_EQ(w(kDialogWord), 0u);
    EXPECT_EQ(b(kPauseByte), 0);
    EXPECT_EQ(first_args(fx::kPauseVoices), (std::vector<uint32_t>{1, 0}));
}

TEST_F(FrontendRun, PowerOnLeadsThroughThePakCheckLogoAndTextSetToTheTitleAndMenu) {
    fake(0x8002E198);
    fake(0x8005B70C);
    fake(0x80000E20);
    fake(0x800273E8);
    const uint32_t logo = data->strings({"PRESS", "LINE"});
    for (uint32_t t = 0; t < 3; t++) w(0x8009D3A4 + 4 * t) = logo;
    b(kScreenState) = 23;
    frame();
    frame();
    EXPECT_EQ(b(kScreenState), 25);
    for (int i = 0; i < 5; i++) frame();
    EXPECT_EQ(count(0x8002E198), 5u);
    results[0x8002E198] = 1; // the start-up flow reports done
    frame();
    frame();
    frame();
    EXPECT_EQ(b(kScreenState), 28) << "the logo screen";
    EXPECT_EQ(b(kLogoStep), 3) << "4 MiB: the page only";
    int frames = 0;
    while (b(kScreenState) != 30 && frames++ < 200) frame();
    EXPECT_EQ(frames, 93) << "91 page frames, the fade's end, state 22";
    frame(kButtonDown);
    frame(kButtonStart);
    frame();
    frame();
    EXPECT_EQ(b(kTextSet), 1) << "the choice when the fade ended";
    EXPECT_EQ(b(kScreenState), 8);
    // The opening pictures end with the start values.
    call(get_function(0x80059348));
    frame();
    EXPECT_EQ(b(kScreenState), 26);
    fake(fx::kFadeIn, [](uint8_t* rdram, MipsContext*) { MEM_BU(kFadeByte) = 1; });
    frame(); // phase 0
    frame(kButtonA);
    EXPECT_EQ(b(kLeaving), 0) << "ignored during the first frame's fade-in";
    frame(kButtonA);
    EXPECT_EQ(b(kLeaving), 1);
    frame();
    frame();
    EXPECT_EQ(b(kScreenState), 24) << "the main menu";
}

TEST_F(FrontendRun, PowerOnWithEightMiBTurnsTheLogoBeforeThePage) {
    fake(0x8002E198);
    results[0x8002E198] = 1; // the start-up flow is done at once
    fake(0x8005B70C);
    fake(0x80000E20);
    fake(0x800273E8);
    const uint32_t logo = data->strings({"PRESS", "LINE"});
    for (uint32_t t = 0; t < 3; t++) w(0x8009D3A4 + 4 * t) = logo;
    for (uint32_t addr : {0x80000AA0u, 0x8002068Cu, 0x80023E68u, 0x8002389Cu, 0x80021364u}) fake(addr);
    b(kLargeMemory) = 1;
    b(kScreenState) = 23;
    for (int i = 0; i < 10 && b(kScreenState) != 28; i++) frame();
    ASSERT_EQ(b(kScreenState), 28) << "the logo screen";
    // Per frame: did it draw the turning logo (model 43) or the page's line?
    std::vector<char> shown;
    for (int i = 0; i < 400 && b(kScreenState) != 30; i++) {
        calls.clear();
        const uint8_t state = b(kScreenState);
        frame();
        if (b(kScreenState) == state) call(func_8006CC30); // drawn when the state stayed
        const bool turning = !calls_to(fx::kModel).empty() && calls_to(fx::kModel)[0].s14 == 43;
        bool page = false;
        for (const fx::Call& c : calls_to(fx::kText)) page |= c.a1 == 24;
        shown.push_back(turning ? (page ? '?' : 'L') : (page ? 'P' : '-'));
    }
    ASSERT_EQ(b(kScreenState), 30) << "the text-set choice follows";
    // The entry frame and 91 timed frames of the turning logo, 91 of the page, then the
    // frame that ends the page's fade-out and the transition's frame (nothing drawn).
    EXPECT_EQ(std::string(shown.begin(), shown.end()), std::string(92, 'L') + std::string(91, 'P') + "--");
}

TEST_F(FrontendRun, TitleIdlesIntoTheAttractCycle) {
    fake(0x8005B70C);
    fake(0x80000E20);
    fake(0x800273E8);
    call(get_function(0x80059348));
    frame();
    for (int i = 0; i < 901; i++) frame();
    EXPECT_EQ(b(kScreenState), 26);
    frame();
    frame();
    EXPECT_EQ(w(kFollowFrames), 1u) << "the demo play";
    EXPECT_EQ(b(kSubState), 14);
}

// The whole attract cycle runs with the fade's own timing: the cycle byte advances on every
// title frame until the fade-out that the first request started is over, and the cycle only
// comes round in order when that takes a multiple of four frames more than one.
TEST_F(FrontendRun, IdleTitleCyclesDemoPlaySceneZeroDemoPlaySceneOne) {
    fake(0x8005B70C);
    fake(0x80000E20);
    fake(0x800273E8);
    // The fade starts as the frame's fades do: out from level 0, in from 255; the frame's fade
    // step (func_80015524) moves it 16 a frame.
    fake(fx::kFadeOut, [](uint8_t* rdram, MipsContext*) {
        MEM_B(kFadeByte) = -1;
        MEM_H(0x80087200) = 0;
    });
    fake(fx::kFadeIn, [](uint8_t* rdram, MipsContext*) {
        MEM_B(kFadeByte) = 1;
        MEM_H(0x80087200) = 255;
    });
    call(get_function(0x80059348));
    std::vector<std::string> cycle;
    int title_frames = 0;
    std::vector<int> idle; // title frames before each step of the cycle
    w(kEnteredScene) = 0xFF;
    for (int i = 0; i < 5000 && cycle.size() < 4; i++) {
        call(func_8006CD74);
        call(func_80015524);
        if (b(kScreenState) == 26) title_frames++;
        if (b(kSubState) == 14 && w(kFollowFrames) == 1) {
            cycle.push_back("demo");
            idle.push_back(title_frames);
            title_frames = 0;
            // The demo play ends; play leads back to the title through the start values.
            w(kFollowFrames) = 0;
            call(get_function(0x80059348));
        } else if (w(kEnteredScene) != 0xFF) {
            // The scenes here have no kind: the flow step with flow byte 0 returns to the title.
            cycle.push_back("scene " + std::to_string(w(kEnteredScene)));
            idle.push_back(title_frames);
            title_frames = 0;
            w(kEnteredScene) = 0xFF;
        }
    }
    EXPECT_EQ(cycle, (std::vector<std::string>{"demo", "scene 0", "demo", "scene 1"}));
    ASSERT_EQ(idle.size(), 4u);
    for (int n : idle) EXPECT_GE(n, 900) << "each step after 900 idle frames";
}

TEST_F(FrontendRun, SaveFromThePauseDialogAndLoadInAFreshRun) {
    std::array<uint8_t, 256> pak{};
    fake(0x8002FC1C, [&pak](uint8_t* rdram, MipsContext* c) {
        for (uint32_t i = 0; i < 256; i++) pak[i] = MEM_BU(kPakBuffer + i);
        game::set_reg32(c, 2, 1);
    });
    fake(0x800306BC, [&pak](uint8_t* rdram, MipsContext* c) {
        for (uint32_t i = 0; i < 256; i++) MEM_BU(kPakBuffer + i) = pak[i];
        MEM_BU(kBlockRead) = 1;
        game::set_reg32(c, 2, 1);
    });
    fake(0x8005B454);
    results[0x8005B454] = 1;
    b(kPlayerCount) = 1;
    w(kGameState) = 6;
    h(kPlayerRecords + 4) = 21;
    b(0x80660000 + 7) = 0x5A; // a progress byte
    b(kScreenState) = 11;
    call(func_8005BC54, {kPauseDialog});
    call(func_8005C520);
    for (int i = 0; i < 6 && b(kScreenState) != 10; i++) frame();
    EXPECT_EQ(b(kScreenState), 10) << "the save screen";
    for (int i = 0; i < 6 && b(kScreenState) != 11; i++) frame();
    EXPECT_EQ(b(kScreenState), 11) << "back in play after the save";
    EXPECT_EQ(pak[0x20 + 0x3C], 6);
    EXPECT_EQ(pak[0x20 + 0x8C], 164);

    for (uint32_t a = 0x80660000; a < 0x80660000 + 144; a++) b(a) = 0;
    h(kPlayerRecords + 4) = 0;
    b(kPlayerCount) = 0;
    call(func_8006D12C);
    frame();
    frame();
    call(func_8005B3B4);
    for (int i = 0; i < 6 && b(kSubState) != 14; i++) frame();
    EXPECT_EQ(b(kSubState), 14) << "continued play";
    EXPECT_EQ(w(kContinued), 1u);
    EXPECT_EQ(w(kNextGameState), 6u);
    EXPECT_EQ(h(kPlayerRecords + 44 + 4), 21);
    EXPECT_EQ(b(0x80660000 + 7), 0x5A);
    EXPECT_EQ(b(kPlayerCount), 1);
}

} // namespace

} // namespace frontend_run_test
