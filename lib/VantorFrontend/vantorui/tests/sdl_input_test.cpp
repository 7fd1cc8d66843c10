// Translation of SDL events into engine input, the key map, modifiers and cursors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantorui/sdl_system_interface.h"

namespace vantorui {
namespace sdl_input_test {

// Each range maps consecutive keycodes onto consecutive keys starting at first_key. For example,
// 'c' gives 12 + ('c' - 'a') = 14.
TEST(SdlInput, KeyMapCoversEveryRow) {
    struct Range {
        SDL_Keycode first, last;
        int first_key;
    } ranges[] = {
        {'0', '9', 2},
        {'a', 'z', 12},
        {0x4000003A, 0x40000045, 107},
        {0x40000068, 0x4000006A, 119},
        {0x40000059, 0x40000061, 52},
    };
    for (const Range& r : ranges) {
        for (SDL_Keycode k = r.first; k <= r.last; k++) {
            EXPECT_EQ(int(convert_sdl_key(k)), r.first_key + (k - r.first)) << std::hex << k;
        }
    }
    // Single keycodes with their expected keys. Entries that expect 0 are keys the map does not
    // contain.
    const std::pair<SDL_Keycode, int> singles[] = {
        {0x40000062, 51},
        {8, 69},
        {9, 70},
        {13, 72},
        {27, 81},
        {32, 1},
        {34, 48},
        {43, 39},
        {44, 40},
        {45, 41},
        {46, 42},
        {47, 43},
        {59, 38},
        {91, 45},
        {92, 46},
        {93, 47},
        {96, 44},
        {127, 99},
        {0x40000039, 74},
        {0x40000047, 132},
        {0x40000048, 73},
        {0x40000049, 98},
        {0x4000004A, 89},
        {0x4000004B, 86},
        {0x4000004D, 88},
        {0x4000004E, 87},
        {0x4000004F, 92},
        {0x40000050, 90},
        {0x40000051, 93},
        {0x40000052, 91},
        {0x40000053, 131},
        {0x40000054, 67},
        {0x40000055, 62},
        {0x40000056, 65},
        {0x40000057, 63},
        {0x40000058, 61},
        {0x40000063, 66},
        {0x40000067, 68},
        {0x40000075, 100},
        {0x4000009C, 71},
        {0x400000E0, 140},
        {0x400000E1, 138},
        {0x400000E2, 142},
        {0x400000E3, 175},
        {0x400000E4, 141},
        {0x400000E5, 139},
        {0x400000E6, 143},
        {0x400000E7, 176},
        // Keys outside the map.
        {39, 0},
        {61, 0},
        {0x4000006B, 0},
        {0x40000073, 0},
        {0x40000102, 0},
    };
    for (const auto& [keycode, key] : singles) {
        EXPECT_EQ(int(convert_sdl_key(keycode)), key) << std::hex << keycode;
    }
}

TEST(SdlInput, ModifiersAndMouseButtons) {
    // Shift and Ctrl count whichever side is pressed, giving 3 here. The key records below show
    // Shift as 2 and Ctrl as 1.
    EXPECT_EQ(convert_key_modifiers(KMOD_LSHIFT | KMOD_RCTRL), 3);
    // Caps lock adds 16 to the 3 from Shift and Ctrl.
    EXPECT_EQ(convert_key_modifiers(KMOD_LSHIFT | KMOD_LCTRL | KMOD_CAPS), 19);
    EXPECT_EQ(convert_key_modifiers(KMOD_RALT | KMOD_NUM), 36);
    // GUI and scroll lock add nothing.
    EXPECT_EQ(convert_key_modifiers(KMOD_GUI | KMOD_SCROLL), 0);
    // get_key_modifier_state reads SDL's current state through the same conversion. The state is
    // reset afterwards so later tests start with no modifiers.
    SDL_SetModState(SDL_Keymod(KMOD_LSHIFT | KMOD_LCTRL | KMOD_CAPS));
    EXPECT_EQ(get_key_modifier_state(), 19);
    SDL_SetModState(KMOD_NONE);

    // Buttons are numbered from 0, with right at 1 and middle at 2, the reverse of SDL's order for
    // those two.
    EXPECT_EQ(convert_mouse_button(SDL_BUTTON_LEFT), 0);
    EXPECT_EQ(convert_mouse_button(SDL_BUTTON_RIGHT), 1);
    EXPECT_EQ(convert_mouse_button(SDL_BUTTON_MIDDLE), 2);
    EXPECT_EQ(convert_mouse_button(SDL_BUTTON_X1), 3);
}

// Records each engine call as text and replies with answer, so a test can check both what
// feed_sdl_event called and what it returned.
struct Recorder : RmlInputSink {
    std::vector<std::string> calls;
    bool answer = true;
    bool log(std::string call) {
        calls.push_back(std::move(call));
        return answer;
    }
    bool mouse_move(int x, int y, int m) override {
        return log("move " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(m));
    }
    bool mouse_button_down(int b, int m) override { return log("down " + std::to_string(b) + " " + std::to_string(m)); }
    bool mouse_button_up(int b, int m) override { return log("up " + std::to_string(b) + " " + std::to_string(m)); }
    bool mouse_wheel(float d, int m) override {
        return log("wheel " + std::to_string(int(d)) + " " + std::to_string(m));
    }
    bool mouse_leave() override { return log("leave"); }
    bool key_down(int k, int m) override { return log("keydown " + std::to_string(k) + " " + std::to_string(m)); }
    bool key_up(int k, int m) override { return log("keyup " + std::to_string(k) + " " + std::to_string(m)); }
    bool text_input(const std::string& text) override { return log("text [" + text + "]"); }
    // The size call returns nothing, so answer plays no part for it.
    void set_dimensions(int w, int h) override { log("size " + std::to_string(w) + "x" + std::to_string(h)); }
};

TEST(SdlInput, EventsBecomeEngineInput) {
    // The zeroed mouse events carry no modifiers of their own. The 2 in their records comes from
    // this SDL state, which is Shift.
    SDL_SetModState(KMOD_LSHIFT);
    Recorder sink;
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 10;
    e.motion.y = 20;
    feed_sdl_event(sink, e);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    feed_sdl_event(sink, e);
    // e is not cleared here, so the up event reuses the button fields with only the button
    // changed.
    e.type = SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_MIDDLE;
    feed_sdl_event(sink, e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    // A wheel y of 1 reaches the sink as -1.
    e.wheel.y = 1;
    feed_sdl_event(sink, e);
    e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.mod = KMOD_LSHIFT;
    e.key.keysym.sym = SDLK_RETURN;
    // Return and keypad Enter each produce a keydown followed by a text call holding a newline.
    feed_sdl_event(sink, e);
    e.key.keysym.sym = SDLK_KP_ENTER;
    feed_sdl_event(sink, e);
    e.key.keysym.sym = SDLK_a;
    // The letter produces only its keydown and keyup; its text would come through a separate text
    // input event.
    feed_sdl_event(sink, e);
    e.type = SDL_KEYUP;
    feed_sdl_event(sink, e);
    e = {};
    e.type = SDL_TEXTINPUT;
    // The text reaches the sink as the same UTF-8 bytes.
    std::snprintf(e.text.text, sizeof(e.text.text), "%s", "h\xc3\xa9");
    feed_sdl_event(sink, e);
    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 640;
    e.window.data2 = 480;
    feed_sdl_event(sink, e);
    e.window.event = SDL_WINDOWEVENT_LEAVE;
    feed_sdl_event(sink, e);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    // Focus gained and controller button events make no call, yet feed_sdl_event still returns
    // true.
    EXPECT_TRUE(feed_sdl_event(sink, e));
    e = {};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    EXPECT_TRUE(feed_sdl_event(sink, e));
    SDL_SetModState(KMOD_NONE);

    const std::vector<std::string> expected = {
        "move 10,20 2", "down 1 2",     "up 2 2",     "wheel -1 2",       "keydown 72 2", "text [\n]", "keydown 61 2",
        "text [\n]",    "keydown 12 2", "keyup 12 2", "text [h\xc3\xa9]", "size 640x480", "leave",
    };
    EXPECT_EQ(sink.calls, expected);

    // A key's modifiers are its own event's, whatever SDL's state is when it is fed: a quick
    // Shift+Tab has released Shift by the time the UI frame feeds the Tab.
    struct KeyCase {
        const char* what;
        uint32_t type;
        uint16_t event_mod;
        SDL_Keymod state;
        const char* call;
    };
    for (const KeyCase& c :
         {KeyCase{"Shift+Tab, Shift released since", SDL_KEYDOWN, KMOD_LSHIFT, KMOD_NONE, "keydown 70 2"},
          KeyCase{"Tab, Shift pressed since", SDL_KEYDOWN, KMOD_NONE, KMOD_RSHIFT, "keydown 70 0"},
          KeyCase{"Tab released under Ctrl", SDL_KEYUP, KMOD_LCTRL, KMOD_NONE, "keyup 70 1"}}) {
        SCOPED_TRACE(c.what);
        // SDL's state is set to differ from the event's own mod, so each record shows which of the
        // two was used.
        SDL_SetModState(c.state);
        Recorder keys;
        e = {};
        e.type = c.type;
        e.key.keysym.sym = SDLK_TAB;
        e.key.keysym.mod = c.event_mod;
        feed_sdl_event(keys, e);
        EXPECT_EQ(keys.calls, std::vector<std::string>{c.call});
    }
    SDL_SetModState(KMOD_NONE);

    // Return answers both calls together.
    Recorder refusing;
    refusing.answer = false;
    e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_RETURN;
    // The text call still follows after the sink refuses the keydown, and with both refused the
    // result is false.
    EXPECT_FALSE(feed_sdl_event(refusing, e));
    EXPECT_EQ(refusing.calls.size(), 2u);
}

} // namespace sdl_input_test
} // namespace vantorui
