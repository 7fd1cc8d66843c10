// The menu engine: building text items, the cursor walks, value entries, confirming and going
// back, and the movement of the items.
#include "screens_fixture.h"

#include <screens_testing/frontend_data.h>

#include <optional>

namespace menu_test {

namespace {

using namespace game::screens;
using screens_fixture::ScreensTest;
using Entry = screens_testing::FrontendData::Entry;
namespace fx = screens_fixture;

// The byte that the LEVEL entry reads and writes as its value index.
constexpr uint32_t kValueByte = 0x80650000;
constexpr uint32_t kAction = 0x80058768; // a value entry's action: shows a layout byte
// Faked so the tests can count when PLAY's pre-action runs.
constexpr uint32_t kPreAction = 0x80058758;

// Fixture with a four-row top menu: a heading, PLAY leading to a three-entry submenu, the LEVEL
// value entry over LOW/MID/HIGH, and a dim NOTE; SetUp builds it with direction -1.
class Menu : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        data.emplace(rdram);
        fake(kPreAction);
        submenu = data->menu(0, {{.text = "SUB A"}, {.text = "SUB B"}, {.text = "BACK", .action = kBackAction}}, 60, 1);
        values = data->values({"LOW", "MID", "HIGH"});
        top = data->menu(0, {{.text = "TITLE", .kind = 1},
                             {.text = "PLAY", .action = 0x800575E0, .submenu = submenu, .pre_action = kPreAction},
                             {.text = "LEVEL", .action = kAction, .values = values, .value_byte = kValueByte},
                             {.text = "NOTE", .kind = 2}});
        build(top, static_cast<uint32_t>(-1));
    }
    // Resets the depth to 0, runs func_80058C98, builds the record with the direction, then runs
    // func_80058790 with 0; direction 1 makes the items rise from below and -1 makes them fall
    // from above.
    void build(uint32_t menu_record, uint32_t direction) {
        w(kDepth) = 0;
        call(func_80058C98);
        call(func_800589C0, {menu_record, direction});
        call(func_80058790, {0});
    }
    // The button stub is put back to 0 afterwards, so later calls see no buttons.
    void press(uint16_t buttons) {
        results[fx::kMenuButtons] = buttons;
        call(func_80058F18);
        results[fx::kMenuButtons] = 0;
    }
    // Runs movement and input frames until the items have stopped (at most `limit`).
    int settle(int limit = 100) {
        int frames = 0;
        // The do-while always runs at least one movement frame and one input frame, even when
        // nothing is moving.
        do {
            call(func_80058E54);
            call(func_80058F18);
            frames++;
        } while (w(kMoving) != 0 && frames < limit);
        return frames;
    }
    // Label items are stored every 8 bytes from kRowLabels; value items use the same stride at
    // kRowValues.
    uint32_t label(uint32_t row) { return w(kRowLabels + 8 * row); }
    uint32_t cursor() { return w(kCursor); }
    // Reads the NUL-terminated text whose address is stored at +0x14 of an item.
    std::string item_text(uint32_t it) {
        std::string s;
        for (uint32_t a = w(it + 0x14); b(a) != 0; a++) s += char(b(a));
        return s;
    }
    std::vector<uint32_t> sounds() { return first_args(fx::kPlaySound); }

    std::optional<screens_testing::FrontendData> data;
    uint32_t top = 0, submenu = 0, values = 0;
};

TEST_F(Menu, BuildMakesALabelPerRowAndAValueItemForValueEntries) {
    b(kValueByte) = 2;
    build(top, 1);
    // Five items: four labels plus the single value item for LEVEL, over four rows.
    EXPECT_EQ(w(kItemsBuilt), 5u);
    EXPECT_EQ(w(kRowsBuilt), 4u);
    EXPECT_EQ(w(kCurrentMenu), top);
    EXPECT_EQ(cursor(), 1u) << "the heading is skipped";
    const uint32_t value = w(kRowValues + 8 * 2);
    ASSERT_NE(value, 0u);
    EXPECT_EQ(item_text(value), "HIGH");
    EXPECT_EQ(w(kRowValues + 8 * 1), 0u);
    EXPECT_EQ(item_text(label(2)), "LEVEL");
    // +0x10 is the target y that +0x08 moves toward; row 2 targets (40 + 48) * 256.
    EXPECT_EQ(w(label(2) + 0x10), (40u + 48) * 256);
    EXPECT_EQ(w(label(2) + 0x08), kBelow) << "direction 1 rises from below";
    EXPECT_EQ(b(label(0) + 0x1B), 1) << "colour kind of the heading";
    // Building also sends the option table from away toward shown.
    EXPECT_EQ(w(kTablePosition), kTableAway);
    EXPECT_EQ(w(kTableTarget), kTableShown);
    build(top, static_cast<uint32_t>(-1));
    EXPECT_EQ(w(label(2) + 0x08), kAbove);
}

TEST_F(Menu, BuildBeyond35ItemsRecordsNoItem) {
    std::vector<Entry> many;
    for (int i = 0; i < 20; i++) many.push_back({.text = "V", .values = values, .value_byte = kValueByte});
    const uint32_t big = data->menu(0, many);
    // Items are made label then value for each row: rows 0 to 16 take 34 items, and row 17's label
    // is the 35th, so row 17's value and row 18's label get none.
    build(big, 1);
    EXPECT_EQ(w(kItemsBuilt), 35u);
    EXPECT_EQ(w(kRowsBuilt), 20u);
    EXPECT_NE(w(kRowValues + 8 * 16), 0u);
    EXPECT_EQ(w(kRowValues + 8 * 17), 0u) << "row 17's value found no free item";
    EXPECT_EQ(label(18), 0u);
    // Right on row 19 still moves the value byte from 0 to 1.
    w(kCursor) = 19;
    press(kButtonRight); // the value changes without an item to show it
    EXPECT_EQ(b(kValueByte), 1);
}

TEST_F(Menu, DownWrapsToTheFirstSelectableAndUpSkipsHeadings) {
    w(kCursor) = 2;
    press(kButtonDown);
    EXPECT_EQ(cursor(), 1u) << "entry 3 is dim, entry 0 a heading";
    // A cursor move clears the idle count, and each move plays sound 2.
    w(kIdle) = 50;
    press(kButtonUp);
    EXPECT_EQ(cursor(), 2u) << "up from 1 wraps past 0 and 3";
    EXPECT_EQ(w(kIdle), 0u);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{2, 2}));
    EXPECT_EQ(b(label(1) + 0x1A), 0) << "the old row is no longer selected";
    press(0);
    EXPECT_EQ(b(label(2) + 0x1A), 1);
}

// With only headings, the cursor stays at 0 and neither direction plays a sound.
TEST_F(Menu, MenuWithoutSelectableEntriesKeepsTheCursor) {
    const uint32_t headings = data->menu(0, {{.text = "A", .kind = 1}, {.text = "B", .kind = 1}});
    build(headings, 1);
    EXPECT_EQ(cursor(), 0u);
    press(kButtonDown);
    press(kButtonUp);
    EXPECT_EQ(cursor(), 0u);
    EXPECT_TRUE(sounds().empty());
}

TEST_F(Menu, LeftAndRightWrapTheValueAndCallTheAction) {
    w(kCursor) = 2;
    // Left from 0 wraps to 2 (HIGH) and right from 2 wraps to 0 (LOW); each change rewrites the
    // row's value item, runs the entry's action and plays sound 12.
    press(kButtonLeft);
    EXPECT_EQ(b(kValueByte), 2);
    EXPECT_EQ(item_text(w(kRowValues + 16)), "HIGH");
    EXPECT_EQ(w(kLayoutShown), 0x801D5362u) << "the entry's action ran";
    // Cleared so that the second check proves the action ran again.
    w(kLayoutShown) = 0;
    press(kButtonRight);
    EXPECT_EQ(b(kValueByte), 0);
    EXPECT_EQ(item_text(w(kRowValues + 16)), "LOW");
    EXPECT_EQ(w(kLayoutShown), 0x801D5362u);
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{12, 12}));
}

TEST_F(Menu, ValueEntryIgnoresAAndTopMenuIgnoresB) {
    w(kCursor) = 2;
    // A on a value entry and B at depth 0 do nothing: no sound, and kPending stays 0.
    press(kButtonA);
    press(kButtonB);
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(sw(kPending), 0);
}

TEST_F(Menu, FadeBlocksCursorConfirmAndBackButNotValues) {
    // A non-zero fade level blocks Down and A, but Right still changes the value, with sound 12.
    h(kFadeLevel) = 10;
    press(kButtonDown);
    EXPECT_EQ(cursor(), 1u);
    press(kButtonA);
    EXPECT_EQ(sw(kPending), 0);
    w(kCursor) = 2;
    press(kButtonRight);
    EXPECT_EQ(b(kValueByte), 1);
    EXPECT_EQ(sounds(), std::vector<uint32_t>{12});
}

TEST_F(Menu, ConfirmWaitsForTheItemsThenEntersTheSubmenuAndBackRestoresTheCursor) {
    settle();
    // Both controllers are present and only controller 2's pressed halfword (kPressed + 2) holds
    // A, so kConfirmedBy becomes 1.
    b(kControllerPresent) = 1;
    b(kControllerPresent + 1) = 1;
    h(kPressed + 2) = kButtonA;
    press(kButtonA);
    EXPECT_EQ(b(kConfirmedBy), 1) << "controller 2 pressed A";
    EXPECT_EQ(sw(kPending), 1);
    EXPECT_EQ(count(kPreAction), 1u) << "the pre-action runs at once";
    EXPECT_EQ(w(label(1) + 0x10), kAbove) << "the items leave upwards";
    int frames = 0;
    // Runs at most 100 frames until the menu switches; while the items are still moving, the
    // current menu must stay top.
    while (w(kCurrentMenu) == top && frames < 100) {
        call(func_80058E54);
        if (w(kMoving) != 0) {
            press(0);
            EXPECT_EQ(w(kCurrentMenu), top) << "nothing before the items stopped";
        } else {
            press(0);
        }
        frames++;
    }
    EXPECT_GT(frames, 3);
    EXPECT_EQ(w(kCurrentMenu), submenu);
    EXPECT_EQ(w(label(0) + 0x08), kBelow) << "the submenu rises";
    EXPECT_EQ(w(kDepth), 1u);
    EXPECT_EQ(cursor(), 1u) << "the submenu's remembered cursor";

    settle();
    // B in the submenu sets kPending to -1, sends the table away and moves the items downward.
    press(kButtonB);
    EXPECT_EQ(sw(kPending), -1);
    EXPECT_EQ(w(kTableTarget), kTableAway);
    EXPECT_EQ(w(label(0) + 0x10), kBelow) << "the items leave downwards";
    settle();
    EXPECT_EQ(w(kCurrentMenu), top);
    EXPECT_EQ(w(kDepth), 0u);
    EXPECT_EQ(cursor(), 1u) << "the cursor where it was left";
    EXPECT_EQ(w(label(1) + 0x08), kAbove) << "the menu falls in from above";
    // +0x24 of a menu record points at the byte holding its remembered cursor.
    EXPECT_EQ(b(w(submenu + 0x24)), 1) << "the submenu remembers its cursor";
    // Sound 3 on confirming and 13 on going back.
    EXPECT_EQ(sounds(), (std::vector<uint32_t>{3, 13}));
}

TEST_F(Menu, BackEntryGoesBackAtOnce) {
    w(kCursor) = 1;
    // func_80058D58 runs with cursor 1; then A at cursor 2 sets kPending to -1 on the same press.
    call(func_80058D58);
    w(kCursor) = 2;
    press(kButtonA);
    EXPECT_EQ(sw(kPending), -1);
}

TEST_F(Menu, ItemsCloseAQuarterAndSnapWithinTwoPixels) {
    const uint32_t it = label(1);
    // Each frame, +0x08 closes a quarter of its gap to +0x10: 0 goes to 1024 toward 4096, and 3584
    // goes to 3584 + 128 = 3712.
    w(it + 0x08) = 0;
    w(it + 0x10) = 4096;
    call(func_80058E54);
    EXPECT_EQ(w(it + 0x08), 1024u);
    EXPECT_EQ(w(it + 0x0C), 4096u);
    w(it + 0x08) = 4096 - 512;
    call(func_80058E54);
    EXPECT_EQ(w(it + 0x08), 4096u - 384);
    const uint32_t moving_before = w(kMoving);
    // A gap of 511 is inside two pixels (512 in 8.8), so the item snaps to 4096 and kMoving drops.
    w(it + 0x08) = 4096 - 511;
    call(func_80058E54);
    EXPECT_EQ(w(it + 0x08), 4096u);
    EXPECT_LT(w(kMoving), moving_before);
    // Easing helpers with negative distances shift arithmetically.
    EXPECT_EQ(call(func_80057CA0, {4096, 0, 2}).v0_32(), 3072u);
    EXPECT_EQ(call(func_80057CE0, {10, 7, 2}).v0_32(), 9u);
    EXPECT_EQ(call(func_80057CE0, {9, 7, 2}).v0_32(), 7u);
}

} // namespace

} // namespace menu_test
