#pragma once
// The shell's members of the runtime's callback sets: SDL start and the game window,
// the window's event pump (the input layer's), audio output on the SDL device, the
// microcode lookup and game thread names.
#include <cstdint>
#include <string>

#include <halvane/input_audio.h>
#include <halvane/renderer_context.h>
#include <halvane/threads.h>
#include <rsp/rsp.h>
#include <vantorui/input/input.h>

struct SDL_Window;

namespace shell {

inline constexpr const char* kProgramName = "Tamsel : Velmorant";
inline constexpr int kWindowWidth = 1600;
inline constexpr int kWindowHeight = 900;

// Window and events. A failure to start SDL or to create the window ends the program
// with status 1, and so does a start without a display (SDL's offscreen or dummy video
// driver) unless that driver was asked for through SDL_VIDEODRIVER.
void* create_gfx();
bool is_headless_video_driver(const char* driver);
Halvane::WindowHandle create_window(void* gfx_data);
// After the runtime has returned: destroys the window and ends SDL's video, which closes the
// connection to the display. An X error then (the window destroyed by another client, the
// display gone, as at a logout) ends the program like any other, with status 1.
void close_window();
// Where the window opens in the usable area of a screen (without panels and docks):
// 1600 x 900 centred when that fits, else the largest 16:9 size that fits, centred.
struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
WindowPlacement place_window(int usable_x, int usable_y, int usable_width, int usable_height);
// Pumps the window's events through the input layer (controllers, players, binding scans,
// full screen, quitting), which hands the rest to the UI. create_gfx installs its hooks.
// TERM and INT end the program through the normal quit, whatever is shown (replacing
// SDL's handlers); a dialog or box that is open then is closed at once. Before SDL starts.
void install_quit_signal_handlers();
// The program's quit, however the player asked for it: the runtime's quit, and every dialog
// or box that a thread waits for closed, so that the shutdown that joins those threads never
// waits for the player's answer.
void quit_program();
void update_gfx(void* gfx_data);
// What the input layer's event handling calls: the UI's queue and mouse, the renderer's
// full-screen requests, the game start and quitting. Closing the window during a game opens
// the quit prompt when one can be shown, and quits otherwise.
vantorinput::EventHooks make_input_event_hooks();
void set_quit_prompt_available(bool available);
SDL_Window* game_window();

// Audio output at `rate` on SDL's default device. Shows a message and returns false when
// no device can be opened.
bool open_audio_device(uint32_t rate);
void set_frequency(uint32_t rate);
void queue_samples(int16_t* samples, uint32_t count);
uint32_t get_frames_remaining();

// The sound configuration's main volume in percent, which the audio output applies.
float main_volume_percent();

RspMicrocode* get_rsp_microcode(const Halvane::OSTask* task);
std::string get_game_thread_name(const Halvane::N64Thread* thread);

// How much wider than 4:3 the picture may be drawn: with the aspect-ratio option 1
// (Expand) max(1, (width / height) / (4 / 3)) for a window of width x height pixels,
// else 1.
float expand_factor(int32_t aspect_ratio_option, int width, int height);
float get_aspect_expand_factor();
// The same factor for the HUD: only when the HUD-placement option is not 0 and the
// aspect-ratio option is 1, else 1.
float hud_expand_factor(int32_t hud_option, int32_t aspect_ratio_option, int width, int height);
float get_hud_expand_factor();

// A controller and its rumble pak on every port in single-player mode or with a player
// assigned in the committed player assignment; nothing otherwise.
Halvane::ConnectedDeviceInfo get_connected_device_info(int controller);

} // namespace shell
