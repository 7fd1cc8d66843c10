#pragma once
// A fresh input layer with the built-in profiles, fake UI and program hooks that record
// what the event handling asks of them, a temporary folder for the input files, and
// helpers that send events through the real SDL queue and pump.
#include "virtual_pad.h"

#include <vantorui/input/input.h>

#include <test_support/temp_folder.h>

#include <SDL.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace input_test {

// What the fakes saw and what they answer.
struct FakeProgram {
    std::vector<SDL_Event> queued; // events that reached the UI
    int quit_requests = 0;
    int quit_prompts = 0;
    int mouse_activations = 0;
    int fullscreen_toggles = 0;
    int modal_closes = 0;
    int page_updates = 0;
    int mod_menu_refreshes = 0;
    std::vector<std::vector<std::filesystem::path>> drops;
    bool game_started = false;
    bool capturing = false;
    // The program is quitting by a way other than the window's events; with `quit_at_queued`
    // set, it starts to once that many events have reached the UI (a quit chosen there).
    bool quitting = false;
    size_t quit_at_queued = 0;
};
inline FakeProgram g_program;

inline vantorinput::EventHooks fake_event_hooks() {
    vantorinput::EventHooks h;
    h.queue_event = [](const SDL_Event& e) {
        g_program.queued.push_back(e);
        g_program.quitting = g_program.quitting || g_program.queued.size() == g_program.quit_at_queued;
    };
    h.is_quitting = [] { return g_program.quitting; };
    h.is_game_started = [] { return g_program.game_started; };
    h.request_quit = [] { g_program.quit_requests++; };
    h.open_quit_game_prompt = [] { g_program.quit_prompts++; };
    h.activate_mouse_mode = [] { g_program.mouse_activations++; };
    h.toggle_fullscreen = [] { g_program.fullscreen_toggles++; };
    h.refresh_mod_menu = [] { g_program.mod_menu_refreshes++; };
    h.drop_files = [](const std::vector<std::filesystem::path>& paths) { g_program.drops.push_back(paths); };
    h.close_assign_players_modal = [] { g_program.modal_closes++; };
    h.request_controls_page_update = [] { g_program.page_updates++; };
    return h;
}

class InputEventTest : public test_support::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        vantorinput::reset_input_state();
        g_program = FakeProgram{};
        vantorinput::set_event_hooks(fake_event_hooks());
        vantorinput::UiQueries ui;
        ui.is_context_capturing_input = [] { return g_program.capturing; };
        vantorinput::set_ui_queries(ui);
        // No file: both built-in profiles get their defaults.
        vantorinput::load_input_profiles(dir_ / "controls.json");
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        vantorinput::set_event_hooks({});
        vantorinput::set_ui_queries({});
        vantorinput::reset_input_state();
        TempFolderTest::TearDown();
    }

    static SDL_Event key(int scancode, uint16_t mod = 0, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
        e.key.keysym.mod = mod;
        e.key.repeat = repeat ? 1 : 0;
        return e;
    }
    static SDL_Event of_type(uint32_t type) {
        SDL_Event e{};
        e.type = type;
        return e;
    }
    static SDL_Event button(SDL_JoystickID which, int b, bool down = true) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.which = which;
        e.cbutton.button = static_cast<uint8_t>(b);
        return e;
    }
    static SDL_Event axis(SDL_JoystickID which, int a, int16_t value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = which;
        e.caxis.axis = static_cast<uint8_t>(a);
        e.caxis.value = value;
        return e;
    }
    // Sends the events through SDL's queue and runs one pump call.
    static void pump(std::initializer_list<SDL_Event> events) {
        for (SDL_Event e : events) {
            ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        }
        vantorinput::handle_events();
    }
    // The pad as the pump sees it arrive (the queue's hot-plug event is handled).
    static std::unique_ptr<VirtualPad> plug_pad(uint16_t vendor = 0x045E, uint16_t product = 0x028E) {
        auto pad = std::make_unique<VirtualPad>(vendor, product);
        vantorinput::handle_events();
        g_program.queued.clear();
        return pad;
    }
    static int queued_of_type(uint32_t type) {
        int n = 0;
        for (const SDL_Event& e : g_program.queued) {
            n += e.type == type ? 1 : 0;
        }
        return n;
    }
    // Commits these controllers (null: the keyboard) as players 0, 1, ...
    static void commit(std::initializer_list<SDL_GameController*> devices) {
        vantorinput::PlayerTable& table = vantorinput::get_player_table(false);
        std::lock_guard lock(vantorinput::input_mutex());
        table = {};
        for (SDL_GameController* c : devices) {
            table.slots[table.count++] = vantorinput::PlayerSlot{c, c == nullptr, 0};
        }
    }
};

} // namespace input_test
