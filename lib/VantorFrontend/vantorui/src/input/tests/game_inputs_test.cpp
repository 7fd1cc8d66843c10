/*
 * Checks the vantorinput lookup functions against tables written into the tests, one row per game
 * input in enum order. The tests cover each input's names, menu and clearable flags, hidden state
 * and descriptions, and what happens past the table. They also cover the display text built from
 * an input field's type and id, and the default bindings for each device number. Every loop walks
 * indices 0 to kGameInputCount and casts or passes them straight through, so the tests rely on the
 * enum values being contiguous and in table order.
 */
#include <vantorui/input/input.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using vantorinput::GameInput;
using vantorinput::InputField;

// Verifies every per-input property against one row of the table, so a reorder of the enum fails
// here.
TEST(GameInputs, EveryInputsNamesAndKind) {
    struct Row {
        const char* enum_name;
        const char* name;
        bool menu;
        bool clearable;
    };
    const Row rows[] = {
        {"Y_AXIS_POS", "Up", false, true},
        {"Y_AXIS_NEG", "Down", false, true},
        {"X_AXIS_NEG", "Left", false, true},
        {"X_AXIS_POS", "Right", false, true},
        {"A", "A", false, true},
        {"B", "B", false, true},
        {"Z", "Z", false, true},
        {"L", "L", false, true},
        {"R", "R", false, true},
        {"START", "Start", false, true},
        {"C_UP", "C Up", false, true},
        {"C_DOWN", "C Down", false, true},
        {"C_LEFT", "C Left", false, true},
        {"C_RIGHT", "C Right", false, true},
        {"DPAD_UP", "D-Pad Up", false, true},
        {"DPAD_DOWN", "D-Pad Down", false, true},
        {"DPAD_LEFT", "D-Pad Left", false, true},
        {"DPAD_RIGHT", "D-Pad Right", false, true},
        {"TOGGLE_MENU", "Toggle Menu", true, false},
        {"ACCEPT_MENU", "Accept (Menu)", true, false},
        {"BACK_MENU", "Back (Menu)", true, true},
        {"APPLY_MENU", "Apply (Menu)", true, true},
        {"TAB_LEFT_MENU", "Tab Left (Menu)", true, true},
        {"TAB_RIGHT_MENU", "Tab Right (Menu)", true, true},
    };
    // The loop indexes rows by the enum value, so the row count must match before any access.
    ASSERT_EQ(std::size(rows), vantorinput::kGameInputCount);
    for (uint32_t i = 0; i < vantorinput::kGameInputCount; i++) {
        const auto input = static_cast<GameInput>(i);
        // Labels each failure with the enum index, since all 24 inputs share one set of
        // expectations.
        SCOPED_TRACE(i);
        EXPECT_EQ(vantorinput::get_game_input_enum_name(input), rows[i].enum_name);
        EXPECT_EQ(vantorinput::get_game_input_name(input), rows[i].name);
        EXPECT_EQ(vantorinput::is_menu_input(input), rows[i].menu);
        EXPECT_EQ(vantorinput::is_clearable_input(input), rows[i].clearable);
        EXPECT_FALSE(vantorinput::is_game_input_hidden(input));
        // Only the menu inputs are described.
        EXPECT_EQ(vantorinput::get_game_input_description(input).empty(), !rows[i].menu);
    }
    // Pins two full description texts, because the loop above checks only whether each description
    // is empty.
    EXPECT_EQ(vantorinput::get_game_input_description(GameInput::TOGGLE_MENU),
              "Open or close this configuration menu from in game.");
    EXPECT_EQ(vantorinput::get_game_input_description(GameInput::TAB_RIGHT_MENU),
              "In the vantor interface, switches the active tab to the one on the right of the current tab.");
    // Values past the table reach the two flag predicates without throwing: 30 counts as clearable
    // and 24 as not a menu input.
    EXPECT_TRUE(vantorinput::is_clearable_input(static_cast<GameInput>(30)));
    EXPECT_FALSE(vantorinput::is_menu_input(static_cast<GameInput>(24)));
}

// 24 is the first value past the 24-row table; 0xFFFFFFFF shows that a large value does not wrap
// back into range.
TEST(GameInputs, ValuesPastTheTableThrow) {
    EXPECT_THROW(vantorinput::get_game_input_description(static_cast<GameInput>(24)), std::out_of_range);
    EXPECT_THROW(vantorinput::get_game_input_name(static_cast<GameInput>(24)), std::out_of_range);
    EXPECT_THROW(vantorinput::get_game_input_enum_name(static_cast<GameInput>(0xFFFFFFFF)), std::out_of_range);
}

// Type 0 gives empty text for any id. Ids with no glyph, other types and out-of-range ids give
// "UNKNOWN". For type 4 the sign of the id selects a different glyph.
TEST(GameInputs, BindingTexts) {
    struct Case {
        InputField field;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0}, ""},
        {{0, 55}, ""},             // empty binding, whatever its id
        {{1, 4}, "\xEF\xBC\xA1"},  // A: fullwidth A
        {{1, 29}, "\xEF\xBC\xBA"}, // Z
        {{1, 39}, "\xEF\xBC\x90"}, // 0
        {{1, 30}, "\xEF\xBC\x91"}, // 1
        {{1, 58}, "\xE2\x91\xA0"}, // F1
        {{1, 69}, "\xE2\x91\xAB"}, // F12
        {{1, 104}, "F13"},
        {{1, 115}, "F24"},
        {{1, 225}, "L\xE2\x90\xA9"}, // left shift
        {{1, 229}, "R\xE2\x90\xA9"},
        {{1, 44}, "\xE2\x90\xBA"}, // space
        {{1, 45}, "UNKNOWN"},      // minus has no glyph
        {{1, 224}, "UNKNOWN"},     // left ctrl
        {{1, -1}, "UNKNOWN"},
        {{2, 0}, "UNKNOWN"},
        {{3, 0}, "\xE2\x86\xA7"},  // button A
        {{3, 20}, "\xE2\x87\xA7"}, // touchpad
        {{3, 21}, "UNKNOWN"},
        {{3, -1}, "UNKNOWN"},
        {{4, -2}, "\xE2\x86\xBE"}, // left stick up
        {{4, 2}, "\xE2\x87\x82"},  // left stick down
        {{4, 6}, "\xE2\x86\x97"},  // right trigger
        {{4, -6}, "\xE2\x87\x9D"},
        {{4, 0}, "UNKNOWN"},
        {{4, 7}, "UNKNOWN"},
        {{4, INT32_MIN}, "UNKNOWN"},
        {{5, 1}, "UNKNOWN"},
    };
    for (const Case& c : cases) {
        // Prints a failing case as "type/id", for example "4/-2".
        SCOPED_TRACE(std::to_string(c.field.input_type) + "/" + std::to_string(c.field.input_id));
        EXPECT_EQ(vantorinput::get_input_field_text(c.field), c.text);
    }
}

// Default bindings looked up by device number and input index. In the keyboard column every input
// has exactly one binding. The pad column has one or two bindings per input.
TEST(DefaultBindings, KeyboardAndControllerTables) {
    // A value-initialized field, zero type and zero id, which the text table shows as empty.
    const InputField none{};
    auto key = [](int32_t k) { return InputField{1, k}; };
    auto button = [](int32_t b) { return InputField{3, b}; };
    auto axis = [](int32_t a) { return InputField{4, a}; };
    struct Row {
        InputField keyboard;
        InputField pad0;
        InputField pad1;
    };
    // Rows follow enum order. Several inputs share a default, such as key 40 for Start and Accept
    // (Menu).
    const Row rows[] = {
        {key(26), axis(-2), none},      {key(22), axis(2), none},       {key(4), axis(-1), none},
        {key(7), axis(1), none},        {key(44), button(0), none},     {key(225), button(2), none},
        {key(20), axis(5), none},       {key(8), button(9), none},      {key(21), axis(6), none},
        {key(40), button(6), none},     {key(82), axis(-4), button(8)}, {key(81), axis(4), button(10)},
        {key(80), axis(-3), button(3)}, {key(79), axis(3), button(1)},  {key(12), button(11), none},
        {key(14), button(12), none},    {key(13), button(13), none},    {key(15), button(14), none},
        {key(41), button(4), none},     {key(40), button(0), none},     {key(106), button(2), none},
        {key(9), button(3), button(6)}, {key(107), button(9), none},    {key(108), button(10), none},
    };
    for (uint32_t i = 0; i < vantorinput::kGameInputCount; i++) {
        SCOPED_TRACE(i);
        const auto& keyboard = vantorinput::get_default_bindings(1, i);
        ASSERT_EQ(keyboard.size(), 1u);
        EXPECT_EQ(keyboard[0], rows[i].keyboard);
        const auto& pad = vantorinput::get_default_bindings(0, i);
        // A pad1 equal to none marks a row with a single pad binding. This relies on InputField
        // equality comparing both members.
        ASSERT_EQ(pad.size(), rows[i].pad1 == none ? 1u : 2u);
        EXPECT_EQ(pad[0], rows[i].pad0);
        if (pad.size() > 1) {
            EXPECT_EQ(pad[1], rows[i].pad1);
        }
        // Device numbers other than 0 and 1, including negatives, return an empty list instead of
        // throwing.
        EXPECT_TRUE(vantorinput::get_default_bindings(2, i).empty());
        EXPECT_TRUE(vantorinput::get_default_bindings(-1, i).empty());
    }
    // An input index past the table also returns an empty list, unlike the name lookups, which
    // throw.
    EXPECT_TRUE(vantorinput::get_default_bindings(0, 24).empty());
}

} // namespace
