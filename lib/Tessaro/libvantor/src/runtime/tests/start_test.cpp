/*
 * Tests wait_and_run_game, which waits for a start or quit request, prepares memory and save state
 * from the registered entry, loads mods and calls the entry's function. Every run happens inside a
 * death-test child, because the start state is process-wide and a game start ends the child. The
 * entry function prints what the start prepared, and the test matches that output against a
 * pattern. The error callback records each message-box text and counts the calls, so tests can
 * check which errors were shown and how many.
 */
#include "runtime_fixture.h"

#include <vantor/guest_heap.h>
#include <vantor/memory.h>
#include <vantor/pi.h>
#include <vantor/runtime/start.h>
#include <vantor/runtime_state.h>
#include <vantor/save.h>

#include <halvane/errors.h>
#include <halvane/threads.h>

#include <test_support/game_memory.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace runtime_test;

namespace {

// The mark is written into the synthetic image at this address; reading it back from memory shows
// the boot segment was copied.
constexpr uint32_t kBootMarkAddress = 0x80000500;
constexpr uint32_t kBootMark = 0xCAFEBABE;

// Text and count of error message boxes seen through the error callback. Each death-test child has
// its own copies.
std::string g_box_text;
int g_box_count = 0;
bool g_init_hook_ran = false;
int g_load_calls = 0;

// Error callback installed in SetUp; it keeps the last text and counts every call.
void record_box(const char* text) {
    g_box_text = text;
    g_box_count++;
}

// The game's entry: checks what the start prepared and ends like a destroyed thread.
void checking_entry(uint8_t* rdram, MipsContext* ctx) {
    std::printf("boot mark %08X, tv %d, cart %08X, reset %d, memory %08X, heap %08X, save type %d, hook %d, "
                "float mode %d\n",
                vantor::mem_wu(rdram, kBootMarkAddress), vantor::mem_w(rdram, 0x80000300),
                vantor::mem_wu(rdram, 0x80000308), vantor::mem_w(rdram, 0x8000030C), vantor::mem_wu(rdram, 0x80000318),
                vantor::heap_base_address(), vantor::get_registered_save_type(), g_init_hook_ran ? 1 : 0,
                ctx->mips3_float_mode ? 1 : 0);
    // Ends the run the way a destroyed game thread does, so wait_and_run_game returns instead of
    // the entry running on.
    throw Halvane::thread_terminated();
}

class StartTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        rom.set_internal_name("TAMSEL");
        rom.put_u32_at_address(kBootMarkAddress, kBootMark);
        // No mod game id, so starting this entry does not go through mod loading unless a test
        // sets one.
        entry = make_entry("tamsel", rom.hash(), "");
        entry.entry_func = &checking_entry;
        // Lets checking_entry report whether the init hook ran before the game's entry.
        entry.on_init_callback = [](uint8_t*, MipsContext*) { g_init_hook_ran = true; };
        Halvane::set_error_callback({&record_box});
    }
    void store_rom() { write_file(dir / "tamsel.z64", rom.image()); }
    bool run_once() {
        MipsContext ctx;
        // Fills the context with 0xFF so the printed float mode shows what the start itself set.
        std::memset(&ctx, 0xFF, sizeof(ctx));
        // The result tells whether the wait ended, whether through a quit or a finished run. A
        // failed mod load returns false.
        return vantor::wait_and_run_game(test_support::shared_memory_image(), ctx);
    }

    test_support::SyntheticRom rom{0x2000};
    vantor::GameEntry entry;
};

// The child of a threadsafe death test runs SetUp again but never TearDown; it must not leave
// a folder of its own behind.
TEST_F(StartTest, DeathTestChildrenLeaveNoFolderBehind) {
    // Written by the parent. If the child cleared the folder in its SetUp, this file would be gone
    // afterwards.
    write_file(dir / "parent.bin", {1});
    EXPECT_EXIT(
        {
            write_file(dir / "child.bin", {2});
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_TRUE(std::filesystem::exists(dir / "parent.bin")) << "the child must not clear the parent's folder";
    const std::string suffix = "_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::vector<std::filesystem::path> strays;
    // Looks for folders with this test's name that are not the parent's own folder; a child that
    // made its own folder would leave one here.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("vantor_runtime_") && name.ends_with(suffix) && entry.path() != dir) {
            strays.push_back(entry.path());
        }
    }
    // Removes any strays before the check, so a failure does not leave them in the temp folder.
    for (const auto& stray : strays) {
        std::filesystem::remove_all(stray);
    }
    // The message is built only when the check fails, so front() is reached only when strays
    // exist.
    EXPECT_TRUE(strays.empty()) << strays.front();
}

TEST_F(StartTest, AQuitBeforeAnyStartEndsTheWait) {
    EXPECT_EXIT(
        {
            vantor::request_quit();
            const bool done = run_once();
            std::exit(done && vantor::get_start_state() == vantor::StartState::QuitRequested ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(StartTest, AQuitWhileTheStartFailsEndsTheThread) {
    // The stored image is gone when the game starts; the player quits while the error
    // message is still up. The thread must end rather than wait for a start that never comes.
    vantor::register_game(entry);
    EXPECT_EXIT(
        {
            Halvane::set_error_callback({[](const char* text) {
                record_box(text);
                // Quits from inside the error callback, as a player closing the window while the
                // message is shown would.
                vantor::request_quit();
            }});
            vantor::start_game("tamsel", "");
            const bool done = run_once();
            std::exit(done && g_box_text == "Error opening stored ROM! Please restart this program." ? 0 : 2);
        },
        testing::ExitedWithCode(0), "Error opening stored ROM!");
}

TEST_F(StartTest, AGameWithoutModsStartsWithTheHeapAtTheModCodeAddress) {
    vantor::register_game(entry);
    store_rom();
    // With no mods, the heap starts at the mod code address and the init hook runs before the
    // entry. The output also checks the save type, the boot mark and the reset float mode.
    TAMSEL_EXPECT_EXIT_STDOUT(
        {
            vantor::start_game("tamsel", "");
            const bool done = run_once();
            vantor::join_save_thread();
            std::exit(done && g_box_count == 0 ? 0 : 2);
        },
        testing::ExitedWithCode(0),
        "boot mark CAFEBABE, tv 1, cart B0000000, reset 0, memory 00800000, heap 81000000, save type 5, hook 1, "
        "float mode 0");
}

TEST_F(StartTest, AQuitWhileTheGameIsPreparedEndsTheThreadWithoutRunningTheGame) {
    // The player closes the window while the cartridge image is loaded: the quit clears
    // the selection before the save file is named after it.
    entry.on_init_callback = [](uint8_t*, MipsContext*) { vantor::request_quit(); };
    entry.entry_func = [](uint8_t*, MipsContext*) {
        std::printf("the game ran\n");
        // Exiting with 3 here would fail the test's expected code 0, so it proves the game never
        // ran.
        std::exit(3);
    };
    vantor::register_game(entry);
    store_rom();
    EXPECT_EXIT(
        {
            vantor::start_game("tamsel", "");
            const bool done = run_once();
            vantor::join_save_thread();
            std::exit(done && g_box_count == 0 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
}

// Mod load hook that fails on its first call and succeeds on its second. The second call must
// receive the requested mode and kModCodeAddress, and it reports 0x2000 bytes of mod code.
std::vector<vantor::ModLoadFailure> failing_then_loading(const vantor::GameEntry&, const std::string& mode, uint8_t*,
                                                         uint32_t load_address, uint32_t& loaded_size) {
    if (g_load_calls++ == 0) {
        // Each failure has a mod name, an error and an optional detail; the message box adds the
        // detail in parentheses after the error.
        return {{"First Mod", "Missing dependency", ""}, {"second_mod", "Wrong game", "needs 1.2.0"}};
    }
    if (mode != "speedrun" || load_address != vantor::kModCodeAddress) {
        std::printf("unexpected load request\n");
        std::exit(3);
    }
    loaded_size = 0x2000;
    return {};
}

TEST_F(StartTest, AModFailureIsShownAndTheNextRequestPreparesEverythingAgain) {
    entry.mod_game_id = "tamsel";
    vantor::register_game(entry);
    store_rom();
    vantor::ModSystemHooks hooks;
    hooks.load_mods = &failing_then_loading;
    vantor::set_mod_system_hooks(hooks);
    TAMSEL_EXPECT_EXIT_STDOUT(
        {
            vantor::start_game("tamsel", "speedrun");
            if (run_once() || vantor::is_game_started() ||
                g_box_text != "Error loading mods:\n\nFirst Mod: Missing dependency\nsecond_mod: Wrong game (needs "
                              "1.2.0)\n") {
                std::exit(2);
            }
            // Whatever the failed attempt left in memory is prepared again.
            vantor::mem_wu(test_support::shared_memory_image(), kBootMarkAddress) = 0;
            vantor::start_game("tamsel", "speedrun");
            const bool done = run_once();
            vantor::join_save_thread();
            std::exit(done && g_box_count == 1 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "boot mark CAFEBABE.*heap 81002000");
}

// A ROM patch replaces the image after the boot segment was copied: the game must run the
// patched code and data, not what the unpatched image held.
std::vector<vantor::ModLoadFailure> patching_load(const vantor::GameEntry&, const std::string&, uint8_t*, uint32_t,
                                          uint32_t& loaded_size) {
    // Copies the current image only to learn its size, so the patched image matches the loaded one
    // in size.
    std::vector<uint8_t> image(vantor::get_rom_span().begin(), vantor::get_rom_span().end());
    test_support::SyntheticRom patched{static_cast<uint32_t>(image.size())};
    patched.set_internal_name("TAMSEL");
    patched.put_u32_at_address(kBootMarkAddress, 0x0BADF00D);
    // Replaces the ROM image during mod loading, which happens after the boot segment was first
    // copied.
    vantor::set_rom_image(std::vector<uint8_t>(patched.image()));
    loaded_size = 0;
    return {};
}

TEST_F(StartTest, APatchedImageIsWhatTheGameRuns) {
    entry.mod_game_id = "tamsel";
    vantor::register_game(entry);
    store_rom();
    vantor::ModSystemHooks hooks;
    hooks.load_mods = &patching_load;
    vantor::set_mod_system_hooks(hooks);
    TAMSEL_EXPECT_EXIT_STDOUT(
        {
            vantor::start_game("tamsel", "");
            const bool done = run_once();
            vantor::join_save_thread();
            std::exit(done ? 0 : 2);
        },
        testing::ExitedWithCode(0), "boot mark 0BADF00D");
}

} // namespace
