// One controller read of the game: the poll and the N64 input of four players, with every
// binding evaluated and the sticks shaped.
#include <vantorui/input/input.h>

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

// Four virtual game controllers, each put in a player slot with a controller profile and a
// keyboard profile. Every pad holds button A down and its left stick off centre, so each poll has
// input to evaluate.
struct Pads {
    std::vector<SDL_GameController*> controllers;
    std::array<uint8_t, 512> keys{};

    Pads() {
        // SDL reads this hint when it starts up, so it must be set before SDL_Init.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        SDL_Init(SDL_INIT_GAMECONTROLLER);
        vantorinput::reset_input_state();
        vantorinput::create_builtin_profiles();
        vantorinput::set_ui_queries({nullptr, [] { return 15.0; }, nullptr, nullptr});
        for (int i = 0; i < 4; i++) {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.vendor_id = 0x045E;
            desc.product_id = 0x028E;
            // Each mask sets one bit per index: with a maximum of n, (1 << n) - 1 enables indices
            // 0 to n - 1 (six axes give 0x3F).
            desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
            desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
            SDL_GameController* c = SDL_GameControllerOpen(SDL_JoystickAttachVirtualEx(&desc));
            SDL_Joystick* j = SDL_GameControllerGetJoystick(c);
            SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
            // Both values are off centre and inside SDL's -32768 to 32767 axis range.
            SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 20000);
            SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -12000);
            controllers.push_back(c);
            vantorinput::register_controller(c);
            // Slot i takes controller i, matching the port that get_n64_input reads below.
            vantorinput::get_player_table(false).slots[i] = {c, false, 0};
            const int profile = vantorinput::get_or_create_controller_profile(vantorinput::get_controller_identity(c));
            vantorinput::set_player_profile(i, profile, vantorinput::InputDevice::Controller);
            vantorinput::set_player_profile(i, vantorinput::get_or_create_player_keyboard_profile(i),
                                            vantorinput::InputDevice::Keyboard);
        }
        // The player count is set only once all four slots are filled.
        vantorinput::get_player_table(false).count = 4;
        // Copies the virtual buttons and axes into SDL's controller state before the first timed
        // poll.
        SDL_GameControllerUpdate();
    }
    // Input state is reset while the controllers are still open; they are closed after that, and
    // SDL quits last.
    ~Pads() {
        vantorinput::reset_input_state();
        for (SDL_GameController* c : controllers) {
            SDL_GameControllerClose(c);
        }
        SDL_Quit();
    }
};

// Set-up runs before timing starts. Each iteration is one poll and then a read of all four ports,
// and DoNotOptimize keeps the reads from being dropped.
void read_four_players(benchmark::State& state, bool single_player) {
    Pads pads;
    vantorinput::set_single_player_mode(single_player);
    for (auto _ : state) {
        vantorinput::poll_inputs();
        for (int port = 0; port < 4; port++) {
            uint16_t buttons;
            float x, y;
            vantorinput::get_n64_input(port, &buttons, &x, &y);
            benchmark::DoNotOptimize(buttons);
            benchmark::DoNotOptimize(x);
            benchmark::DoNotOptimize(y);
        }
    }
}

void BM_PollFourPlayers(benchmark::State& state) {
    read_four_players(state, false);
}
BENCHMARK(BM_PollFourPlayers);

// Every port reads all four controllers.
void BM_PollFourPortsSinglePlayer(benchmark::State& state) {
    read_four_players(state, true);
}
BENCHMARK(BM_PollFourPortsSinglePlayer);

} // namespace
