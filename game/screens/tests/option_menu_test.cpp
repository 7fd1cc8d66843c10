// The option menu: hidden entries, values, submenus behind the fade, and the applied options.
#include "screens_fixture.h"

#include <screens_testing/frontend_data.h>

#include <optional>

namespace option_menu_test {

namespace {

using namespace game::screens;
using screens_fixture::ScreensTest;
namespace fx = screens_fixture;

// The option menu's state bytes: the open menu record, the cursor, the fade flags, the latch for
// held input, and the fade level.
constexpr uint32_t kOpen = 0x8009BABC, kCursorByte = 0x8009BAC0, kFadingIn = 0x8009BAC1, kLatch = 0x8009BAC3;
constexpr uint32_t kFadingOut = 0x8009BAC5, kFade = 0x8009BAC6, kPending = 0x8012AA70, kInput = 0x802087E8;
// Faked text routine; each drawn line appears as one call to it.
constexpr uint32_t kSecondFont = 0x8001FD30;
constexpr uint32_t kValue = 0x80690000, kCondition = 0x80690004;

// One entry as the fixture writes it: the value byte address, a condition byte with the value it
// is compared to, a submenu, the text line, and the value range low..high.
struct Option {
    uint32_t value_byte = 0, condition = 0, submenu = 0;
    uint8_t condition_value = 0, line = 0;
    int8_t low = 0, high = 0;
};

class OptionMenu : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        fake(kSecondFont);
        data.emplace(rdram);
        texts = data->strings({"V0", "V1", "V2"});
        sub = menu({{}, {}});
        root = menu({{},
                     {.value_byte = kValue},
                     {.condition = kCondition, .condition_value = 1, .line = 2},
                     {.condition = kCondition, .condition_value = 1, .line = 3},
                     {.value_byte = kValue, .line = 4, .low = -1, .high = 1},
                     {.submenu = sub, .line = 5}});
        w(kOpen) = root;
    }
    // Lays out a record at next: the title pointer at +0, the entries pointer at +4, the count at
    // +0x11, then 20-byte entries from +0x20; next moves past them plus 8, so records never
    // overlap.
    uint32_t menu(const std::vector<Option>& options) {
        const uint32_t record = next;
        const uint32_t entries = record + 0x20;
        next += 0x20 + 20 * uint32_t(options.size()) + 8;
        w(record) = data->string("TITLE");
        w(record + 4) = entries;
        b(record + 0x11) = uint8_t(options.size());
        for (size_t i = 0; i < options.size(); i++) {
            const uint32_t e = entries + 20 * uint32_t(i);
            const Option& o = options[i];
            w(e) = texts;
            w(e + 4) = o.value_byte;
            w(e + 8) = o.condition;
            w(e + 12) = o.submenu;
            b(e + 0x10) = o.condition_value;
            b(e + 0x11) = o.line;
            b(e + 0x12) = uint8_t(o.low);
            b(e + 0x13) = uint8_t(o.high);
        }
        return record;
    }
    // One frame: pressed buttons at kPressed, the input word at kInput (0x400000 acts as left and
    // 0x800000 as right below), then func_80057070.
    void run(uint16_t pad = 0, uint32_t input = 0) {
        h(kPressed) = pad;
        w(kInput) = input;
        call(func_80057070);
    }
    int8_t cursor() { return int8_t(b(kCursorByte)); }

    std::optional<screens_testing::FrontendData> data;
    uint32_t texts = 0, sub = 0, root = 0, next = 0x806A0000;
};

TEST_F(OptionMenu, CursorSkipsOneHiddenEntryOnly) {
    b(kCursorByte) = 1;
    // Entries 2 and 3 share the same condition, yet Down from 1 skips only entry 2; Up from 0
    // wraps to 5, and Down wins when both are pressed.
    run(kButtonDown);
    EXPECT_EQ(cursor(), 3) << "entry 2 is skipped, entry 3 is not";
    run(kButtonUp);
    EXPECT_EQ(cursor(), 1);
    b(kCursorByte) = 0;
    run(kButtonUp);
    EXPECT_EQ(cursor(), 5) << "up from 0 wraps";
    run(kButtonDown | kButtonUp);
    EXPECT_EQ(cursor(), 0) << "down wins";
}

TEST_F(OptionMenu, HeldLeftChangesTheValueOnceAndWraps) {
    b(kCursorByte) = 4;
    b(kValue) = uint8_t(-1);
    // Value -1 with range -1..1: left wraps it to 1; a second frame with left still held leaves it
    // alone, and a frame with no input clears the latch, so right then wraps 1 to -1.
    run(0, 0x400000);
    EXPECT_EQ(int8_t(b(kValue)), 1) << "below the minimum wraps to the maximum";
    run(0, 0x400000);
    EXPECT_EQ(int8_t(b(kValue)), 1);
    run();
    EXPECT_EQ(b(kLatch), 0);
    run(0, 0x800000);
    EXPECT_EQ(int8_t(b(kValue)), -1) << "above the maximum wraps to the minimum";
    const auto lines = calls_to(kSecondFont);
    // Value -1 minus the low -1 is text 0, the first string of texts.
    EXPECT_EQ(lines.back().a2, w(texts)) << "text number value - minimum";
}

TEST_F(OptionMenu, EntryOneTakesNoValueChange) {
    b(kCursorByte) = 1;
    // Entry 1 has a value byte, but right leaves it unchanged.
    b(kValue) = 0;
    run(0, 0x800000);
    EXPECT_EQ(b(kValue), 0);
}

TEST_F(OptionMenu, SubmenuOpensOnTheFrameAfterTheFade) {
    b(kCursorByte) = 5;
    h(kFade) = 255;
    // The fade falls by 32 per frame: 255, 223, ..., 31, -1 takes eight frames; the submenu then
    // opens with cursor 0, and the fade-in climbs from 0 by 32.
    run(0, 0x800000);
    EXPECT_EQ(w(kPending), sub);
    EXPECT_EQ(b(kFadingOut), 1);
    int frames = 0;
    while (w(kOpen) == root && frames < 20) {
        run();
        frames++;
    }
    EXPECT_EQ(frames, 8) << "255 drops by 32 until it goes below 0";
    EXPECT_EQ(cursor(), 0);
    EXPECT_EQ(b(kFadingIn), 1);
    EXPECT_EQ(h(kFade), 0);
    run();
    EXPECT_EQ(h(kFade), 32);
}

TEST_F(OptionMenu, PlainEntryClosesTheMenuAfterTheFade) {
    b(kCursorByte) = 0;
    // Entry 0 has no submenu, so pending stays 0 and the next frame sets kOpen to 0.
    run(0, 0x400000);
    EXPECT_EQ(w(kPending), 0u);
    run();
    EXPECT_EQ(w(kOpen), 0u);
    calls.clear();
    run();
    EXPECT_EQ(first_args(kSecondFont).size(), 1u);
    EXPECT_EQ(calls_to(kSecondFont)[0].a2, 0x800AAEF8u) << "the closed line only";
}

TEST_F(OptionMenu, EmptyMenuKeepsItsCursorAndDrawsOnlyTheTitle) {
    // An empty menu keeps its cursor at 0, and its two frames each draw just the title line.
    w(kOpen) = menu({});
    b(kCursorByte) = 0;
    run(kButtonDown);
    run(kButtonUp);
    EXPECT_EQ(cursor(), 0);
    EXPECT_EQ(count(kSecondFont), 2u);
}

TEST_F(OptionMenu, AppliedOptionsFollowTheOptionBytesEveryFrame) {
    // Besides the menu, each frame applies the option bytes: 5 at 0x8009B891 gives next state 4
    // and 0 gives -1, and the later bytes set the scene kind and sub-state 24 and clear their
    // trigger bytes.
    b(0x8009B891) = 5;
    run();
    EXPECT_EQ(sw(kNextGameState), 4);
    b(0x8009B891) = 0;
    run();
    EXPECT_EQ(sw(kNextGameState), -1);
    b(0x8009B895) = 7;
    b(0x8009B89D) = uint8_t(-1);
    b(0x8009AD67) = 1;
    b(0x8009B9B0) = 1;
    run();
    EXPECT_EQ(b(0x8009B8A2), 1);
    EXPECT_EQ(sw(kSceneKind), -1);
    EXPECT_EQ(b(0x8009AD67), 0);
    EXPECT_EQ(count(fx::kReleaseVoices), 1u);
    EXPECT_EQ(b(kSubState), 24) << "the main menu";
    EXPECT_EQ(b(0x8009B9B0), 0);
}

} // namespace

} // namespace option_menu_test
