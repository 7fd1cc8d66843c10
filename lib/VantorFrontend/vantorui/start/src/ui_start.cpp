// The UI's start, frame and shutdown, the shown contexts, and the routing of queued SDL
// input into the engine context.
#include "vantorui/ui_start.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/FontEngine.h>
#include <RmlUi/Core/RenderInterface.h>
#include <RmlUi/Debugger.h>

#include "vantorui/color_element.h"
#include "vantorui/dialog_processes.h"
#include "vantorui/document.h"
#include "vantorui/element.h"
#include "vantorui/launcher.h"
#include "vantorui/program_config.h"
#include "vantorui/prompt.h"
#include "vantorui/renderer/ui_hooks.h"
#include "vantorui/sdl_system_interface.h"
#include "vantorui/theme.h"
#include "vantorui/ui_render/rml_render_interface.h"
#include "vantorui/ui_runtime.h"

namespace vantorui {

namespace {

struct ShownContext {
    ContextId id;
    Rml::ElementDocument* document;
};

struct UiState {
    bool mouse_mode_changed = false;
    std::vector<ShownContext> shown_contexts;
    bool mouse_state_known = false;
    bool mouse_active = false;
    bool controller_active = false;
    bool stick_x_held = false;
    bool stick_y_held = false;
    int32_t last_mouse_x = 0;
    int32_t last_mouse_y = 0;
    std::unique_ptr<SystemInterface_SDL> system_interface;
    std::unique_ptr<RmlRenderInterface_Kova> render_interface;
    Rml::Context* rml_context = nullptr;
};

std::unique_ptr<UiState> ui_state;
// The running UI's render interface, for the image functions. They run on any thread and
// must not wait for a frame, so it is published apart from `ui_state`, under a lock of its
// own that they share; null before the UI starts and after it ends.
std::shared_mutex ui_image_sink_mutex;
RmlRenderInterface_Kova* ui_image_sink = nullptr;
UiFrontendHooks frontend;
SDL_Window* ui_window = nullptr;
std::string primary_font_file;
std::vector<std::string> extra_fonts;
bool background_hint_set = false;
bool background_hint_value = false;
int last_width = 0;
int last_height = 0;
int dimension_changes = 0;

// Program-wide: events queued by the input pump before and while the UI runs. Once the
// program quits the queue takes nothing more (`end_event_queue`), until the UI ends.
std::mutex event_mutex;
std::deque<SDL_Event> event_queue;
bool event_queue_ended = false;
// Set on a thread while it routes queued events into the UI: the present thread in its
// frames, the main thread in the quit's last pass. A quit asked for there comes from one
// of those events, and the events queued after it are not the player's before the quit.
thread_local bool t_routing_events = false;
SDL_Keycode repeat_key = 0;
int64_t repeat_deadline = 0;
std::atomic<uint8_t> mouse_mode_flag{1};

constexpr int64_t repeat_first_ticks = 5'000'000; // 0.5 s in 100 ns ticks
constexpr int64_t repeat_next_ticks = 500'000;    // 50 ms

int64_t now_ticks() {
    return ui_time_since_start().count() / 100;
}

bool game_started() {
    return frontend.is_game_started != nullptr && frontend.is_game_started();
}
ContextId launcher_id() {
    return get_launcher_context_id();
}
ContextId config_id() {
    return frontend.get_config_context_id != nullptr ? frontend.get_config_context_id() : ContextId::null();
}

bool contains(const std::vector<ShownContext>& list, ContextId id) {
    if (id == ContextId::null()) {
        return false;
    }
    for (const ShownContext& shown : list) {
        if (shown.id == id) {
            return true;
        }
    }
    return false;
}

// Menu key table: action, engine key, game input, SDL keycode.
struct MenuRow {
    MenuAction action;
    int rml_key;
    int game_input;
    SDL_Keycode keycode;
};
constexpr MenuRow menu_rows[] = {
    {MenuAction::Accept, 72, 19, 13},           {MenuAction::Apply, 17, 21, 102},
    {MenuAction::Back, 121, 20, 0x4000006A},    {MenuAction::Toggle, 81, 18, 27},
    {MenuAction::TabLeft, 122, 22, 0x4000006B}, {MenuAction::TabRight, 123, 23, 0x4000006C},
};
constexpr int toggle_menu_input = 18;

bool binds(int profile, int game_input, uint8_t button) {
    // A controller without a recorded profile has no bindings.
    if (profile < 0 || frontend.profile_binds_button == nullptr) {
        return false;
    }
    return frontend.profile_binds_button(profile, game_input, button);
}

ContextId topmost_mouse_context(UiState& state) {
    for (auto it = state.shown_contexts.rbegin(); it != state.shown_contexts.rend(); ++it) {
        ContextId id = it->id;
        if (id.captures_mouse()) {
            return id;
        }
    }
    return ContextId::null();
}

void send_key_down(UiState& state, SDL_Keycode key) {
    state.rml_context->ProcessKeyDown(rml_key_of(key), 0);
}

void update_mouse_mode(UiState& state, bool mouse_used, bool navigation_used) {
    state.mouse_mode_changed = false;
    bool publish = state.mouse_state_known;
    if (navigation_used) {
        if (state.mouse_active) {
            state.mouse_active = false;
            state.mouse_mode_changed = true;
        }
        state.mouse_state_known = true;
        publish = true;
    } else if (mouse_used) {
        if (!state.mouse_active) {
            state.mouse_active = true;
            state.mouse_mode_changed = true;
        }
        state.mouse_state_known = true;
        publish = true;
    }
    if (publish) {
        mouse_mode_flag.exchange(state.mouse_active ? 1 : 0);
    }
    ContextId top = topmost_mouse_context(state);
    if (top == ContextId::null() || top.get_document() == nullptr) {
        return;
    }
    Rml::Element* window = top.get_document()->GetElementById("window");
    if (window == nullptr) {
        return;
    }
    if (state.mouse_active) {
        if (!window->HasAttribute("mouse-active")) {
            window->SetAttribute("mouse-active", true);
        }
    } else if (window->HasAttribute("mouse-active")) {
        window->RemoveAttribute("mouse-active");
    }
}

void update_navigation_focus(UiState& state, bool /*mouse_used*/, bool navigation_used) {
    ContextId top = topmost_mouse_context(state);
    if (top == ContextId::null() || top.get_document() == nullptr) {
        return;
    }
    Rml::ElementDocument* document = top.get_document();
    if (navigation_used || state.controller_active) {
        if (!navigation_used) {
            return;
        }
        // A context that a mod's thread has open is left as it is this time.
        top.try_run([&] {
            Element* focused = top.get_focused_element();
            if (focused == nullptr || focused->get_nav_target_state() != 1) {
                Document* root = top.get_root_element();
                Element* hovered = root != nullptr ? root->get_last_hovered_element() : nullptr;
                if (hovered != nullptr && hovered->get_nav_target_state() == 1) {
                    hovered->focus();
                } else if (Element* chosen = top.get_autofocus_element();
                           chosen != nullptr && chosen->get_nav_target_state() == 1) {
                    // The element the context names for its focus (a prompt's own choice)
                    // comes before the first of the tab order.
                    chosen->focus();
                } else if (Rml::Element* autofocus = find_autofocus_element(document); autofocus != nullptr) {
                    autofocus->Focus(false);
                }
            }
        });
    } else if (state.mouse_active && state.mouse_mode_changed) {
        Rml::Element* leaf = document->GetFocusLeafNode();
        if (leaf != nullptr && leaf != document) {
            leaf->Blur();
        }
    }
}

void handle_axis(UiState& state, const SDL_ControllerAxisEvent& axis, bool capturing_input, bool& controller_used,
                 bool& navigation_used, bool& feed) {
    float v = float(axis.value) * (1.0f / 32768.0f);
    SDL_Keycode negative = axis.axis == 1 ? SDLK_UP : SDLK_LEFT;
    SDL_Keycode positive = axis.axis == 1 ? SDLK_DOWN : SDLK_RIGHT;
    SDL_Keycode key = v < 0 ? negative : positive;
    bool& held = axis.axis == 1 ? state.stick_y_held : state.stick_x_held;
    feed = capturing_input;
    if (std::fabs(v) > 0.5f) {
        controller_used = true;
        navigation_used = true;
        if (!held) {
            held = true;
            if (capturing_input) {
                send_key_down(state, key);
                repeat_key = key;
                repeat_deadline = now_ticks() + repeat_first_ticks;
            }
        }
    } else if (std::fabs(v) < 0.15f && held) {
        held = false;
        if (repeat_key == negative || repeat_key == positive) {
            repeat_key = 0;
        }
    }
}

// `repeats`: a held key or stick repeats into the UI (not in the quit's last pass, which
// takes only what the player did).
void event_pass(UiState& state, bool config_shown, bool repeats) {
    const bool input_blocked = frontend.is_input_blocked != nullptr && frontend.is_input_blocked();
    bool keyboard_used = false;
    bool controller_used = false;
    bool mouse_used = false;
    bool navigation_used = false;
    while (true) {
        SDL_Event event;
        {
            std::lock_guard lock(event_mutex);
            if (event_queue.empty()) {
                break;
            }
            event = event_queue.front();
            event_queue.pop_front();
        }
        bool capturing_input = is_context_capturing_input();
        bool capturing_mouse = is_context_capturing_mouse();
        // Escape and the menu button on a shown prompt answer the prompt (while the event is
        // fed below), and open no menu over it.
        const ContextId prompt = get_prompt_context().prompt_context;
        const bool prompt_shown = prompt != ContextId::null() && contains(state.shown_contexts, prompt);
        if (event.type == SDL_CONTROLLERBUTTONUP && repeat_key != 0 &&
            get_controller_button_key(event.cbutton) == repeat_key) {
            repeat_key = 0;
        }
        // The Load ROM dialog is modal: from the event that opened it on, the UI takes nothing.
        const bool blocked = input_blocked || is_rom_dialog_or_check_running();
        bool event_navigates = false;
        if (!blocked) {
            bool feed = false;
            switch (event.type) {
            case SDL_MOUSEMOTION: {
                bool counts = state.mouse_active;
                if (!counts) {
                    float dx = float(event.motion.x - state.last_mouse_x);
                    float dy = float(event.motion.y - state.last_mouse_y);
                    counts = std::sqrt(dx * dx + dy * dy) >= 100.0f;
                }
                if (counts) {
                    state.last_mouse_x = event.motion.x;
                    state.last_mouse_y = event.motion.y;
                }
                if (counts && !state.controller_active) {
                    feed = capturing_mouse;
                    mouse_used = true;
                } else {
                    feed = capturing_input;
                }
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
                feed = capturing_mouse;
                mouse_used = true;
                break;
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEWHEEL: feed = capturing_mouse; break;
            case SDL_KEYDOWN:
                feed = capturing_input;
                if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
                    break;
                }
                keyboard_used = true;
                event_navigates = true;
                if (event.key.keysym.scancode == SDL_SCANCODE_F8 && frontend.get_debug_mode != nullptr &&
                    frontend.get_debug_mode()) {
                    Rml::Debugger::SetVisible(!Rml::Debugger::IsVisible());
                }
                break;
            case SDL_CONTROLLERBUTTONDOWN: {
                SDL_Keycode key = get_controller_button_key(event.cbutton);
                if (capturing_input && key != 0) {
                    send_key_down(state, key);
                    repeat_key = key;
                    repeat_deadline = now_ticks() + repeat_first_ticks;
                }
                controller_used = true;
                event_navigates = true;
                feed = capturing_input;
                break;
            }
            case SDL_CONTROLLERAXISMOTION:
                if (event.caxis.axis == 0 || event.caxis.axis == 1) {
                    handle_axis(state, event.caxis, capturing_input, controller_used, event_navigates, feed);
                } else {
                    feed = capturing_input;
                }
                break;
            case SDL_USEREVENT:
                if (event.user.code == 0) {
                    state.stick_x_held = true;
                } else if (event.user.code == 1) {
                    state.stick_y_held = true;
                }
                feed = capturing_input;
                break;
            default: feed = capturing_input; break;
            }
            if (feed) {
                feed_sdl_event(state.rml_context, event);
            }
        }
        if (event_navigates) {
            navigation_used = true;
            // A navigation key in mouse mode only brings the focus back. The events after it
            // in this pass (Enter after an arrow, both taken in one slow frame) act on that
            // focus, as they would in frames of their own.
            update_navigation_focus(state, mouse_used, true);
        }
        // The menu toggle works also while the pass is blocked.
        if (!config_shown && !prompt_shown && game_started() && frontend.open_config_modal != nullptr) {
            if (event.type == SDL_CONTROLLERBUTTONDOWN) {
                int profile = -1;
                if (frontend.get_single_player_profile != nullptr && frontend.get_single_player_profile() >= 0) {
                    profile = frontend.get_single_player_profile();
                } else if (frontend.get_controller_profile != nullptr) {
                    profile = frontend.get_controller_profile(event.cbutton.which);
                }
                if (binds(profile, toggle_menu_input, event.cbutton.button)) {
                    frontend.open_config_modal();
                }
            } else if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
                frontend.open_config_modal();
            }
        }
    }
    if (input_blocked || is_rom_dialog_or_check_running()) {
        repeat_key = 0; // a key held into the block is not repeated into the UI
    }
    if (repeats && repeat_key != 0 && now_ticks() >= repeat_deadline) {
        send_key_down(state, repeat_key);
        repeat_deadline += repeat_next_ticks;
    }
    if (keyboard_used || controller_used || mouse_used) {
        state.controller_active = controller_used;
    }
    update_mouse_mode(state, mouse_used, navigation_used);
    update_navigation_focus(state, mouse_used, navigation_used);
}

void load_font(const std::string& file, bool fallback) {
    // A font that fails to load leaves its family unavailable; start-up goes on.
    Rml::LoadFontFace(get_asset_path(file).string(), fallback);
}

} // namespace

void set_ui_frontend_hooks(const UiFrontendHooks& hooks) {
    frontend = hooks;
}

namespace {
// The renderer's init hook: a start that fails ends the program through the error path,
// with its message, instead of leaving an exception to the renderer's set-up thread.
void init_ui_or_exit(nerith::RenderInterface* render_interface, nerith::RenderDevice* device) {
    try {
        init_ui(render_interface, device);
    } catch (const std::exception& error) {
        show_message_box(error.what());
        get_ui_runtime_hooks().exit_with_status(__FILE__, __LINE__, "init_ui", 1);
    }
}
} // namespace

void set_render_hooks() {
    set_ui_render_hooks(UiRenderHooks{&init_ui_or_exit, &draw_ui, &deinit_ui});
}

void register_primary_font(const std::string& font_file, const std::string& family) {
    primary_font_file = font_file;
    set_primary_font_family(family);
}
void register_font(const std::string& font_file) {
    extra_fonts.push_back(font_file);
}

void set_ui_window(SDL_Window* window) {
    ui_window = window;
}
void get_window_size_in_pixels(int32_t* width, int32_t* height) {
    int w = 0;
    int h = 0;
    if (ui_window != nullptr) {
        SDL_GetWindowSizeInPixels(ui_window, &w, &h);
    }
    *width = w;
    *height = h;
}

void init_ui(nerith::RenderInterface* render_interface, nerith::RenderDevice* device) {
    auto state = std::make_unique<UiState>();
    state->system_interface = std::make_unique<SystemInterface_SDL>();
    state->system_interface->set_window(ui_window);
    state->render_interface = std::make_unique<RmlRenderInterface_Kova>();
    state->render_interface->create(render_interface, device);
    Rml::SetSystemInterface(state->system_interface.get());
    Rml::SetRenderInterface(state->render_interface->get_rml_interface());
    Rml::Initialise();
    register_color_element();
    install_color_parser();
    int32_t width = 0;
    int32_t height = 0;
    get_window_size_in_pixels(&width, &height);
    state->rml_context = Rml::CreateContext("main", Rml::Vector2i(width, height));
    Rml::Debugger::Initialise(state->rml_context);
    load_font("NotoEmoji-Regular.ttf", true);
    load_font("promptfont/promptfont.ttf", false);
    if (primary_font_file.empty()) {
        // The engine must not outlive the interfaces it was given, which go with `state`.
        Rml::Debugger::Shutdown();
        Rml::Shutdown();
        state->render_interface->destroy();
        throw std::runtime_error("No primary font was registered with vantorui::register_primary_font");
    }
    // Under the registered family as well as the file's own, so that a face whose file
    // names its family differently still serves the primary family.
    Rml::LoadFontFace(get_asset_path(primary_font_file).string(), get_primary_font_family(),
                      Rml::Style::FontStyle::Normal);
    for (const std::string& font : extra_fonts) {
        load_font(font, false);
    }
    {
        std::lock_guard lock(ui_state_mutex());
        set_ui_rml_context(state->rml_context);
        {
            std::unique_lock sink_lock(ui_image_sink_mutex);
            ui_image_sink = state->render_interface.get();
        }
        ui_state = std::move(state);
    }
    last_width = 0;
    last_height = 0;
    load_base_rcss(get_asset_path("vantor.rcss"));
    init_launcher_menu();
    init_prompt_context();
    if (frontend.init_menus != nullptr) {
        frontend.init_menus();
    }
}

namespace {
void draw_frame(nerith::RenderCommandList* command_list, nerith::RenderFramebuffer* framebuffer) {
    bool background = frontend.get_background_input_enabled != nullptr && frontend.get_background_input_enabled();
    if (!background_hint_set || background != background_hint_value) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, background ? "1" : "0");
        background_hint_set = true;
        background_hint_value = background;
    }
    if (ui_state == nullptr) {
        return;
    }
    bool empty;
    {
        std::lock_guard lock(ui_state_mutex());
        empty = ui_state->shown_contexts.empty();
    }
    if (empty && !game_started() && launcher_id() != ContextId::null()) {
        show_context(launcher_id());
    }
    std::lock_guard lock(ui_state_mutex());
    UiState& state = *ui_state;
    bool config_shown = contains(state.shown_contexts, config_id());
    event_pass(state, config_shown, true);
    if (state.shown_contexts.empty()) {
        return;
    }
    if (contains(state.shown_contexts, launcher_id())) {
        update_launcher_menu();
    }
    std::vector<ShownContext> shown = state.shown_contexts;
    for (ShownContext& entry : shown) {
        // A context that another thread has open keeps its queued work for a later frame.
        entry.id.try_run([&] { entry.id.process_updates(); });
    }
    int width = int(framebuffer->getWidth());
    int height = int(framebuffer->getHeight());
    state.rml_context->SetDensityIndependentPixelRatio(float(height) / 1080.0f);
    state.render_interface->begin_frame(command_list, width, height);
    if (width != last_width || height != last_height) {
        state.rml_context->SetDimensions(Rml::Vector2i(width, height));
        last_width = width;
        last_height = height;
        dimension_changes++;
    }
    state.rml_context->Update();
    state.rml_context->Render();
    state.render_interface->end_frame(command_list, framebuffer);
}
} // namespace

void draw_ui(nerith::RenderCommandList* command_list, nerith::RenderFramebuffer* framebuffer) {
    // The present thread's frames route the queued events; what its frames run (a prompt's
    // choice after the frame included) acts on those events.
    t_routing_events = true;
    draw_frame(command_list, framebuffer);
    // What a question put away in the frame held goes now, with the UI lock released.
    release_dismissed_prompt_actions();
}

void deinit_ui() {
    {
        // A UI started again takes events anew.
        std::lock_guard lock(event_mutex);
        event_queue_ended = false;
    }
    hide_all_contexts();
    destroy_all_contexts();
    reset_launcher();
    reset_prompt_context();
    std::lock_guard lock(ui_state_mutex());
    if (ui_state == nullptr) {
        return;
    }
    Rml::Debugger::Shutdown();
    Rml::Shutdown();
    {
        std::unique_lock sink_lock(ui_image_sink_mutex);
        ui_image_sink = nullptr;
    }
    ui_state->render_interface->destroy();
    ui_state->render_interface.reset();
    set_ui_rml_context(nullptr);
    ui_state.reset();
}

bool is_ui_started() {
    std::lock_guard lock(ui_state_mutex());
    return ui_state != nullptr;
}

// Showing and hiding move the focus, and the engine tells the elements that lose or get it
// at once. The caller's open context stays open on its thread meanwhile (its own elements
// hear their events at once); a context that another thread has open hears them once it
// is free. Nothing here waits for a context.
void show_context(ContextId id) {
    std::lock_guard lock(ui_state_mutex());
    if (ui_state == nullptr) {
        return;
    }
    if (contains(ui_state->shown_contexts, id)) {
        // Logged and ignored: the context stays in the list once.
        std::printf("[ERROR] %s\n", "Attemped to show the same context twice");
        std::fflush(stdout);
        return;
    }
    // The context the new one covers notes the element focused in it now, so that hiding the
    // new one gives the focus back to it, also when the focus moved since that context's last
    // focus update (keys taken in one frame: a move, then the key that shows this context).
    ContextId covered = topmost_mouse_context(*ui_state);
    if (covered != ContextId::null()) {
        covered.try_run([&covered] { covered.get_root_element()->note_focused_element(); });
    }
    Rml::ElementDocument* document = id.get_document();
    ui_state->shown_contexts.push_back({id, document});
    document->PullToFront();
    document->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto);
    if (!ui_state->mouse_active) {
        if (Element* autofocus = id.get_autofocus_element(); autofocus != nullptr) {
            autofocus->focus();
        }
    }
}

void hide_context(ContextId id) {
    std::lock_guard lock(ui_state_mutex());
    if (ui_state == nullptr) {
        return;
    }
    const ContextId captured = topmost_mouse_context(*ui_state);
    auto& list = ui_state->shown_contexts;
    size_t before = list.size();
    std::erase_if(list, [&](const ShownContext& entry) { return entry.id == id; });
    if (list.size() == before) {
        message_box("Attemped to hide a context that isn't shown");
    }
    id.get_document()->Hide();
    if (captured != id) {
        return;
    }
    // The focus goes to the context below, once that context is free.
    ContextId top = topmost_mouse_context(*ui_state);
    if (top == ContextId::null()) {
        return;
    }
    top.run_when_free([top] {
        ContextId context = top;
        Element* chosen = context.get_last_focused_element();
        if (chosen == nullptr || chosen->get_nav_target_state() != 1) {
            chosen = context.get_autofocus_element();
        }
        if (chosen != nullptr) {
            chosen->focus();
        }
    });
}

void hide_all_contexts() {
    std::lock_guard lock(ui_state_mutex());
    if (ui_state == nullptr) {
        return;
    }
    for (ShownContext& entry : ui_state->shown_contexts) {
        entry.document->Hide();
    }
    ui_state->shown_contexts.clear();
}

bool is_context_shown(ContextId id) {
    std::lock_guard lock(ui_state_mutex());
    return ui_state != nullptr && contains(ui_state->shown_contexts, id);
}

std::vector<ContextId> get_shown_contexts() {
    std::lock_guard lock(ui_state_mutex());
    std::vector<ContextId> ids;
    if (ui_state != nullptr) {
        for (const ShownContext& entry : ui_state->shown_contexts) {
            ids.push_back(entry.id);
        }
    }
    return ids;
}

Rml::Context* get_rml_context() {
    std::lock_guard lock(ui_state_mutex());
    return ui_state != nullptr ? ui_state->rml_context : nullptr;
}

// Images are kept by the running UI's render interface only: without one they are
// refused, with a message.
static void refuse_image_without_ui(const std::string& name) {
    std::fprintf(stderr, "Image \"%s\" refused: the UI is not running\n", name.c_str());
}

void queue_image_from_bytes_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::shared_lock lock(ui_image_sink_mutex);
    if (ui_image_sink == nullptr) {
        refuse_image_without_ui(name);
        return;
    }
    ui_image_sink->queue_image_file(name, bytes);
}
void queue_image_from_bytes_rgba32(const std::string& name, const std::vector<uint8_t>& bytes, int32_t width,
                                   int32_t height) {
    std::shared_lock lock(ui_image_sink_mutex);
    if (ui_image_sink == nullptr) {
        refuse_image_without_ui(name);
        return;
    }
    ui_image_sink->queue_image_rgba32(name, bytes, width, height);
}
bool release_image(const std::string& name) {
    {
        // The bytes go too, so that the name can carry a new image.
        std::shared_lock lock(ui_image_sink_mutex);
        if (ui_image_sink != nullptr) {
            ui_image_sink->queue_image_release(name);
        }
    }
    return Rml::ReleaseTexture(name);
}

void message_box(const char* text) {
    {
        // A quit closes the box (SDL's child process on X11), or keeps it from showing.
        DialogWait wait;
        if (!wait.closed()) {
            SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, programconfig::get_program_name().c_str(), text, nullptr);
        }
    }
    std::printf("[ERROR] %s\n", text);
    std::fflush(stdout);
}

void queue_event(const SDL_Event& event) {
    std::lock_guard lock(event_mutex);
    if (!event_queue_ended) {
        event_queue.push_back(event);
    }
}

void end_event_queue() {
    std::lock_guard lock(event_mutex);
    event_queue_ended = true;
    if (t_routing_events) {
        event_queue.clear();
    }
}

void handle_queued_events() {
    std::lock_guard lock(ui_state_mutex());
    if (ui_state == nullptr) {
        // No UI ever took them.
        std::lock_guard queue_lock(event_mutex);
        event_queue.clear();
        return;
    }
    const bool routing = t_routing_events;
    t_routing_events = true;
    event_pass(*ui_state, contains(ui_state->shown_contexts, config_id()), false);
    t_routing_events = routing;
}

bool is_context_capturing_input() {
    std::lock_guard lock(ui_state_mutex());
    if (ui_state == nullptr) {
        return false;
    }
    for (ShownContext& entry : ui_state->shown_contexts) {
        if (entry.id.captures_input()) {
            return true;
        }
    }
    return false;
}

bool is_context_capturing_mouse() {
    std::lock_guard lock(ui_state_mutex());
    return ui_state != nullptr && topmost_mouse_context(*ui_state) != ContextId::null();
}

bool is_mouse_active() {
    return mouse_mode_flag.load() != 0;
}
bool is_controller_input_active() {
    return ui_state != nullptr && ui_state->controller_active;
}

void activate_mouse_mode() {
    std::lock_guard lock(ui_state_mutex());
    if (ui_state != nullptr) {
        update_mouse_mode(*ui_state, true, false);
        update_navigation_focus(*ui_state, true, false);
    }
}

int get_menu_action_input(MenuAction action) {
    for (const MenuRow& row : menu_rows) {
        if (row.action == action) {
            return row.game_input;
        }
    }
    return 24;
}

bool is_reserved_menu_scancode(SDL_Scancode scancode) {
    return scancode >= 106 && scancode <= 108;
}

SDL_Keycode get_controller_button_key(const SDL_ControllerButtonEvent& event) {
    int profile = frontend.get_player0_profile != nullptr ? frontend.get_player0_profile() : -1;
    if (frontend.get_controller_profile != nullptr) {
        int recorded = frontend.get_controller_profile(event.which);
        if (recorded >= 0) {
            profile = recorded;
        }
    }
    for (const MenuRow& row : menu_rows) {
        if (binds(profile, row.game_input, event.button)) {
            return row.keycode;
        }
    }
    if (event.button >= 11 && event.button <= 14) {
        return SDL_Keycode(0x40000052 - (event.button - 11));
    }
    return 0;
}

int rml_key_of(SDL_Keycode keycode) {
    int key = int(convert_sdl_key(keycode));
    if (key == 0 && keycode >= 0x4000006A && keycode <= 0x40000073) {
        key = 121 + (keycode - 0x4000006A);
    }
    return key;
}

Rml::Element* find_autofocus_element(Rml::Element* start) {
    Rml::ElementDocument* document = start->GetOwnerDocument();
    if (document == nullptr) {
        return nullptr;
    }
    // Walk the engine's tab order from the start element; the first element after the
    // start is the answer when nothing carries "autofocus".
    Rml::Element* first = nullptr;
    for (Rml::Element* element = start; element != nullptr;) {
        if (element->HasAttribute("autofocus")) {
            return element;
        }
        element = document->FindNextTabElement(element, true);
        if (element == nullptr) {
            return nullptr;
        }
        if (first == nullptr) {
            first = element;
        } else if (element == first) {
            return first;
        }
    }
    return nullptr;
}

float get_dp_ratio() {
    std::lock_guard lock(ui_state_mutex());
    return ui_state != nullptr ? ui_state->rml_context->GetDensityIndependentPixelRatio() : 0.0f;
}
int get_dimension_changes() {
    return dimension_changes;
}

} // namespace vantorui
