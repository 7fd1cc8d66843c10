#include <vantor/runtime/start.h>

#include <vantor/guest_heap.h>
#include <vantor/memory.h>
#include <vantor/pi.h>
#include <vantor/translated_code.h>
#include <vantor/runtime/game_entry.h>
#include <vantor/runtime/mod_system.h>
#include <vantor/runtime/rom_storage.h>
#include <vantor/runtime_state.h>
#include <vantor/save.h>
#include <vantor/sections.h>

#include <halvane/timers.h>
#include <halvane/vi.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace vantor {

namespace {

std::atomic<int32_t> g_start_state{static_cast<int32_t>(StartState::Idle)};
std::mutex g_mode_mutex;
std::string g_game_mode;

constexpr uint32_t kBootRomOffset = 0x1000;
constexpr uint32_t kBootCartAddress = kCartRomBase + kBootRomOffset;
constexpr uint32_t kBootSize = 0x100000;
constexpr uint32_t kPatchDataAddress = 0x80801000;

struct GameStartRecord {
    uint8_t* rdram;
    Halvane::WindowHandle window;
};

// A start that cannot go on: the thread waits for the next request, unless the program
// is to end. A quit that came while this start was failing found the state at 1 and
// could not turn it into a quit; checking the exit flag after the reset closes that gap
// (request_quit sets the flag before it tries the state).
bool abandon_start() {
    g_start_state.store(static_cast<int32_t>(StartState::Idle));
    return is_exit_flag_set();
}

void game_start_thread_func(GameStartRecord* record) {
    Halvane::set_host_thread_name("Game Start Thread");
    Halvane::start_runtime(record->rdram, record->window);
    MipsContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    while (!wait_and_run_game(record->rdram, ctx)) {
    }
    delete record;
}

} // namespace

StartState get_start_state() {
    return static_cast<StartState>(g_start_state.load());
}

void start_game(const std::string& game_id, const std::string& game_mode) {
    {
        std::lock_guard lock(g_mode_mutex);
        g_game_mode = game_mode;
        set_current_game_id(game_id);
    }
    g_start_state.store(static_cast<int32_t>(StartState::StartRequested));
    g_start_state.notify_all();
    if (auto set_latest = get_mod_system_hooks().set_latest_game_mode) {
        set_latest(game_mode);
    }
}

void request_quit() {
    set_exit_flag();
    int32_t expected = static_cast<int32_t>(StartState::Idle);
    g_start_state.compare_exchange_strong(expected, static_cast<int32_t>(StartState::QuitRequested));
    g_start_state.notify_all();
    std::lock_guard lock(g_mode_mutex);
    set_current_game_id(std::nullopt);
}

bool is_game_started() {
    return g_start_state.load() != static_cast<int32_t>(StartState::Idle);
}

std::string get_selected_game_mode() {
    std::lock_guard lock(g_mode_mutex);
    return g_game_mode;
}

bool wait_and_run_game(uint8_t* rdram, MipsContext& ctx) {
    int32_t state;
    while ((state = g_start_state.load()) == static_cast<int32_t>(StartState::Idle)) {
        if (is_exit_flag_set()) {
            return true;
        }
        g_start_state.wait(static_cast<int32_t>(StartState::Idle));
    }
    if (state != static_cast<int32_t>(StartState::StartRequested) || is_exit_flag_set()) {
        return true;
    }
    const std::optional<std::string> game_id = get_current_game_id();
    if (!game_id) {
        return true;
    }
    const std::string game_mode = get_selected_game_mode();

    if (!load_stored_image(*game_id)) {
        Halvane::report_error("Error opening stored ROM! Please restart this program.");
        return abandon_start();
    }
    const GameEntry* entry = find_game(*game_id);
    const uint32_t entrypoint = static_cast<uint32_t>(entry->entrypoint);

    init_function_map();
    register_loaded_sections(kBootRomOffset, entrypoint, kBootSize);
    copy_from_rom(rdram, entrypoint, kBootCartAddress, kBootSize);
    copy_patch_data(rdram, kPatchDataAddress);
    set_float_mode(&ctx, 0);

    // The words the console's boot code leaves for the game.
    mem_w(rdram, 0x80000300) = 1;           // NTSC
    mem_wu(rdram, 0x80000308) = 0xB0000000; // cartridge base address
    mem_w(rdram, 0x8000030C) = 0;           // cold reset
    mem_wu(rdram, 0x80000318) = 0x00800000; // 8 MiB of memory

    set_thread_start_hook(entry->thread_create_callback);
    if (entry->on_init_callback != nullptr) {
        entry->on_init_callback(rdram, &ctx);
    }

    uint32_t heap_start = kModCodeAddress;
    if (!entry->mod_game_id.empty()) {
        std::vector<ModLoadFailure> failures;
        uint32_t loaded_size = 0;
        const uint64_t rom_before = rom_image_generation();
        if (auto load = get_mod_system_hooks().load_mods) {
            failures = load(*entry, game_mode, rdram, kModCodeAddress, loaded_size);
        }
        // A ROM patch replaced the image after the boot segment was copied: the game's code
        // and data must come from the patched image.
        if (failures.empty() && rom_image_generation() != rom_before) {
            copy_from_rom(rdram, entrypoint, kBootCartAddress, kBootSize);
        }
        if (!failures.empty()) {
            std::string text = "Error loading mods:\n\n";
            for (const ModLoadFailure& f : failures) {
                text += f.mod_name + ": " + f.error;
                if (!f.detail.empty()) {
                    text += " (" + f.detail + ")";
                }
                text += "\n";
            }
            Halvane::report_error(text.c_str());
            return abandon_start();
        }
        heap_start += loaded_size;
    }
    init_heap(rdram, heap_start);

    set_registered_save_type(entry->save_type);
    start_save_thread(rdram);
    // A quit that came while the game was being prepared: its code is not started.
    if (is_exit_flag_set()) {
        return true;
    }

    try {
        entry->entry_func(rdram, &ctx);
    } catch (const Halvane::thread_terminated&) {
    }
    return true;
}

void start_runtime(const StartParameters& params) {
    set_project_version(params.version);
    verify_stored_images();

    Halvane::set_audio_callbacks(params.audio);
    Halvane::set_input_callbacks(params.input);
    Halvane::set_game_started_query(&is_game_started);
    Halvane::set_runtime_hooks({&run_thread_entry, &is_exit_flag_set, params.audio.set_frequency});
    Halvane::set_callbacks(params.rsp, params.renderer, params.events, params.error, params.threads);

    void* gfx_data = params.gfx.create_gfx != nullptr ? params.gfx.create_gfx() : nullptr;
    Halvane::WindowHandle window = params.window;
    if (window.window == nullptr && window.thread_id == 0xFFFFFFFF && params.gfx.create_window != nullptr) {
        window = params.gfx.create_window(gfx_data);
    }

    Halvane::set_message_retry_flags(params.message_retry_flags);

    const ModSystemHooks& mods = get_mod_system_hooks();
    if (mods.scan_mods != nullptr) {
        mods.scan_mods();
    }

    uint8_t* rdram = reserve_memory_image();
    if (rdram == nullptr) {
        Halvane::report_error("Failed to allocate memory!");
        return;
    }

    register_heap_exports();
    if (mods.register_exports != nullptr) {
        mods.register_exports();
    }

    std::thread game_start(game_start_thread_func, new GameStartRecord{rdram, window});

    parse_game_arguments(params.argc, params.argv);

    while (!is_exit_flag_set()) {
        Halvane::sleep_milliseconds(1);
        if (params.gfx.update_gfx != nullptr) {
            params.gfx.update_gfx(gfx_data);
        }
    }

    // Shutdown. Game threads run on after the entry function returned: unwind and join them
    // all first, while the renderer and the UI are still up, so that none of them touches
    // game memory, the save data or the UI past this point (a mod calls into the UI from its
    // game threads, and a thread may hold a UI context open across a message wait). A thread
    // that waits to be scheduled, on a message from the VI, gfx or SP task thread among
    // others, waits on its own semaphore, which the stop signals; the idle loop's wait for a
    // posted message is woken by the stop too. Then the shell saves what the UI still holds:
    // no game thread can change it any more, but the renderer's present thread goes on
    // drawing the UI frames already queued until the renderer ends. The save holds the UI
    // lock (opening a UI context takes it), which keeps those frames out while it runs.
    // What the player did last, in the UI or through the save, may have changed the mod
    // list or asked for a mod's configuration to be written: the mod system writes that now
    // and the shutdown waits for it, so that it does not depend on the process ending
    // through its static destructors (an exit on a fatal error after this point skips
    // them). Only then may the gfx thread end the renderer, and with it the UI.
    game_start.join();
    Halvane::stop_game_threads();
    if (params.before_ui_shutdown != nullptr) {
        params.before_ui_shutdown();
    }
    if (mods.flush_saves != nullptr) {
        mods.flush_saves();
    }
    Halvane::signal_gfx_shutdown();
    Halvane::join_event_threads();
    Halvane::join_thread_cleanup();
    join_save_thread();
    // The memory image stays reserved until the process ends: the Timer Thread runs
    // detached for the whole process and writes the expiry of repeating timers into
    // game memory, so releasing the image here could make it fault during exit.
}

} // namespace vantor
