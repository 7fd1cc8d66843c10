// The player selection screen: choices, joining, confirming, going back and its draw.
#include "screens_fixture.h"

#include <screens_testing/frontend_data.h>

#include <optional>

namespace players_test {

namespace {

using namespace game::screens;
using screens_fixture::ScreensTest;
namespace fx = screens_fixture;

// Fixture that lays out the players menu, the main menu and the screen strings in memory, enters
// the screen from the main menu and runs its first update.
class Players : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // Built only after the base SetUp, because FrontendData writes into the rdram that SetUp
        // prepares.
        data.emplace(rdram);
        data->menu(kPlayersMenu, {{.text = "CHOOSE", .kind = 1}});
        const uint32_t top = data->menu(kMainMenu, {{.text = "START"}});
        data->screen_strings({"OK", "BACK", "LEFT", "RIGHT", "", "JOIN", "PRESS"});
        // The main menu is current on entry, so the first update can push it onto the menu stack,
        // as EntryAndFirstFrame checks.
        w(kCurrentMenu) = top;
        // Player 1 starts on choice 1, so Right changes nothing and the first Left is a real
        // change.
        b(kChoice1) = 1;
        call(func_80059C50);
        frame(); // phase 0
    }
    // Pads are cleared after the update, so a press lasts one frame; the menu value is what the
    // faked menu-buttons call returns.
    void frame(uint16_t pad1 = 0, uint16_t pad2 = 0, uint16_t menu = 0) {
        h(kPressed) = pad1;
        h(kPressed + 2) = pad2;
        results[fx::kMenuButtons] = menu;
        call(func_80059FD4);
        h(kPressed) = 0;
        h(kPressed + 2) = 0;
    }
    // First arguments of every sound call recorded so far, in call order.
    std::vector<uint32_t> sounds() { return first_args(fx::kPlaySound); }
    // The marker models drawn (the text items' letters left out).
    std::vector<fx::Call> markers() {
        std::vector<fx::Call> out;
        for (const auto& c : calls_to(fx::kModel)) {
            // Only model ids 29 to 31 count as markers, as read from the stack word at sp+0x14.
            if (c.s14 >= 29 && c.s14 <= 31) out.push_back(c);
        }
        return out;
    }

    std::optional<screens_testing::FrontendData> data;
};

TEST_F(Players, EntryAndFirstFrame) {
    EXPECT_EQ(b(kSubState), 27);
    EXPECT_EQ(w(kDepth), 0u) << "phase 0 starts the stack afresh";
    EXPECT_EQ(w(kStack), kMainMenu) << "the menu was pushed";
    EXPECT_EQ(b(kPlayerCount), 1);
    EXPECT_EQ(w(kMarker1), 128u);
    EXPECT_EQ(w(kMarker2), 0u);
    EXPECT_EQ(w(kCurrentMenu), kPlayersMenu);
    EXPECT_EQ(sw(kCamera + 4), -50);
    EXPECT_EQ(sw(kCamera + 16), 100);
    EXPECT_EQ(count(fx::kEnterFrontEnd), 1u);
    EXPECT_EQ(b(kDrawing), 0);
    // The drawing flag is set on the second update, not on entry.
    frame();
    EXPECT_EQ(b(kDrawing), 1);
}

TEST_F(Players, LeftAndRightSoundOnlyOnAChange) {
    frame(kButtonRight);
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(b(kChoice2), 0) << "player 2 takes the other choice";
    frame(kButtonLeft);
    // The second Left finds choice 0 already, so only one sound 12 is played.
    frame(kButtonLeft);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{12});
    EXPECT_EQ(b(kChoice1), 0);
    EXPECT_EQ(b(kChoice2), 1);
}

TEST_F(Players, JoiningPressDoesNotConfirm) {
    // With controller 2 present, its Start joins player 2 and plays sound 3 instead of confirming.
    b(kController2) = 1;
    frame(0, kButtonStart, 0);
    EXPECT_EQ(b(kPlayerCount), 2);
    EXPECT_EQ(b(kLeaving), 0);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{3});
    frame(0, kButtonLeft);
    EXPECT_EQ(b(kChoice2), 0);
    EXPECT_EQ(b(kChoice1), 1);
    frame(0, kButtonRight);
    EXPECT_EQ(b(kChoice2), 1);
    EXPECT_EQ(b(kChoice1), 0);
    // After the join player 2 is on choice 0, so Left is silent; only Right changes it, giving the
    // single 12.
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{3, 12}));
}

TEST_F(Players, ConfirmStartsScene0After30Updates) {
    b(kPlayerCount) = 2;
    // A from the menu buttons confirms; with two players the sounds are 328, then 329 twice.
    frame(0, 0, kButtonA);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{328, 329, 329}));
    EXPECT_EQ(b(kLeaving), 1);
    // Twenty-nine more updates with Left and B change neither the choice nor the leaving flag; the
    // players are reset only on the next update.
    for (int i = 0; i < 29; i++) frame(kButtonLeft, 0, kButtonB);
    EXPECT_EQ(count(fx::kResetPlayers), 0u);
    EXPECT_EQ(b(kLeaving), 1) << "B is ignored after confirming";
    EXPECT_EQ(b(kChoice1), 1);
    frame();
    EXPECT_EQ(count(fx::kResetPlayers), 1u);
    EXPECT_EQ(w(kRequestedScene), 0u);
    EXPECT_EQ(b(kFlow), 2);
    // The mode request carries the handler address, which the fixture's request fake stores.
    EXPECT_EQ(first_args(fx::kRequestMode), std::vector<uint32_t>{0x80056D1C});
}

TEST_F(Players, OnePlayerConfirmSoundsTheChoice) {
    // Left and Start in the same update: the choice changes first (12), then the confirm sound
    // follows.
    frame(kButtonLeft, 0, kButtonStart);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{12, 328}));
}

TEST_F(Players, BackWaitsForTheFade) {
    // A nonzero fade byte holds the screen on state 27 until it returns to 0, after which the
    // state becomes 24.
    b(kFadeByte) = 0xFF;
    frame(0, 0, kButtonB);
    EXPECT_EQ(b(kLeaving), 255);
    EXPECT_EQ(count(fx::kFadeOut), 1u);
    frame();
    EXPECT_EQ(b(kSubState), 27);
    b(kFadeByte) = 0;
    frame();
    EXPECT_EQ(b(kSubState), 24);
}

TEST_F(Players, DrawShowsTheMarkersAndTheChosenText) {
    const uint32_t strings = w(kStringTables);
    frame();
    // 7 has bit 0x2 set, so both markers are drawn.
    w(kFrameCounter) = 7;
    call(func_80059CE4);
    auto models = markers();
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].s14, 29u);
    EXPECT_EQ(models[1].s14, 30u);
    EXPECT_EQ(calls_to(fx::kPicture).at(0).a2, 32u);
    EXPECT_EQ(w(kMarker1), 128u);
    std::vector<uint32_t> texts;
    for (const auto& c : calls_to(fx::kText)) texts.push_back(c.a2);
    // One player on choice 1: the first, second and fourth table words are shown, the fourth
    // matching choice 1.
    EXPECT_EQ(texts, (std::vector<uint32_t>{w(strings), w(strings + 4), w(strings + 12)}));

    calls.clear();
    b(kController2) = 1;
    // Controller 2 present but not joined, player 1 on choice 0: the third word replaces the
    // fourth, and the sixth and seventh are added.
    b(kChoice1) = 0;
    b(kLeaving) = 1;
    w(kFrameCounter) = 4; // bit 0x2 clear: the markers blink off
    call(func_80059CE4);
    EXPECT_TRUE(markers().empty());
    EXPECT_EQ(w(kMarker1), 96u) << "the marker eases toward the left";
    texts.clear();
    for (const auto& c : calls_to(fx::kText)) texts.push_back(c.a2);
    EXPECT_EQ(texts,
              (std::vector<uint32_t>{w(strings), w(strings + 4), w(strings + 8), w(strings + 20), w(strings + 24)}));
}

} // namespace

} // namespace players_test
