/*
 * Connects SDL to RmlUi. SystemInterface_SDL supplies elapsed time, mouse cursors and clipboard
 * access, and feed_sdl_event translates SDL events into calls on an RmlInputSink. A private
 * ContextSink adapts an Rml::Context to that sink interface. The remaining functions convert SDL
 * key codes, modifier masks and mouse buttons to RmlUi values. The seven system cursors are
 * created in the constructor and freed in the destructor.
 */
#include "vantorui/sdl_system_interface.h"

#include <mutex>

namespace vantorui {

// Each cursor is created once; any of them may be null if SDL cannot create it, and the destructor
// skips null cursors.
SystemInterface_SDL::SystemInterface_SDL() {
    cursor_default = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    cursor_move = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
    cursor_pointer = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    cursor_resize = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENWSE);
    cursor_cross = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    cursor_text = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
    cursor_unavailable = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NO);
}

SystemInterface_SDL::~SystemInterface_SDL() {
    for (SDL_Cursor* cursor :
         {cursor_default, cursor_move, cursor_pointer, cursor_resize, cursor_cross, cursor_text, cursor_unavailable}) {
        if (cursor != nullptr) {
            SDL_FreeCursor(cursor);
        }
    }
}

// The static base is set on the first call, so the result is the number of seconds since that
// first call. For example, a counter difference of 3 × frequency gives 3.0.
double SystemInterface_SDL::GetElapsedTime() {
    static const struct Base {
        uint64_t start;
        uint64_t frequency;
    } base{SDL_GetPerformanceCounter(), SDL_GetPerformanceFrequency()};
    return double(SDL_GetPerformanceCounter() - base.start) / double(base.frequency);
}

// An empty name and "arrow" give the default cursor, and any name starting with "rmlui-scroll"
// gives the move cursor. Unknown names give nullptr, in which case SetMouseCursor leaves the
// current cursor unchanged.
SDL_Cursor* SystemInterface_SDL::cursor_for_name(const Rml::String& name) const {
    if (name.empty() || name == "arrow") return cursor_default;
    if (name == "move") return cursor_move;
    if (name == "pointer") return cursor_pointer;
    if (name == "resize") return cursor_resize;
    if (name == "cross") return cursor_cross;
    if (name == "text") return cursor_text;
    if (name == "unavailable") return cursor_unavailable;
    if (name.starts_with("rmlui-scroll")) return cursor_move;
    return nullptr;
}

void SystemInterface_SDL::SetMouseCursor(const Rml::String& cursor_name) {
    if (SDL_Cursor* cursor = cursor_for_name(cursor_name)) {
        SDL_SetCursor(cursor);
    }
}

void SystemInterface_SDL::SetClipboardText(const Rml::String& text) {
    SDL_SetClipboardText(text.c_str());
}

// SDL allocates the returned string, which must be released with SDL_free; a null result becomes
// empty text.
void SystemInterface_SDL::GetClipboardText(Rml::String& text) {
    char* clipboard = SDL_GetClipboardText();
    text = clipboard != nullptr ? clipboard : "";
    SDL_free(clipboard);
}

namespace {

// Forwards each sink call unchanged to the context it was given, and returns the context's result.
// It does not own the context.
class ContextSink : public RmlInputSink {
public:
    explicit ContextSink(Rml::Context* context) : context(context) {}
    bool mouse_move(int x, int y, int m) override { return context->ProcessMouseMove(x, y, m); }
    bool mouse_button_down(int b, int m) override { return context->ProcessMouseButtonDown(b, m); }
    bool mouse_button_up(int b, int m) override { return context->ProcessMouseButtonUp(b, m); }
    bool mouse_wheel(float d, int m) override { return context->ProcessMouseWheel(d, m); }
    bool mouse_leave() override { return context->ProcessMouseLeave(); }
    bool key_down(int k, int m) override { return context->ProcessKeyDown(k, m); }
    bool key_up(int k, int m) override { return context->ProcessKeyUp(k, m); }
    bool text_input(const std::string& text) override { return context->ProcessTextInput(text); }
    void set_dimensions(int w, int h) override { context->SetDimensions({w, h}); }

private:
    Rml::Context* context;
};

} // namespace

// A temporary sink is built for each event, so this overload keeps no state between calls.
bool feed_sdl_event(Rml::Context* context, const SDL_Event& event) {
    ContextSink sink(context);
    return feed_sdl_event(sink, event);
}

// Returns the sink's result for the event. SDL events with no mapping, and window events other
// than leave, return true.
bool feed_sdl_event(RmlInputSink& sink, const SDL_Event& event) {
    switch (event.type) {
    case SDL_MOUSEMOTION: return sink.mouse_move(event.motion.x, event.motion.y, get_key_modifier_state());
    case SDL_MOUSEBUTTONDOWN: {
        bool result = sink.mouse_button_down(convert_mouse_button(event.button.button), get_key_modifier_state());
        // Capturing the mouse on press keeps motion and the matching release arriving while a drag
        // leaves the window; the capture is released on button up.
        SDL_CaptureMouse(SDL_TRUE);
        return result;
    }
    case SDL_MOUSEBUTTONUP:
        SDL_CaptureMouse(SDL_FALSE);
        return sink.mouse_button_up(convert_mouse_button(event.button.button), get_key_modifier_state());
    // The sign is flipped because SDL's wheel y is positive when scrolling away from the user,
    // while RmlUi's positive delta scrolls down.
    case SDL_MOUSEWHEEL: return sink.mouse_wheel(-float(event.wheel.y), get_key_modifier_state());
    // A key's modifiers are those held when it was pressed: events are processed a frame
    // later, when a quick Shift+Tab may have released Shift already. Mouse events carry no
    // modifiers of their own.
    case SDL_KEYDOWN: {
        bool result = sink.key_down(convert_sdl_key(event.key.keysym.sym), convert_key_modifiers(event.key.keysym.mod));
        if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
            // Enter and keypad Enter are also delivered as a newline text input. text_input is
            // evaluated first, so it always runs, and the result is true only if both calls return
            // true.
            result = sink.text_input("\n") && result;
        }
        return result;
    }
    case SDL_KEYUP:
        return sink.key_up(convert_sdl_key(event.key.keysym.sym), convert_key_modifiers(event.key.keysym.mod));
    case SDL_TEXTINPUT: return sink.text_input(std::string(event.text.text));
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            sink.set_dimensions(event.window.data1, event.window.data2);
        } else if (event.window.event == SDL_WINDOWEVENT_LEAVE) {
            return sink.mouse_leave();
        }
        return true;
    default: return true;
    }
}

// KMOD_CTRL, KMOD_SHIFT and KMOD_ALT each cover the left and right keys. For example, KMOD_LSHIFT
// | KMOD_CAPS gives KM_SHIFT | KM_CAPSLOCK.
int convert_key_modifiers(uint32_t sdl) {
    int result = 0;
    if (sdl & KMOD_CTRL) result |= Rml::Input::KM_CTRL;
    if (sdl & KMOD_SHIFT) result |= Rml::Input::KM_SHIFT;
    if (sdl & KMOD_ALT) result |= Rml::Input::KM_ALT;
    if (sdl & KMOD_CAPS) result |= Rml::Input::KM_CAPSLOCK;
    if (sdl & KMOD_NUM) result |= Rml::Input::KM_NUMLOCK;
    return result;
}

// Reads SDL's current modifier state; mouse events use this because they carry no modifiers of
// their own.
int get_key_modifier_state() {
    return convert_key_modifiers(uint32_t(SDL_GetModState()));
}

// Left, right and middle map to 0, 1 and 2, and every other button, such as the extra side
// buttons, maps to 3.
int convert_mouse_button(uint8_t sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return 3;
    }
}

Rml::Input::KeyIdentifier convert_sdl_key(SDL_Keycode key) {
    using namespace Rml::Input;
    // These ranges use offsets, which relies on each range being contiguous in both enumerations.
    // For example, SDLK_c is SDLK_a + 2 and gives KI_A + 2, which is KI_C.
    if (key >= SDLK_0 && key <= SDLK_9) return KeyIdentifier(KI_0 + (key - SDLK_0));
    if (key >= SDLK_a && key <= SDLK_z) return KeyIdentifier(KI_A + (key - SDLK_a));
    if (key >= SDLK_F1 && key <= SDLK_F12) return KeyIdentifier(KI_F1 + (key - SDLK_F1));
    if (key >= SDLK_F13 && key <= SDLK_F15) return KeyIdentifier(119 + (key - SDLK_F13));
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return KeyIdentifier(KI_NUMPAD1 + (key - SDLK_KP_1));
    switch (key) {
    case SDLK_KP_0: return KI_NUMPAD0;
    case SDLK_BACKSPACE: return KI_BACK;
    case SDLK_TAB: return KI_TAB;
    case SDLK_RETURN: return KI_RETURN;
    case SDLK_ESCAPE: return KI_ESCAPE;
    case SDLK_SPACE: return KI_SPACE;
    case SDLK_QUOTEDBL: return KI_OEM_7;
    case SDLK_PLUS: return KI_OEM_PLUS;
    case SDLK_COMMA: return KI_OEM_COMMA;
    case SDLK_MINUS: return KI_OEM_MINUS;
    case SDLK_PERIOD: return KI_OEM_PERIOD;
    case SDLK_SLASH: return KI_OEM_2;
    case SDLK_SEMICOLON: return KI_OEM_1;
    case SDLK_LEFTBRACKET: return KI_OEM_4;
    case SDLK_BACKSLASH: return KI_OEM_5;
    case SDLK_RIGHTBRACKET: return KI_OEM_6;
    case SDLK_BACKQUOTE: return KI_OEM_3;
    case SDLK_DELETE: return KI_DELETE;
    case SDLK_CAPSLOCK: return KI_CAPITAL;
    case SDLK_SCROLLLOCK: return KI_SCROLL;
    case SDLK_PAUSE: return KI_PAUSE;
    case SDLK_INSERT: return KI_INSERT;
    case SDLK_HOME: return KI_HOME;
    case SDLK_PAGEUP: return KI_PRIOR;
    case SDLK_END: return KI_END;
    case SDLK_PAGEDOWN: return KI_NEXT;
    case SDLK_RIGHT: return KI_RIGHT;
    case SDLK_LEFT: return KI_LEFT;
    case SDLK_DOWN: return KI_DOWN;
    case SDLK_UP: return KI_UP;
    case SDLK_NUMLOCKCLEAR: return KI_NUMLOCK;
    case SDLK_KP_DIVIDE: return KI_DIVIDE;
    case SDLK_KP_MULTIPLY: return KI_MULTIPLY;
    case SDLK_KP_MINUS: return KI_SUBTRACT;
    case SDLK_KP_PLUS: return KI_ADD;
    case SDLK_KP_ENTER: return KI_NUMPADENTER;
    case SDLK_KP_PERIOD: return KI_DECIMAL;
    case SDLK_KP_EQUALS: return KI_OEM_NEC_EQUAL;
    case SDLK_HELP: return KI_HELP;
    case SDLK_CLEAR: return KI_CLEAR;
    case SDLK_LCTRL: return KI_LCONTROL;
    case SDLK_LSHIFT: return KI_LSHIFT;
    // Alt maps to the RmlUi "menu" identifiers and the GUI keys to the "meta" identifiers; any key
    // not listed gives KI_UNKNOWN.
    case SDLK_LALT: return KI_LMENU;
    case SDLK_LGUI: return KI_LMETA;
    case SDLK_RCTRL: return KI_RCONTROL;
    case SDLK_RSHIFT: return KI_RSHIFT;
    case SDLK_RALT: return KI_RMENU;
    case SDLK_RGUI: return KI_RMETA;
    default: return KI_UNKNOWN;
    }
}

} // namespace vantorui
