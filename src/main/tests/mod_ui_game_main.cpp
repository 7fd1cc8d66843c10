// A program built on the game shell that runs the mod UI test game (mod_ui_game.h) with the
// program's own renderer and UI: its entry starts a game thread that waits for a frame
// message from a repeating timer and then calls F, over and over until the program ends. It
// prints how many frames the mod's replacement of F has handled after the first 30, so that a
// test sees the mod at work.
#include "mod_ui_game.h"
#include "shell.h"

#include "test_game_code.h"

#include <vantor/memory.h>
#include <vantor/runtime/testing/frame_game.h>
#include <vantor/sections.h>

#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

// The code section of the mod bench's test game: F at its start, G 0x40 bytes in.
CodeFunction g_functions[2] = {{&test_game::host_f, 0, 0x40}, {&test_game::host_g, 0x40, 0x40}};
CodeSection g_section = {0x1050, 0x80000450, 0x1000, g_functions, 2, nullptr, 0, 3};

// The game's first thread: F once a frame, a frame every 16 ms.
void frame_thread(uint8_t* rdram, MipsContext* ctx) {
    vantor::runtime_testing::start_frames(rdram, 16ms);
    uint32_t mod_frames = 0;
    for (uint32_t frame = 1;; frame++) {
        vantor::runtime_testing::wait_for_frame(rdram);
        ctx->r[mips_reg::a0] = 1;
        test_game::host_f(rdram, ctx);
        mod_frames += static_cast<int32_t>(ctx->r[mips_reg::v0]) == 1001;
        if (frame == 30) {
            std::printf("frames the mod handled: %u of 30\n", mod_frames);
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    vantor::GameEntry entry;
    entry.rom_hash = shell_test::mod_ui_game_rom().hash();
    entry.internal_name = "MODUIGAME";
    entry.display_name = "Mod UI Game";
    entry.game_id = shell_test::kModUiGameId;
    entry.mod_game_id = shell_test::kModUiGameId;
    entry.save_type = 5;
    entry.entrypoint = 0xFFFFFFFF80000400ull;
    vantor::runtime_testing::use_frame_thread(entry, &frame_thread);

    shell::ShellSetup setup;
    setup.games.push_back(entry);
    setup.code_sections = {&g_section, 1, 5};
    return shell::run(argc, argv, setup);
}
