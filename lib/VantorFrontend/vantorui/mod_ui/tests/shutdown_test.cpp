// The program's shutdown while a mod changes its UI every frame from a game thread: the
// whole runtime runs (Game Start Thread, gfx, VI and timer threads, game threads) with the UI
// on the null render device, and the quit comes from another thread, as the window's does.
// The game threads must be gone before the renderer ends the UI: an export after that finds
// no context (a fatal box and status 1), and a context the mod kept open across its wait
// would be torn down under it. Between the two, the UI's unsaved state is saved, with the
// UI up and no game thread left, and then the mod system writes what it still holds.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <halvane/renderer_context.h>
#include <test_support/game_memory.h>
#include <test_support/synthetic_rom.h>
#include <vantor/config_path.h>
#include <vantor/memory.h>
#include <vantor/runtime/game_entry.h>
#include <vantor/runtime/mod_system.h>
#include <vantor/runtime/rom_storage.h>
#include <vantor/runtime/start.h>
#include <vantor/runtime/testing/frame_game.h>
#include <vantor/sections.h>

#include "vantorui/mod_ui.h"
#include "vantorui/program_config.h"
#include "vantorui/start/testing/null_ui.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRoot = 0xFFFFFFFE;
constexpr uint32_t kLabelText = 0x80201200;

// Frames the mod has drawn; the quit comes after a few.
std::atomic<int> g_frames{0};

uint32_t call_export(uint8_t* rdram, MipsContext& regs, const char* name, std::vector<uint32_t> ints = {}) {
    MipsFunction* function = vantor::find_base_export(name);
    if (function == nullptr) {
        std::fprintf(stderr, "no export %s\n", name);
        std::_Exit(4);
    }
    test_support::CallArgs args;
    args.ints = std::move(ints);
    return uint32_t(test_support::call_function(rdram, regs, function, args).v0);
}

// The mod's thread, the game's first: waits for each frame (one a millisecond) with one
// context open, and builds, changes and destroys elements, opens and closes, shows and hides
// its contexts around that wait.
void mod_thread(uint8_t* rdram, MipsContext*) {
    vantor::runtime_testing::start_frames(rdram, 1ms);
    MipsContext regs = test_support::make_context();
    set_float_mode(&regs, 0);
    regs.r[mips_reg::sp] = sign_extend_32(0x80700000u);
    const char text[] = "frame";
    vantor::copy_to_game(rdram, kLabelText, reinterpret_cast<const uint8_t*>(text), sizeof(text));

    const uint32_t kept = call_export(rdram, regs, "vantorui_create_context");
    const uint32_t shown = call_export(rdram, regs, "vantorui_create_context");
    call_export(rdram, regs, "vantorui_open_context", {shown});
    const uint32_t label = call_export(rdram, regs, "vantorui_create_label", {shown, kRoot, kLabelText, 0});
    call_export(rdram, regs, "vantorui_close_context", {shown});
    call_export(rdram, regs, "vantorui_open_context", {kept});
    for (;;) {
        // The frame's wait, with `kept` open.
        vantor::runtime_testing::wait_for_frame(rdram);
        const uint32_t box = call_export(rdram, regs, "vantorui_create_element", {kept, kRoot});
        call_export(rdram, regs, "vantorui_set_width", {box, std::bit_cast<uint32_t>(40.0f), 0});
        call_export(rdram, regs, "vantorui_destroy_element", {kRoot, box});
        call_export(rdram, regs, "vantorui_close_context", {kept});

        call_export(rdram, regs, "vantorui_open_context", {shown});
        call_export(rdram, regs, "vantorui_set_text", {label, kLabelText});
        call_export(rdram, regs, "vantorui_close_context", {shown});
        call_export(rdram, regs, g_frames.load() % 2 == 0 ? "vantorui_show_context" : "vantorui_hide_context", {shown});
        call_export(rdram, regs, "vantorui_open_context", {kept});
        g_frames++;
    }
}

// The renderer: starts the UI, draws it on every screen update and ends it at shutdown.
// Ending the rest of the renderer takes a while after the UI is gone; a game thread that
// still ran would call into the UI meanwhile, and the wait gives it the frames to do so.
class UiRendererContext final : public Halvane::renderer::RendererContext {
public:
    UiRendererContext() { ui.start_null_ui(); }
    bool is_valid() override { return true; }
    Halvane::renderer::SetupResult setup_result() override { return Halvane::renderer::SetupResult::Success; }
    Halvane::renderer::GraphicsApi chosen_api() override { return Halvane::renderer::GraphicsApi::Auto; }
    bool update_config(const Halvane::renderer::GraphicsConfig&, const Halvane::renderer::GraphicsConfig&) override {
        return true;
    }
    void select_present_mode() override {}
    void send_display_list(const Halvane::OSTask&) override {}
    void send_dummy_workload(uint32_t) override {}
    void update_screen() override { ui.frame(); }
    void shutdown() override {
        vantorui::deinit_ui();
        const int frames = g_frames.load();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (g_frames.load() < frames + 3 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    uint32_t display_refresh_rate() override { return 60; }
    float resolution_scale() override { return 1.0f; }

private:
    vantorui::start_testing::NullUi ui;
};

// The shutdown's step for saving what the UI holds (the shell saves its open modals there):
// the UI is still up, the mod's thread is gone (it drew a frame every millisecond), and a UI
// context opens and closes on the main thread, as that save's does.
std::atomic<bool> g_saved{false};
void before_ui_shutdown() {
    if (!vantorui::is_ui_started()) {
        std::fprintf(stderr, "the UI was gone before the save step\n");
        std::_Exit(6);
    }
    const int frames = g_frames.load();
    vantorui::ContextId context = vantorui::create_context();
    context.open();
    context.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (g_frames.load() != frames) {
        std::fprintf(stderr, "the mod drew frames during the save step\n");
        std::_Exit(7);
    }
    g_saved.store(true);
}

// The mod system's last write follows the save step at once, with the UI still up.
std::atomic<bool> g_mods_flushed{false};
void flush_mod_saves() {
    if (!g_saved.load() || !vantorui::is_ui_started()) {
        std::fprintf(stderr, "the mods' last write came before the save step or after the UI\n");
        std::_Exit(9);
    }
    g_mods_flushed.store(true);
}

void print_box(const char* text) {
    std::fprintf(stderr, "message box: %s\n", text);
}

// The program's run: the game starts from the command line, and the quit comes once the
// mod has drawn some frames. Ends the process with 0 when the runtime returned.
[[noreturn]] void run_program(const std::filesystem::path& dir) {
    vantor::set_config_path(dir);
    test_support::SyntheticRom rom(0x2000);
    rom.set_internal_name("TAMSEL");
    {
        const std::vector<uint8_t> image = rom.image();
        std::ofstream f(dir / "modui.z64", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    vantor::GameEntry entry;
    entry.rom_hash = rom.hash();
    entry.internal_name = "TAMSEL";
    entry.display_name = "Mod UI game";
    entry.game_id = "modui";
    entry.mod_game_id = "modui"; // what "--game" names; no mods are loaded here
    entry.save_type = 5;
    entry.entrypoint = 0xFFFFFFFF80000400ull;
    vantor::runtime_testing::use_frame_thread(entry, &mod_thread);
    vantor::register_game(entry);

    vantorui::programconfig::set_program_name("Tamsel");
    vantorui::UiFrontendHooks frontend;
    frontend.is_game_started = [] { return true; };
    vantorui::set_ui_frontend_hooks(frontend);
    vantor::ModSystemHooks mods;
    mods.register_exports = &vantorui::register_ui_exports;
    mods.flush_saves = &flush_mod_saves;
    vantor::set_mod_system_hooks(mods);

    std::thread quit([] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (g_frames.load() < 20 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        vantor::request_quit();
    });

    static const char* const argv[] = {"program", "--game", "modui", nullptr};
    vantor::StartParameters params;
    params.argc = 3;
    params.argv = argv;
    params.renderer.create_render_context = [](uint8_t*, Halvane::WindowHandle,
                                               bool) -> std::unique_ptr<Halvane::renderer::RendererContext> {
        return std::make_unique<UiRendererContext>();
    };
    params.error.message_box = &print_box;
    params.before_ui_shutdown = &before_ui_shutdown;
    vantor::start_runtime(params);
    quit.join();
    std::fprintf(stderr, "runtime ended after %d frames\n", g_frames.load());
    std::fflush(stderr);
    std::_Exit(!g_saved.load() ? 8 : !g_mods_flushed.load() ? 10 : g_frames.load() >= 20 ? 0 : 5);
}

TEST(ModUiShutdown, AQuitWhileAModChangesItsUiEveryFrameEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child of a threadsafe death test runs this again: it works in its parent's folder.
    const bool child = !GTEST_FLAG_GET(internal_run_death_test).empty();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vantorui_mod_ui_shutdown_" + std::to_string(child ? ::getppid() : ::getpid()));
    if (!child) {
        std::filesystem::remove_all(dir);
        for (int run = 0; run < 3; run++) {
            std::filesystem::create_directories(dir / std::to_string(run));
        }
    }
    // Three runs: the moment of the quit in the mod's frame differs from run to run.
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        EXPECT_EXIT(run_program(dir / std::to_string(run)), ::testing::ExitedWithCode(0), "runtime ended after");
    }
    if (!child) {
        std::filesystem::remove_all(dir);
    }
}

} // namespace
