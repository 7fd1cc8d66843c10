// The logo and notice screen, the text-set choice and the scrolling text.
#include "screens_fixture.h"

#include <screens_testing/frontend_data.h>

#include <optional>

namespace logo_text_test {

namespace {

using namespace game::screens;
using screens_fixture::ScreensTest;
namespace fx = screens_fixture;

// The FrontendData helper is bound to RDRAM, and five routines are faked so the logo, choice and
// scroll code can run alone.
class LogoText : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        data.emplace(rdram);
        fake(0x80000AA0);
        fake(0x800273E8);
        fake(0x8002068C);
        for (uint32_t addr : {0x80023E68u, 0x8002389Cu, 0x80021364u}) fake(addr);
    }
    // Runs updates of state 28 until the text-set screen is entered; the fade ends after `fade` frames.
    int logo_frames(int fade = 3) {
        // Counts update calls until sub-state 30 is entered. The 1000 limit makes a screen that
        // never ends fail the test instead of hanging it.
        int n = 0, fading = 0;
        // Each fade-out call restarts the countdown. For the next `fade` updates, kFadeByte reads
        // 0xFF; after that it reads 0.
        fake(fx::kFadeOut, [&fading, fade](uint8_t*, MipsContext*) { fading = fade; });
        while (b(kSubState) != 30 && n < 1000) {
            b(kFadeByte) = fading > 0 ? 0xFF : 0;
            if (fading > 0) fading--;
            call(func_8005A528);
            n++;
        }
        return n;
    }
    // Feeds one set of menu buttons to a single update of the choice screen.
    void choose(uint16_t buttons) {
        results[fx::kMenuButtons] = buttons;
        call(func_8005A86C);
    }
    std::optional<screens_testing::FrontendData> data;
    // Holds the scale word as it was when text was drawn, so the test can check it during drawing
    // as well as after.
    uint32_t scale_seen = 0;
};

TEST_F(LogoText, FourMiBShowsOnlyThePage) {
    call(func_8005A340);
    EXPECT_EQ(b(kLogoStep), 3);
    const int frames = logo_frames();
    EXPECT_EQ(count(fx::kEnterFrontEnd), 0u) << "game state 38 is not loaded";
    // With fade = 3, this is 95 updates in total.
    EXPECT_EQ(frames, 91 + 4) << "91 updates of the page, then the fade";
}

TEST_F(LogoText, EightMiBTurnsTheLogoFirst) {
    b(kLargeMemory) = 1;
    call(func_8005A340);
    const int frames = logo_frames();
    EXPECT_EQ(count(fx::kEnterFrontEnd), 1u);
    EXPECT_EQ(count(fx::kFadeOut), 2u);
    EXPECT_EQ(count(fx::kFadeIn), 3u) << "the entry's, the page's and the text-set screen's";
    // 1 + 91 + 91 + 4 = 187 updates: the entry, the turning logo, the page, and then the fade.
    EXPECT_EQ(frames, 1 + 91 + 91 + 4) << "the page's timer runs from the first frame of step 2";
}

// At logo step 1, the model drawn is number 43, and its turn argument grows by 5 between two
// draws. At step 3 only the page is drawn, with two text lines at 24 and 32.
TEST_F(LogoText, LogoDrawsTheTurningModelThenThePage) {
    const uint32_t strings = data->strings({"PRESS", "LINE 1", "LINE 2"});
    for (uint32_t t = 0; t < 3; t++) w(0x8009D3A4 + 4 * t) = strings;
    b(kDrawing) = 1;
    b(kLogoStep) = 1;
    w(kFrameCounter) = 3;
    call(func_8005A3BC);
    call(func_8005A3BC);
    const auto models = calls_to(fx::kModel);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[1].a2, 5u) << "the turn grows by 5";
    EXPECT_EQ(models[0].s14, 43u);
    calls.clear();
    b(kLogoStep) = 3;
    call(func_8005A3BC);
    const auto texts = calls_to(fx::kText);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].a1, 24u);
    EXPECT_EQ(texts[1].a1, 32u);
}

// Up from choice 0 wraps to 2, and down from 2 wraps to 0. Up and down pressed together leave the
// choice unchanged but still play the sound. A choice made during the fade-out still counts. The
// text set only takes the choice once the fade byte reads 0.
TEST_F(LogoText, ChoiceWrapsAndTheChoiceAtTheFadesEndWins) {
    call(func_8005A6C0);
    choose(kButtonUp);
    EXPECT_EQ(b(kTextSetChoice), 2);
    choose(kButtonUp | kButtonDown);
    EXPECT_EQ(b(kTextSetChoice), 2);
    EXPECT_EQ(first_args(fx::kPlaySound), (std::vector<uint32_t>{2, 2, 2}));
    choose(kButtonDown);
    EXPECT_EQ(b(kTextSetChoice), 0);
    b(kFadeByte) = 0xFF;
    choose(kButtonA);
    EXPECT_EQ(b(kLeaving), 1);
    choose(kButtonDown); // still counts during the fade-out
    EXPECT_EQ(b(kTextSet), 0);
    EXPECT_EQ(b(kScreenState), 22);
    EXPECT_EQ(b(kSubState), 30);
    b(kFadeByte) = 0;
    choose(0);
    EXPECT_EQ(b(kTextSet), 1);
    EXPECT_EQ(b(kSubState), 8);
}

// The picture entry for index 43 sits at 0x800A5BF0 + 16 * 43 + 4, and the choice screen writes 47
// into the halfword at offset 26 of the data it points to.
TEST_F(LogoText, ChoiceScreenFixesPicture43) {
    w(0x800A5BF0 + 16 * 43 + 4) = 0x80690000;
    b(0x8009D3CC + 2) = 43;
    b(kDrawing) = 1;
    call(func_8005A718);
    EXPECT_EQ(h(0x80690000 + 26), 47);
    EXPECT_EQ(count(0x800273E8), 3u);
    EXPECT_EQ(calls_to(fx::kText).at(0).a2, 0x800AC45Cu);
}

TEST_F(LogoText, ScrollEndsAfterTheLastLineLeavesTheTop) {
    const uint32_t list = data->strings({"\x01TITLE", "\x02NAME"});
    for (uint32_t t = 0; t < 3; t++) w(0x8009D3D0 + 4 * t) = list;
    call(func_8005A994);
    int frames = 0;
    for (; frames < 1000 && h(kScrollLeave) == 0; frames++) {
        w(kFrameCounter) = uint32_t(frames);
        call(func_8005AC58);
    }
    EXPECT_EQ(h(kScrollLine), 2u);
    // The scroll needs 297 + 8 half-pixel steps, one on each odd frame, so it takes 610 frames.
    EXPECT_EQ(frames, 2 * (297 + 8)) << "half a pixel a frame, on odd frames";
    EXPECT_EQ(count(fx::kFadeOut), 1u);
    b(kFadeByte) = 0xFF;
    // The sub-state only moves from 29 to 24 once the fade byte drops to 0.
    call(func_8005AC58);
    EXPECT_EQ(b(kSubState), 29);
    b(kFadeByte) = 0;
    call(func_8005AC58);
    EXPECT_EQ(b(kSubState), 24);
}

// The set-scissor command packs coordinates in quarter pixels. With 16 and 8 as the margins on a
// 320 by 240 screen, the corners are 16,8 and 304,232, which become 64,32 and 1216,928. Drawing it
// advances the display-list pointer by 8 bytes.
TEST_F(LogoText, ScrollDrawClipsAndColoursTheLines) {
    const uint32_t list = data->strings({"\x01TITLE", "\x03PLAIN", "\x02NAME"});
    for (uint32_t t = 0; t < 3; t++) w(0x8009D3D0 + 4 * t) = list;
    w(0x801D06C0) = 0x80500000;
    w(0x8012AADC) = 16;
    w(0x801334C4) = 8;
    w(0x801CD8D0) = 320;
    w(0x801321A8) = 240;
    w(0x80082358) = 0x3F800000;
    w(0x8008235C) = 0x40000000;
    b(kDrawing) = 1;
    h(kScrollOffset) = 100;
    fake(fx::kText, [this](uint8_t*, MipsContext*) { scale_seen = w(0x80082358); });
    call(func_8005AA04);
    EXPECT_EQ(w(0x80500000), 0xED000000u | (64u << 12) | 32u);
    EXPECT_EQ(w(0x80500004), (1216u << 12) | 928u);
    EXPECT_EQ(w(0x801D06C0), 0x80500008u);
    const auto texts = calls_to(fx::kText);
    ASSERT_EQ(texts.size(), 3u);
    // The third line lands at 100 - 40 + 16 = 76.
    EXPECT_EQ(texts[2].a1, 100u - 40 + 16);
    // During drawing the scale word is 2.0f, taken from 0x8008235C, and afterwards it is set back
    // to 1.0f.
    EXPECT_EQ(scale_seen, 0x40000000u);
    EXPECT_EQ(w(0x80082358), 0x3F800000u) << "restored";
    EXPECT_EQ(calls_to(fx::kPrimColour).size(), 2u) << "the kind-3 line keeps the colour";
    EXPECT_EQ(count(0x8002068C), 1u);
}

} // namespace

} // namespace logo_text_test
