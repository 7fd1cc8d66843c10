#pragma once
// Start, frame and shutdown of the UI: the engine context "main", the shown contexts in
// draw order, the queued SDL input routed into the UI each frame, and the switch between
// mouse mode and keyboard/controller navigation.
#include <cstdint>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "vantorui/element.h"
#include "vantorui/ui_context.h"

namespace nerith {
class RenderInterface;
class RenderDevice;
class RenderCommandList;
class RenderFramebuffer;
} // namespace nerith

namespace Rml {
class Context;
class Element;
} // namespace Rml

namespace vantorui {

// What the UI frame asks of the program around it (menus, configuration, game state,
// input bindings). Absent members read as false, -1 or null, and do nothing.
struct UiFrontendHooks {
    // Builds the other menus' contexts (player assignment, configuration) after the
    // launcher's and the prompt's; none is shown.
    void (*init_menus)() = nullptr;
    bool (*is_game_started)() = nullptr;
    bool (*get_background_input_enabled)() = nullptr;
    bool (*get_debug_mode)() = nullptr;
    ContextId (*get_config_context_id)() = nullptr;
    void (*open_config_modal)() = nullptr;
    // True while players are being assigned or a binding scan runs.
    bool (*is_input_blocked)() = nullptr;
    // The profile recorded for a controller (-1 when none), the profile used in
    // single-player mode (-1 otherwise), and player 0's controller profile.
    int (*get_controller_profile)(int32_t instance_id) = nullptr;
    int (*get_single_player_profile)() = nullptr;
    int (*get_player0_profile)() = nullptr;
    // Whether binding slot 0 or 1 of the game input in the profile is that button.
    bool (*profile_binds_button)(int profile, int game_input, uint8_t button) = nullptr;
};
void set_ui_frontend_hooks(const UiFrontendHooks& hooks);

// Hands init_ui, draw_ui and deinit_ui to the renderer context.
void set_render_hooks();
void init_ui(nerith::RenderInterface* render_interface, nerith::RenderDevice* device);
void draw_ui(nerith::RenderCommandList* command_list, nerith::RenderFramebuffer* framebuffer);
void deinit_ui();
bool is_ui_started();

// Fonts, set before the renderer starts.
void register_primary_font(const std::string& font_file, const std::string& family);
void register_font(const std::string& font_file);

// The game window (made by the shell); its drawable size in pixels.
void set_ui_window(SDL_Window* window);
void get_window_size_in_pixels(int32_t* width, int32_t* height);

void show_context(ContextId id);
void hide_context(ContextId id);
void hide_all_contexts();
bool is_context_shown(ContextId id);
std::vector<ContextId> get_shown_contexts();
Rml::Context* get_rml_context();

void queue_image_from_bytes_file(const std::string& name, const std::vector<uint8_t>& bytes);
void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<uint8_t>& bytes, int32_t width,
                                   int32_t height);
bool release_image(const std::string& name);

// SDL error box titled with the program name, then "[ERROR] <text>" on standard output. The
// box is one of the dialogs a quit closes (vantorui/dialog_processes.h): the call returns then.
void message_box(const char* text);

// ---- Event routing ----------------------------------------------------------------------

// Queues an event for the UI's next frame; nothing is queued once the queue has ended.
void queue_event(const SDL_Event& event);
// The program quits: the queue takes no further events. Asked for while queued events are
// routed into the UI (a choice in the UI that quits), the events still queued are dropped
// as well: they came after the one that quit. Anywhere else (the window's close, a quit
// signal) the events already queued came before the quit and stay for
// `handle_queued_events`.
void end_event_queue();
// Routes every event still queued into the UI at once, on the calling thread under the UI
// lock, as the next frame would (without repeating a held key): the quit's step before
// what the UI holds is saved, so that what the player did just before the quit counts.
// Never waits for a frame; with no UI running the events are dropped.
void handle_queued_events();
bool is_context_capturing_input();
bool is_context_capturing_mouse();
bool is_mouse_active();
bool is_controller_input_active();
void activate_mouse_mode();
int get_menu_action_input(MenuAction action);
bool is_reserved_menu_scancode(SDL_Scancode scancode);
SDL_Keycode get_controller_button_key(const SDL_ControllerButtonEvent& event);
// The engine key of an SDL keycode, F15 to F24 included.
int rml_key_of(SDL_Keycode keycode);
Rml::Element* find_autofocus_element(Rml::Element* start);

// The engine's current dp ratio and dimensions (tests and diagnostics).
float get_dp_ratio();
int get_dimension_changes();

} // namespace vantorui
