#pragma once
// The document engine's system interface on SDL (time, cursors, clipboard), and the
// translation of SDL events into input calls on an engine context.
#include <cstdint>
#include <string>

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Factory.h>
#include <RmlUi/Core/Input.h>
#include <SDL2/SDL.h>

namespace vantorui {

class SystemInterface_SDL : public Rml::SystemInterface {
public:
    SystemInterface_SDL();
    ~SystemInterface_SDL() override;
    SystemInterface_SDL(const SystemInterface_SDL&) = delete;
    SystemInterface_SDL& operator=(const SystemInterface_SDL&) = delete;

    void set_window(SDL_Window* new_window) { window = new_window; }

    // Seconds since the first call.
    double GetElapsedTime() override;
    // Cursor names outside the table leave the cursor as it is.
    void SetMouseCursor(const Rml::String& cursor_name) override;
    void SetClipboardText(const Rml::String& text) override;
    void GetClipboardText(Rml::String& text) override;

    // The cursor a name selects, or null for names outside the table (and cursors SDL
    // could not make).
    SDL_Cursor* cursor_for_name(const Rml::String& cursor_name) const;

private:
    SDL_Window* window = nullptr;
    SDL_Cursor* cursor_default = nullptr;
    SDL_Cursor* cursor_move = nullptr;
    SDL_Cursor* cursor_pointer = nullptr;
    SDL_Cursor* cursor_resize = nullptr;
    SDL_Cursor* cursor_cross = nullptr;
    SDL_Cursor* cursor_text = nullptr;
    SDL_Cursor* cursor_unavailable = nullptr;
};

// What an SDL event becomes: the input calls of an engine context.
class RmlInputSink {
public:
    virtual ~RmlInputSink() = default;
    virtual bool mouse_move(int x, int y, int modifiers) = 0;
    virtual bool mouse_button_down(int button, int modifiers) = 0;
    virtual bool mouse_button_up(int button, int modifiers) = 0;
    virtual bool mouse_wheel(float delta, int modifiers) = 0;
    virtual bool mouse_leave() = 0;
    virtual bool key_down(int key, int modifiers) = 0;
    virtual bool key_up(int key, int modifiers) = 0;
    virtual bool text_input(const std::string& text) = 0;
    virtual void set_dimensions(int width, int height) = 0;
};

// Feeds one event to the context; true when the engine did not consume it. Keys carry the
// modifiers of their own event, mouse events SDL's modifier state when they are fed.
bool feed_sdl_event(Rml::Context* context, const SDL_Event& event);
bool feed_sdl_event(RmlInputSink& sink, const SDL_Event& event);
Rml::Input::KeyIdentifier convert_sdl_key(SDL_Keycode keycode);
// The engine's modifier bits of SDL's current modifier state.
int get_key_modifier_state();
int convert_key_modifiers(uint32_t sdl_modifiers);
int convert_mouse_button(uint8_t sdl_button);

} // namespace vantorui
