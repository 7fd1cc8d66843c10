// A game start with code mods built from C: the playing mod replaces the test game's F,
// hooks its G at entry and at return, exports a function and triggers an event; the
// listening mod imports that function, listens to the event and hooks G too; a third mod
// patches the cartridge. The game's entry calls F and G through their host functions.
#include "runtime_fixture.h"

#include <vantor/guest_heap.h>
#include <vantor/memory.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/mods/mod_manager.h>
#include <vantor/runtime/start.h>
#include <vantor/save.h>

#include <halvane/errors.h>
#include <halvane/threads.h>

#include <test_support/game_memory.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/test_game.h"
#include "bps_writer.h"

namespace code_mods_test {

using namespace runtime_test;

constexpr uint32_t kPatchedRom = 0x1400; // copied to 0x80000800 by the boot copy
constexpr uint32_t kPatchedAddress = 0x80000800;

std::string hex_words(const std::vector<uint32_t>& words) {
    std::string text;
    for (uint32_t w : words) {
        char word[12];
        std::snprintf(word, sizeof(word), "%s%X", text.empty() ? "" : " ", w);
        text += word;
    }
    return text;
}

// Where the mods' code ends: the last placed section with its zero-filled part, rounded to
// 16 bytes, and the gap after it.
uint32_t end_of_mod_code() {
    uint32_t end = vantor::kModCodeAddress;
    for (const vantor::mods::OpenedMod& mod : vantor::mods::mod_manager().opened_mods()) {
        for (size_t s = 0; s < mod.section_load_addresses.size(); s++) {
            const auto& section = mod.code_context->sections[s];
            end = std::max(end, ((mod.section_load_addresses[s] + section.size + section.bss_size + 15) & ~15u) + 1024);
        }
    }
    return end;
}

// The game: F, then G, through the host functions that static game code calls.
void game_entry(uint8_t* rdram, MipsContext* ctx) {
    test_game::clear_log(rdram);
    ctx->r[4] = 3;
    test_game::host_f_function()(rdram, ctx);
    const uint32_t f = static_cast<uint32_t>(ctx->r[2]);
    const std::vector<uint32_t> f_log = test_game::read_log(rdram);
    test_game::clear_log(rdram);
    ctx->r[4] = 5;
    ctx->r[5] = 9;
    test_game::host_g_function()(rdram, ctx);
    const uint32_t g = static_cast<uint32_t>(ctx->r[2]);
    std::printf("F %u [%s] G %X [%s] patched %08X heap after mods %d\n", f, hex_words(f_log).c_str(), g,
                hex_words(test_game::read_log(rdram)).c_str(), vantor::mem_wu(rdram, kPatchedAddress),
                vantor::heap_base_address() == end_of_mod_code() ? 1 : 0);
    std::fflush(stdout);
    throw Halvane::thread_terminated();
}

std::string manifest(const std::string& id, const std::string& dependencies) {
    return "{\"game_id\": \"tamsel\", \"id\": \"" + id + "\", \"display_name\": \"Mod " + id +
           "\", \"version\": \"1.0.0\", \"authors\": [\"Me\"], \"minimum_vantor_version\": \"0.0.0\", "
           "\"enabled_by_default\": true, \"dependencies\": [" +
           dependencies +
           "], \"config_schema\": {\"options\": [{\"id\": \"level\", \"name\": \"Level\", \"type\": \"Number\", "
           "\"default\": 40, \"min\": 0, \"max\": 1000}]}}";
}

void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    write_file(path, bytes);
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    write_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class CodeModsStart : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        game.rom.put_u32(kPatchedRom, 0x11111111);
        entry = make_entry("tamsel", game.rom.hash(), "tamsel");
        entry.entry_func = &game_entry;
        write_file(dir / "tamsel.z64", game.rom.image());

        const std::filesystem::path mods = dir / "mods";
        for (const auto& [id, dependencies] :
             {std::pair<std::string, std::string>{"play", ""}, {"listen", "\"play\""}}) {
            const mips_bench::BenchMod bench = mips_bench::read_mod(id);
            write_text(mods / id / "mod.json", manifest(id, dependencies));
            write_text(mods / id / "mod_syms.bin", std::string(bench.symbols.begin(), bench.symbols.end()));
            write_bytes(mods / id / "mod_binary.bin", bench.binary);
        }
        const uint32_t size = game.rom.size();
        write_text(mods / "patcher" / "mod.json", manifest("patcher", ""));
        write_text(mods / "patcher" / "patch.bps", mods_test::PatchWriter(size, size)
                                                       .source_read(kPatchedRom)
                                                       .target_read({0x22, 0x22, 0x22, 0x22})
                                                       .source_read(size - kPatchedRom - 4)
                                                       .text());
    }
    void TearDown() override {
        test_game::TestGame::unregister_sections();
        RuntimeTest::TearDown();
    }

    test_game::TestGame game;
    vantor::GameEntry entry;
};

// F returns the playing mod's value (its configured level included) after the listener got
// the event with its arguments and called the exported function; G gives its own result
// while the hooks run in mod order at entry and in reverse at return; the game reads the
// patched cartridge; the heap starts where the mods' code ends.
TEST_F(CodeModsStart, ModsReplaceHookExportListenAndPatchAtGameStart) {
    TAMSEL_EXPECT_EXIT_STDOUT(
        {
            vantor::set_mod_system_hooks(vantor::mod_manager_hooks());
            vantor::register_game(entry);
            game.register_sections();
            const vantor::ModSystemHooks& hooks = vantor::get_mod_system_hooks();
            hooks.scan_mods();
            hooks.register_exports();
            vantor::mods::set_mod_index("tamsel", "play", 0); // before the listener
            vantor::start_game("tamsel", "");
            MipsContext ctx;
            test_support::init_context(ctx);
            const bool done = vantor::wait_and_run_game(test_support::shared_memory_image(), ctx);
            vantor::join_save_thread();
            std::exit(done ? 0 : 2);
        },
        testing::ExitedWithCode(0),
        "F 70 \\[C0000000 3 28 6\\] G 13 \\[A1000005 B1000009 B2000000 A2000000 13\\] patched 22222222 "
        "heap after mods 1");
}

} // namespace code_mods_test
