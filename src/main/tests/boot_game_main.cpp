// A program built on the game shell that runs the game's own entry on a synthetic
// cartridge: boot, threads, scheduler and main loop are the game's translated code; the
// game functions that are not written yet, and the audio manager's start (the cartridge
// has no sound bank), stand in as functions that do nothing. After fifty logic steps of
// the main loop (two seconds at the retrace pace) it prints what it saw and asks the
// program to quit. Its renderer context prints the words of the first graphics tasks it
// is sent.
#include "boot_game.h"
#include "shell.h"

#include <game/functions.h>
#include <game/logic/scheduler.h>

#include <halvane/renderer_context.h>
#include <vantor/memory.h>
#include <vantor/replacements.h>
#include <vantor/runtime/start.h>
#include <vantor/sections.h>
#include <vantor/translated_code.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kControllerService = 0x8002DA00; // runs once per logic step
constexpr uint32_t kAudioManagerStart = 0x800086FC;
constexpr uint32_t kResourceById = 0x8001E764;
constexpr uint32_t kRetraceCounter = 0x801CD0C0;
constexpr uint32_t kSchedulerRetraces = 0x801CD640 + 0x27C;
constexpr uint32_t kStepCounter = 0x800A3444;
constexpr uint32_t kDrawCounter = 0x800A344C;
constexpr uint32_t kRunSteps = 50;

std::atomic<int> g_graphics_tasks{0};

class RecordingRenderer final : public Halvane::renderer::RendererContext {
public:
    bool is_valid() override { return true; }
    Halvane::renderer::SetupResult setup_result() override { return Halvane::renderer::SetupResult::Success; }
    Halvane::renderer::GraphicsApi chosen_api() override { return Halvane::renderer::GraphicsApi::Auto; }
    bool update_config(const Halvane::renderer::GraphicsConfig&, const Halvane::renderer::GraphicsConfig&) override {
        return false;
    }
    void select_present_mode() override {}
    void send_display_list(const Halvane::OSTask& t) override {
        if (g_graphics_tasks.fetch_add(1) < 3) {
            std::printf("graphics task: type %u flags %u boot %08X/%X microcode %08X/%X data %08X/%X stack %08X/%X "
                        "output %08X/%08X list %08X/%X yield %08X/%X\n",
                        t.type, t.flags, t.ucode_boot, t.ucode_boot_size, t.ucode, t.ucode_size, t.ucode_data,
                        t.ucode_data_size, t.dram_stack, t.dram_stack_size, t.output_buff, t.output_buff_size,
                        t.data_ptr, t.data_size, t.yield_data_ptr, t.yield_data_size);
            std::fflush(stdout);
        }
    }
    void send_dummy_workload(uint32_t) override {}
    void update_screen() override {}
    void shutdown() override {}
    uint32_t display_refresh_rate() override { return 50; }
    float resolution_scale() override { return 1.0f; }
};

std::unique_ptr<Halvane::renderer::RendererContext> create_renderer(uint8_t*, Halvane::WindowHandle, bool) {
    return std::make_unique<RecordingRenderer>();
}

void does_nothing(uint8_t*, MipsContext*) {}

// The controller service stands in for its Part. At the second logic step (the first
// one's display-mode switch has set up the heap) it asks for resource 5, which loads from the cartridge into the heap;
// after kRunSteps logic steps it ends the run. The run is counted in steps, not in time,
// so that what it prints does not depend on how busy the machine is.
void controller_service(uint8_t* rdram, MipsContext* ctx) {
    static bool quitting = false;
    static bool loaded = false;
    if (!loaded && vantor::mem_wu(rdram, kStepCounter) >= 1) { // the first step has set up the heap
        loaded = true;
        ctx->r[mips_reg::a0] = 5;
        get_function(kResourceById)(rdram, ctx);
        const uint32_t data = static_cast<uint32_t>(ctx->r[mips_reg::v0]);
        std::string text;
        for (uint32_t a = data; vantor::mem_bu(rdram, a) != 0 && text.size() < 64; a++) {
            text.push_back(static_cast<char>(vantor::mem_bu(rdram, a)));
        }
        std::printf("resource 5: \"%s\", heap tag %u\n", text.c_str(), vantor::mem_bu(rdram, data - 2));
        std::fflush(stdout);
    }
    if (quitting || vantor::mem_wu(rdram, kStepCounter) < kRunSteps) {
        return;
    }
    quitting = true;
    std::printf("after %u logic steps: %u retraces counted, %u by the scheduler, %u frames drawn, %d graphics tasks\n",
                vantor::mem_wu(rdram, kStepCounter), vantor::mem_wu(rdram, kRetraceCounter),
                vantor::mem_wu(rdram, kSchedulerRetraces), vantor::mem_wu(rdram, kDrawCounter),
                g_graphics_tasks.load());
    std::fflush(stdout);
    vantor::request_quit();
}

// Game functions of Parts that are not written yet: entered first, so that every
// translated function registered after them takes its own place.
void register_functions(uint8_t*, MipsContext*) {
    for (const uint32_t addr : {0x8005E5D0u, 0x800086FCu, 0x8002E02Cu, 0x8002D6C0u, 0x80057D20u, 0x8002D790u,
                                0x80003FB0u, 0x8002D348u, 0x8005BA2Cu, 0x8000330Cu, 0x800035D0u, 0x80023810u,
                                0x800155B8u, 0x8005DE70u, 0x8002D930u, 0x80009828u, 0x800097A0u}) {
        vantor::put_function(addr, &does_nothing);
    }
    game::register_all_functions();
    // The synthetic cartridge holds no sound bank: the audio manager does not start.
    vantor::put_function(kAudioManagerStart, &does_nothing);
    vantor::put_function(kControllerService, &controller_service);
    vantor::put_library_replacements();
}

void enter_game(uint8_t* rdram, MipsContext* ctx) {
    get_function(game::get_game_entrypoint())(rdram, ctx);
}

} // namespace

int main(int argc, char** argv) {
    vantor::GameEntry entry;
    entry.rom_hash = shell_test::boot_game_rom().hash();
    entry.internal_name = "BOOTGAME";
    entry.display_name = "Boot Test Game";
    entry.game_id = shell_test::kBootGameId;
    entry.mod_game_id = shell_test::kBootGameId;
    entry.save_type = 5;
    entry.entrypoint = 0xFFFFFFFF00000000ull | game::get_game_entrypoint(); // sign-extended KSEG0 address
    entry.entry_func = &enter_game;
    entry.on_init_callback = &register_functions;

    shell::ShellSetup setup;
    setup.games.push_back(entry);
    setup.adjust = [](vantor::StartParameters& params) { params.renderer.create_render_context = &create_renderer; };
    return shell::run(argc, argv, setup);
}
