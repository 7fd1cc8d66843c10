// The title screen: spring, first frames, A or Start, the attract cycle and the twinkles.
#include "screens_fixture.h"

#include <screens_testing/frontend_data.h>

namespace title_test {

namespace {

using namespace game::screens;
using screens_fixture::ScreensTest;
namespace fx = screens_fixture;

// Title state that the tests read or set directly.
constexpr uint32_t kSpring = 0x801D3098, kSpringSpeed = 0x802087D0, kTitleFrames = 0x801D2C7C;
constexpr uint32_t kAttractStep = 0x800A3451, kTwinkles = 0x801D23D0, kTwinkleCountdown = 0x801D306C;

// Fixture that fakes three more callees, puts the spring at its start value, writes the strings
// and runs phase 0.
class Title : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        // These three are counted or captured by the tests below; 0x800273E8 is later replaced to
        // record its float arguments.
        fake(0x8005B70C);
        fake(0x80000E20);
        fake(0x800273E8);
        // -30720 is the spring value func_80059348 writes; that call is faked, so the value is set
        // here.
        w(kSpring) = static_cast<uint32_t>(-30720);
        // With this voice byte, the first update plays kMenuMusic.
        b(kMusicVoice) = 255;
        screens_testing::FrontendData(rdram).screen_strings({"OK", "BACK", "", "", "PRESS START"});
        call(func_80059A08); // phase 0
    }
    // Unlike the players fixture, pads are not cleared afterwards, so every call writes both.
    void update(uint16_t pad1 = 0, uint16_t pad2 = 0) {
        h(kPressed) = pad1;
        h(kPressed + 2) = pad2;
        call(func_80059A08);
    }
};

TEST_F(Title, SpringAndFirstFrames) {
    EXPECT_EQ(count(fx::kEnterFrontEnd), 1u);
    update();
    EXPECT_EQ(count(fx::kFadeIn), 1u);
    EXPECT_EQ(first_args(fx::kPlaySound), std::vector<uint32_t>{kMenuMusic});
    EXPECT_EQ(b(kDrawing), 0) << "drawing starts one frame after the music";
    EXPECT_EQ(sw(kSpring), -30720);
    EXPECT_EQ(sw(kSpringSpeed), 1350);
    update();
    EXPECT_EQ(b(kDrawing), 1);
    EXPECT_EQ(sw(kSpring), -29370);
    // Second update: the spring moves by the previous speed, -30720 + 1350 = -29370, and the speed
    // grows to 2476.
    EXPECT_EQ(sw(kSpringSpeed), 2476);
    EXPECT_EQ(count(0x8005B70C), 2u) << "the button sequences run every frame";
}

TEST_F(Title, StartIsIgnoredDuringAFadeAndLeadsToTheMenu) {
    // A nonzero fade byte makes Start be ignored.
    b(kFadeByte) = 1;
    update(kButtonStart);
    EXPECT_EQ(b(kLeaving), 0);
    b(kFadeByte) = 0;
    // A on pad 2 also starts leaving.
    update(0, kButtonA);
    EXPECT_EQ(b(kLeaving), 1);
    EXPECT_EQ(count(fx::kFadeOut), 1u);
    b(kFadeByte) = 0xFF;
    update();
    EXPECT_EQ(b(kSubState), 0);
    b(kFadeByte) = 0;
    update();
    EXPECT_EQ(b(kSubState), 24);
}

TEST_F(Title, AttractStepRepeatsEveryFramePast900AndTheFirstHandlerWins) {
    // At 900 title frames the attract step advances on every update; only the first mode request
    // is kept while one is pending.
    h(kTitleFrames) = 900;
    b(kAttractStep) = 0;
    update();
    update();
    update();
    EXPECT_EQ(b(kAttractStep), 3);
    EXPECT_EQ(w(fx::kModeHandler), 0x80057B88u) << "the demo play was requested first";
    EXPECT_EQ(w(kRequestedScene), 0u);
    EXPECT_EQ(b(kFlow), 0);
    // The fourth update wraps the step to 0 and sets the requested scene to 1.
    update();
    EXPECT_EQ(b(kAttractStep), 0);
    EXPECT_EQ(w(kRequestedScene), 1u) << "later scene starts still overwrite the scene";
    // Runs the stored handler, which moves the screen to state 14.
    run_mode_switch();
    EXPECT_EQ(b(kSubState), 14) << "the demo play";
}

TEST_F(Title, TwinklesStartWithWideWavesAndRestartWithNarrowOnes) {
    b(kDrawing) = 1;
    // A countdown of 1 starts the twinkles on this draw, drawing five random values with wide
    // ranges.
    h(kTwinkleCountdown) = 1;
    call(func_80059400);
    EXPECT_EQ(b(kTwinkles), 1);
    EXPECT_EQ(first_args(fx::kRandom), (std::vector<uint32_t>{60, 4096, 32, 4096, 16}));
    calls.clear();
    // A value of 32 at offset 0x14 makes the next draw restart the twinkles with narrow ranges and
    // clear that word.
    w(kTwinkles + 0x14) = 32;
    call(func_80059400);
    EXPECT_EQ(first_args(fx::kRandom), (std::vector<uint32_t>{4096, 4096, 6}));
    EXPECT_EQ(w(kTwinkles + 0x14), 0u);
}

TEST_F(Title, DrawPlacesTheLogoShadowAnimationAndFlameOnTheSpring) {
    // The layout entry for text set 1 is 20 bytes past the table start.
    constexpr uint32_t layout = 0x8009D32C + 20; // text set 1
    b(kTextSet) = 1;
    // Table 1 points at table 0's strings.
    w(kStringTables + 4) = w(kStringTables);
    b(layout + 0) = 20;
    b(layout + 1) = 21;
    h(layout + 2) = 40;
    h(layout + 4) = 50;
    h(layout + 6) = 100;
    h(layout + 8) = 30;
    b(kDrawing) = 1;
    b(0x801D5D20) = 41;
    w(kSpring) = static_cast<uint32_t>(-2560); // 10 pixels up
    w(kFrameCounter) = 12;
    std::vector<std::vector<float>> scaled;
    fake(0x800273E8, [&scaled](uint8_t* rdram, MipsContext* c) {
        const uint32_t sp = game::reg32(c, 29);
        scaled.push_back({game::freg(c, 12), game::freg(c, 14), game::bits_to_float(game::reg32(c, 6)),
                          game::bits_to_float(game::reg32(c, 7)), float(vantor::mem_wu(rdram, sp + 0x10)),
                          float(vantor::mem_wu(rdram, sp + 0x18))});
    });
    call(func_80059400);
    // The logo is placed at the layout's 40; the shadow and flame rows add the spring's -10 and
    // the layout's 30, and the shadow is lifted 26 more.
    EXPECT_EQ(scaled, (std::vector<std::vector<float>>{{160, 40, 2, 2, 21, 1},
                                                       {100, -10 + 40 + 30 - 26, 2, 1, 41, 1},
                                                       {62, -10 + 40 + 30, 1, 1, 49 + 6 % 6, 0}}));
    const auto pictures = calls_to(fx::kPicture);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].a2, 18u);
    // Only the first three arguments are checked; the rest are copied from the actual call.
    EXPECT_EQ(pictures[1], (fx::Call{fx::kPicture, 64, 30, 20, pictures[1].a3, pictures[1].s10, pictures[1].s14}));
    EXPECT_EQ(count(fx::kText), 0u) << "the prompt blinks off at frame 12";
    EXPECT_EQ(b(0x801D5D20), 34) << "the animation wraps from 42 to 34 every fourth frame";
}

} // namespace

} // namespace title_test
