#include "callbacks.h"
#include "x11_exit.h"

#include "audio_output.h"
#include "front_end_config.h"

#include <vantorui/assign_players_modal.h>
#include <vantorui/config_tabs.h>
#include <vantorui/controls_page.h>
#include <vantorui/dialog_processes.h>
#include <vantorui/program_config.h>

#include <vantor/runtime/start.h>
#include <vantor/runtime_state.h>

#include <halvane/errors.h>
#include <kova/application.h>
#include <platform/threads.h>
#include <rsp/aspMain.h>
#include <vantorui/input/input.h>
#include <vantorui/launcher.h>
#include <vantorui/mod_install.h>
#include <vantorui/mod_menu.h>
#include <vantorui/ui_start.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <semaphore.h>

namespace shell {

namespace {

SDL_Window* g_window = nullptr;
std::atomic<bool> g_quit_prompt_available{false};
// Set by the TERM and INT handlers; the main loop quits when it sees it.
std::atomic<bool> g_quit_signal{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Posted by the TERM and INT handlers, for the thread that closes the dialogs.
sem_t g_quit_signalled;

extern "C" void on_quit_signal(int) {
    const int saved_errno = errno; // the interrupted code keeps its errno
    g_quit_signal.store(true);
    ::sem_post(&g_quit_signalled);
    errno = saved_errno;
}

// A dialog or box the player may not even see must not hold the quit up: it ends as soon as a
// quit signal came, and the thread that waited for it goes on, whatever the main thread waits
// for meanwhile (a box of its own before the main loop runs, or the shutdown's joins).
void close_dialogs_on_quit_signal() {
    while (::sem_wait(&g_quit_signalled) != 0 && errno == EINTR) {
    }
    vantorui::close_dialogs();
}

class SdlAudioSink final : public AudioSink {
public:
    explicit SdlAudioSink(SDL_AudioDeviceID device) : device_(device) {}
    uint32_t queued_bytes() const override { return SDL_GetQueuedAudioSize(device_); }
    void queue(const void* data, uint32_t bytes) override { SDL_QueueAudio(device_, data, bytes); }

private:
    SDL_AudioDeviceID device_;
};

SDL_AudioDeviceID g_audio_device = 0;
std::unique_ptr<SdlAudioSink> g_audio_sink;
std::unique_ptr<AudioOutput> g_audio_output;

void window_size(int& width, int& height) {
    width = 0;
    height = 0;
    if (g_window != nullptr) {
        SDL_GetWindowSizeInPixels(g_window, &width, &height);
    }
}

} // namespace

float main_volume_percent() {
    return static_cast<float>(config::get_main_volume());
}

void* create_gfx() {
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS4_RUMBLE, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5_RUMBLE, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER) < 0) {
        std::fprintf(stderr, "Failed to initialize SDL2: %s\n", SDL_GetError());
        Halvane::exit_with_status(__FILE__, __LINE__, "exit_error", 1);
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    std::printf("SDL Video Driver: %s\n", driver);
    // Without a display SDL falls back to a video driver that shows nothing, and the game
    // would run unseen. Such a driver is accepted only when asked for by name (tests do).
    if (is_headless_video_driver(driver)) {
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        if (asked == nullptr || SDL_strcasecmp(asked, driver) != 0) {
            std::fprintf(stderr,
                         "No display was found: SDL could only start its \"%s\" video driver, which shows nothing. "
                         "Start the game from a desktop session (or set SDL_VIDEODRIVER=%s to run it without a "
                         "display).\n",
                         driver, driver);
            Halvane::exit_with_status(__FILE__, __LINE__, "exit_error", 1);
        }
    }
    // The window's events go through the input layer's pump from now on.
    vantorinput::set_event_hooks(make_input_event_hooks());
    return nullptr;
}

bool is_headless_video_driver(const char* driver) {
    return driver != nullptr && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0);
}

WindowPlacement place_window(int usable_x, int usable_y, int usable_width, int usable_height) {
    WindowPlacement p{0, 0, kWindowWidth, kWindowHeight};
    if (usable_width > 0 && usable_height > 0 && (p.width > usable_width || p.height > usable_height)) {
        // Integer arithmetic keeps the ratio exact: the narrower of the two limits wins.
        if (int64_t(usable_width) * kWindowHeight <= int64_t(usable_height) * kWindowWidth) {
            p.width = usable_width;
            p.height = int(int64_t(usable_width) * kWindowHeight / kWindowWidth);
        } else {
            p.height = usable_height;
            p.width = int(int64_t(usable_height) * kWindowWidth / kWindowHeight);
        }
    }
    p.x = usable_x + (usable_width - p.width) / 2;
    p.y = usable_y + (usable_height - p.height) / 2;
    return p;
}

Halvane::WindowHandle create_window(void*) {
    // The screen SDL centres windows on; without its usable area, centred at full size.
    SDL_Rect usable{};
    WindowPlacement at{int(SDL_WINDOWPOS_CENTERED), int(SDL_WINDOWPOS_CENTERED), kWindowWidth, kWindowHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
        at = place_window(usable.x, usable.y, usable.w, usable.h);
    }
    g_window = SDL_CreateWindow(kProgramName, at.x, at.y, at.width, at.height, SDL_WINDOW_RESIZABLE);
    if (g_window == nullptr) {
        std::fprintf(stderr, "Failed to create window: %s\n", SDL_GetError());
        Halvane::exit_with_status(__FILE__, __LINE__, "exit_error", 1);
    }
    // A window manager's frame (known once the window is shown) must fit in the area too.
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    if (usable.w > 0 && SDL_GetWindowBordersSize(g_window, &top, &left, &bottom, &right) == 0 &&
        (top | left | bottom | right) != 0) {
        const WindowPlacement framed =
            place_window(usable.x + left, usable.y + top, usable.w - left - right, usable.h - top - bottom);
        SDL_SetWindowSize(g_window, framed.width, framed.height);
        SDL_SetWindowPosition(g_window, framed.x, framed.y);
    }
    end_program_on_x_errors(g_window);
    // The Load ROM dialog stays over the window.
    vantorui::set_dialog_parent_window(x11_window_id(g_window));
    // The UI reads the window for its size and its set-up.
    vantorui::set_ui_window(g_window);
    // On this platform the renderer takes the SDL window itself as the native handle.
    return Halvane::WindowHandle{g_window, platform::current_thread_id()};
}

void close_window() {
    if (g_window == nullptr) {
        return;
    }
    vantorui::set_ui_window(nullptr);
    SDL_DestroyWindow(g_window);
    g_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void set_quit_prompt_available(bool available) {
    g_quit_prompt_available.store(available);
}

void quit_program() {
    // The UI takes no input after the quit; what it has queued from before the quit is
    // handled at shutdown, before what it holds is saved.
    vantorui::end_event_queue();
    vantor::request_quit();
    vantorui::close_dialogs();
}

void install_quit_signal_handlers() {
    // SDL would turn these signals into the quit event of a closed window, which with a game
    // running only asks the player.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (::sem_init(&g_quit_signalled, 0, 0) != 0) {
        throw std::runtime_error(std::string("No quit signal handlers: ") + std::strerror(errno));
    }
    std::thread(&close_dialogs_on_quit_signal).detach();
    std::signal(SIGTERM, &on_quit_signal);
    std::signal(SIGINT, &on_quit_signal);
}

void update_gfx(void*) {
    // The events that reached the window before a quit signal was seen are the player's
    // last input: they are handled first, then the quit, after which the pump takes none.
    const bool signalled = g_quit_signal.exchange(false);
    vantorinput::handle_events();
    if (signalled) {
        // A session logout or kill ends the program whatever is shown: the same quit as the
        // quit question's.
        quit_program();
    }
}

vantorinput::EventHooks make_input_event_hooks() {
    vantorinput::EventHooks hooks;
    hooks.queue_event = &vantorui::queue_event;
    // The renderer switches full screen through the main thread, which owns the window.
    hooks.handle_window_event = &Kova::ApplicationWindow::handleMainThreadEvent;
    hooks.is_game_started = &vantor::is_game_started;
    hooks.request_quit = &quit_program;
    hooks.is_quitting = &vantor::is_exit_flag_set;
    // Without a prompt to ask with, closing the window during a game quits.
    hooks.open_quit_game_prompt = [] {
        if (g_quit_prompt_available.load()) {
            vantorui::open_quit_game_prompt();
        } else {
            quit_program();
        }
    };
    hooks.activate_mouse_mode = &vantorui::activate_mouse_mode;
    hooks.is_mouse_active = &vantorui::is_mouse_active;
    // F11 and Alt+Enter switch the graphics tab's window mode, unsaved.
    hooks.toggle_fullscreen = &vantorui::config::toggle_fullscreen;
    // Files dropped on the window install mods. Before the configuration modal exists there
    // is nowhere to show the installation, and while the Load ROM dialog is open (it is modal)
    // the installation and its questions would stand behind it: such a drop is refused with a
    // line on the console.
    hooks.drop_files = [](const std::vector<std::filesystem::path>& paths) {
        if (vantorui::is_rom_dialog_or_check_running()) {
            std::printf("Dropped files were not installed: the Load ROM dialog or its ROM check is under way\n");
            return;
        }
        try {
            vantorui::drop_files(paths);
        } catch (const std::runtime_error& e) {
            std::printf("Dropped files were not installed: %s\n", e.what());
        }
    };
    // A restored or completed player assignment redraws the controls page, if one is shown.
    hooks.request_controls_page_update = &vantorui::ConfigPageControls::request_live_page_update;
    // A completed player assignment closes the assign-players modal.
    hooks.close_assign_players_modal = &vantorui::AssignPlayersModal::close;
    // The first time the pump sees the game started, the mod menu disables what a running
    // game forbids.
    hooks.refresh_mod_menu = &vantorui::queue_mod_menu_update;
    return hooks;
}

SDL_Window* game_window() {
    return g_window;
}

bool open_audio_device(uint32_t rate) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_F32LSB;
    want.channels = 2;
    want.samples = 256;
    want.callback = nullptr;
    SDL_AudioSpec have{};
    g_audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_audio_device == 0) {
        const std::string text = std::string("No audio device could be found. Please make sure an audio device is "
                                             "available.\nError opening audio device: ") +
                                 SDL_GetError();
        vantorui::message_box(text.c_str());
        return false;
    }
    SDL_PauseAudioDevice(g_audio_device, 0);
    g_audio_sink = std::make_unique<SdlAudioSink>(g_audio_device);
    g_audio_output = std::make_unique<AudioOutput>(*g_audio_sink, rate, &main_volume_percent);
    return true;
}

void set_frequency(uint32_t rate) {
    if (g_audio_output) {
        g_audio_output->set_frequency(rate);
    }
}

void queue_samples(int16_t* samples, uint32_t count) {
    if (g_audio_output) {
        g_audio_output->queue_samples(samples, count);
    }
}

uint32_t get_frames_remaining() {
    return g_audio_output ? g_audio_output->frames_remaining() : 0;
}

RspMicrocode* get_rsp_microcode(const Halvane::OSTask* task) {
    if (task->type == 2) { // audio
        return &aspMain;
    }
    std::fprintf(stderr, "Unknown task: %u\n", task->type);
    return nullptr;
}

std::string get_game_thread_name(const Halvane::N64Thread* thread) {
    return "[Game] " + std::to_string(Halvane::thread_record_id(thread));
}

float expand_factor(int32_t aspect_ratio_option, int width, int height) {
    if (aspect_ratio_option != 1 || height <= 0) {
        return 1.0f;
    }
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    return std::max(1.0f, ratio / 1.3333334f);
}

float get_aspect_expand_factor() {
    int width = 0;
    int height = 0;
    window_size(width, height);
    return expand_factor(Halvane::renderer::get_graphics_config().ar_option, width, height);
}

float hud_expand_factor(int32_t hud_option, int32_t aspect_ratio_option, int width, int height) {
    return hud_option != 0 ? expand_factor(aspect_ratio_option, width, height) : 1.0f;
}

float get_hud_expand_factor() {
    int width = 0;
    int height = 0;
    window_size(width, height);
    const Halvane::renderer::GraphicsConfig config = Halvane::renderer::get_graphics_config();
    return hud_expand_factor(config.hr_option, config.ar_option, width, height);
}

Halvane::ConnectedDeviceInfo get_connected_device_info(int controller) {
    if (vantorinput::is_port_connected(controller)) {
        return {1, 1}; // a controller with a rumble pak
    }
    return {0, 0};
}

} // namespace shell
