/*
 * Holds the fixed per-input data of the input layer, indexed by GameInput value: enum names,
 * display names, the menu inputs' descriptions, the default keyboard and controller bindings, and
 * the glyph text shown for a binding. All of it is built once inside Tables on the first call to
 * tables() and only read afterwards, so every returned reference stays valid for the program's
 * life. The name and description getters bounds-check through checked() and throw
 * std::out_of_range, while get_input_field_text and get_default_bindings answer unknown values
 * with "UNKNOWN" or an empty list.
 */
#include "input_state.h"

#include <array>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace vantorinput {

namespace {

// Same index order as the GameInput enum; positions 18 to 23 are the menu inputs that
// is_menu_input and description_text test by number.
constexpr std::array<const char*, kGameInputCount> kEnumNames = {
    "Y_AXIS_POS",
    "Y_AXIS_NEG",
    "X_AXIS_NEG",
    "X_AXIS_POS",
    "A",
    "B",
    "Z",
    "L",
    "R",
    "START",
    "C_UP",
    "C_DOWN",
    "C_LEFT",
    "C_RIGHT",
    "DPAD_UP",
    "DPAD_DOWN",
    "DPAD_LEFT",
    "DPAD_RIGHT",
    "TOGGLE_MENU",
    "ACCEPT_MENU",
    "BACK_MENU",
    "APPLY_MENU",
    "TAB_LEFT_MENU",
    "TAB_RIGHT_MENU",
};

constexpr std::array<const char*, kGameInputCount> kDisplayNames = {
    "Up",
    "Down",
    "Left",
    "Right",
    "A",
    "B",
    "Z",
    "L",
    "R",
    "Start",
    "C Up",
    "C Down",
    "C Left",
    "C Right",
    "D-Pad Up",
    "D-Pad Down",
    "D-Pad Left",
    "D-Pad Right",
    "Toggle Menu",
    "Accept (Menu)",
    "Back (Menu)",
    "Apply (Menu)",
    "Tab Left (Menu)",
    "Tab Right (Menu)",
};

// Only the six menu inputs, 18 to 23 in kEnumNames order, have a description; every other value
// gets an empty string.
const char* description_text(uint32_t input) {
    switch (input) {
    case 18: return "Open or close this configuration menu from in game.";
    case 19:
        return "In the vantor interface, performs the action for the currently highlighted item. Like pressing a "
               "button, or toggling a switch.";
    case 20: return "In the vantor interface, returns to the header or backs out to a previous menu.";
    case 21:
        return "In the vantor interface, if changes are made to a configuration that requires applying your "
               "settings, this will apply the current changes.";
    case 22: return "In the vantor interface, switches the active tab to the one on the left of the current tab.";
    case 23: return "In the vantor interface, switches the active tab to the one on the right of the current tab.";
    default: return "";
    }
}

// UTF-8 of one code point (every glyph here is below U+10000).
std::string utf8(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Three bytes cover code points up to U+FFFF; for example 0xFF21 gives 0xEF, 0xBC, 0xA1.
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Indexed by a type-3 binding's id, 0 to 20, which get_input_field_text range-checks before
// indexing.
constexpr std::array<uint32_t, 21> kButtonGlyphs = {
    0x21A7, 0x21A6, 0x21A4, 0x21A5, 0x21FA, 0x21F9, 0x21FB, 0x21BA, 0x21BB, 0x2198, 0x2199,
    0x219F, 0x21A1, 0x219E, 0x21A0, 0x21E5, 0x2276, 0x2277, 0x2278, 0x2279, 0x21E7,
};
// [axis - 1] = {positive, negative}
constexpr std::array<std::array<uint32_t, 2>, 6> kAxisGlyphs = {{
    {0x21C0, 0x21BC},
    {0x21C2, 0x21BE},
    {0x21C1, 0x21BD},
    {0x21C3, 0x21BF},
    {0x2196, 0x21DC},
    {0x2197, 0x21DD},
}};

struct Tables {
    std::array<std::string, kGameInputCount> enum_names;
    std::array<std::string, kGameInputCount> names;
    std::array<std::string, kGameInputCount> descriptions;
    // Keyed by keyboard scancode; a scancode with no entry shows as UNKNOWN.
    std::unordered_map<int32_t, std::string> key_glyphs;
    // Indexed by device as get_default_bindings receives it, 0 for the button and axis defaults
    // and 1 for the keys, then keyed by input value; each vector holds up to two bindings, one per
    // slot.
    std::unordered_map<uint32_t, std::vector<InputField>> defaults[2];

    Tables() {
        for (uint32_t i = 0; i < kGameInputCount; i++) {
            enum_names[i] = kEnumNames[i];
            names[i] = kDisplayNames[i];
            descriptions[i] = description_text(i);
        }
        // Letter keys are consecutive scancodes from 4, so i = 0 maps 4 and i = 25 maps 29.
        for (int32_t i = 0; i < 26; i++) {
            key_glyphs[4 + i] = utf8(0xFF21 + i); // A to Z
        }
        for (int32_t i = 0; i < 9; i++) {
            key_glyphs[30 + i] = utf8(0xFF11 + i); // 1 to 9
        }
        key_glyphs[39] = utf8(0xFF10);
        // Two runs per pass: i = 0 maps scancode 58 to a glyph and scancode 104 to the plain text
        // F13; i = 11 reaches 69 and 115 (F24).
        for (int32_t i = 0; i < 12; i++) {
            key_glyphs[58 + i] = utf8(0x2460 + i);              // F1 to F12
            key_glyphs[104 + i] = "F" + std::to_string(13 + i); // F13 to F24
        }
        const std::pair<int32_t, uint32_t> singles[] = {
            {79, 0x23F5}, {80, 0x23F4}, {81, 0x23F7}, {82, 0x23F6}, {40, 0x242E}, {41, 0x242F}, {42, 0x242D},
            {43, 0x242B}, {44, 0x243A}, {57, 0x242C}, {70, 0x2430}, {71, 0x2431}, {72, 0x2432}, {73, 0x2434},
            {74, 0x2435}, {75, 0x2436}, {76, 0x2437}, {77, 0x2438}, {78, 0x2439}, {83, 0x2433},
        };
        for (const auto& [scancode, cp] : singles) {
            key_glyphs[scancode] = utf8(cp);
        }
        // Both scancodes show the same trailing glyph, told apart only by the leading L or R.
        key_glyphs[225] = "L" + utf8(0x2429);
        key_glyphs[229] = "R" + utf8(0x2429);

        // Default key per input in enum order, e.g. index 0 (Y_AXIS_POS) gets 26 and index 4 (A)
        // gets 44; START and ACCEPT_MENU both get 40.
        const int32_t keys[kGameInputCount] = {26, 22, 4,  7,  44, 225, 20, 8,  21,  40, 82,  81,
                                               80, 79, 12, 14, 13, 15,  41, 40, 106, 9,  107, 108};
        for (uint32_t i = 0; i < kGameInputCount; i++) {
            // Each keyboard default is a single binding, so slot 1 of every keyboard input starts
            // empty.
            defaults[1][i] = {InputField{1, keys[i]}};
        }
        // Type 3 ids index kButtonGlyphs; type 4 ids are signed axis numbers starting at 1, so
        // even the first axis keeps a sign: -2 is axis 2 in the negative direction.
        auto button = [](int32_t id) { return InputField{3, id}; };
        auto axis = [](int32_t id) { return InputField{4, id}; };
        auto& c = defaults[0];
        c[0] = {axis(-2)};
        c[1] = {axis(2)};
        c[2] = {axis(-1)};
        c[3] = {axis(1)};
        c[4] = {button(0)};
        c[5] = {button(2)};
        c[6] = {axis(5)};
        c[7] = {button(9)};
        c[8] = {axis(6)};
        c[9] = {button(6)};
        // The C directions and APPLY_MENU fill both slots; buttons 0 and 2 serve both A and B and
        // the menu accept and back inputs.
        c[10] = {axis(-4), button(8)};
        c[11] = {axis(4), button(10)};
        c[12] = {axis(-3), button(3)};
        c[13] = {axis(3), button(1)};
        c[14] = {button(11)};
        c[15] = {button(12)};
        c[16] = {button(13)};
        c[17] = {button(14)};
        c[18] = {button(4)};
        c[19] = {button(0)};
        c[20] = {button(2)};
        c[21] = {button(3), button(6)};
        c[22] = {button(9)};
        c[23] = {button(10)};
    }
};

// A function-local static: built on the first call, and initialized only once even if threads
// reach it together.
const Tables& tables() {
    static const Tables t;
    return t;
}

const std::string& checked(const std::array<std::string, kGameInputCount>& table, GameInput input) {
    const auto index = static_cast<uint32_t>(input);
    if (index >= kGameInputCount) {
        throw std::out_of_range("game input " + std::to_string(index) + " is out of range");
    }
    return table[index];
}

} // namespace

const std::string& get_game_input_enum_name(GameInput input) {
    return checked(tables().enum_names, input);
}

const std::string& get_game_input_name(GameInput input) {
    return checked(tables().names, input);
}

const std::string& get_game_input_description(GameInput input) {
    return checked(tables().descriptions, input);
}

bool is_menu_input(GameInput input) {
    const auto v = static_cast<uint32_t>(input);
    return v >= 18 && v <= 23;
}

bool is_clearable_input(GameInput input) {
    return input != GameInput::TOGGLE_MENU && input != GameInput::ACCEPT_MENU;
}

bool is_game_input_hidden(GameInput) {
    return false; // every input is shown
}

std::string get_input_field_text(InputField field) {
    switch (field.input_type) {
    case 0: return "";
    case 1: {
        const auto& glyphs = tables().key_glyphs;
        const auto it = glyphs.find(field.input_id);
        return it == glyphs.end() ? "UNKNOWN" : it->second;
    }
    case 3:
        if (field.input_id < 0 || field.input_id > 20) {
            return "UNKNOWN";
        }
        return utf8(kButtonGlyphs[static_cast<size_t>(field.input_id)]);
    case 4: {
        // Negating in 64 bits keeps INT32_MIN from overflowing; such an id then fails the 1 to 6
        // range like any other, and id 0 has magnitude 0 and also shows UNKNOWN.
        const int64_t magnitude = field.input_id < 0 ? -static_cast<int64_t>(field.input_id) : field.input_id;
        if (magnitude < 1 || magnitude > 6) {
            return "UNKNOWN";
        }
        // A positive id takes column 0 and a negative one column 1: id 3 reads kAxisGlyphs[2][0],
        // id -3 reads kAxisGlyphs[2][1].
        return utf8(kAxisGlyphs[static_cast<size_t>(magnitude - 1)][field.input_id > 0 ? 0 : 1]);
    }
    default: return "UNKNOWN";
    }
}

// Unknown devices and inputs with no entry get one static empty vector, so the result is always a
// valid reference that callers can size-check.
const std::vector<InputField>& get_default_bindings(int32_t device, uint32_t input) {
    static const std::vector<InputField> empty;
    if (device != 0 && device != 1) {
        return empty;
    }
    const auto& table = tables().defaults[device];
    const auto it = table.find(input);
    return it == table.end() ? empty : it->second;
}

} // namespace vantorinput
