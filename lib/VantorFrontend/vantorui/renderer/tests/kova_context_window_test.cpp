// The renderer context on the Vulkan driver, on an SDL window of the X11 driver.
#include <vantorui/renderer/kova_context.h>
#include <vantorui/renderer/texture_packs.h>
#include <vantorui/renderer/ui_hooks.h>

#include <halvane/vi.h>
#include <vantor/mods/mod_interface.h>
#include <kova/display_list.h>
#include <kova/present_queue.h>
#include <kova/state.h>
#include <kova/workload.h>

#include <kova/testing/synthetic_frame.h>

#include <SDL.h>
#include <xxhash.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Collects the names of this process's threads that start with "Kova" by reading each thread's
// comm file under /proc/self/task. The tests expect at least one such thread while a context runs,
// and none after a shutdown or a failed start.
std::vector<std::string> kovaThreads() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // rfind with a start position of 0 can only match at the beginning, so this is a prefix
        // test: "KovaWorker" counts and "MyKova" does not.
        if (name.rfind("Kova", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// Records what the context hands its texture-pack loader.
class RecordingPackLoader final : public vantorui::renderer::TexturePackLoader {
public:
    // Each override only appends a text, so a test can compare the exact sequence of hand-overs. A
    // load records only how many directories it got, for example "load 1" for a single pack.
    void removeAllReplacements() override { calls.push_back("remove all"); }
    bool loadReplacementDirectories(const std::vector<Kova::ReplacementDirectory>& directories) override {
        calls.push_back("load " + std::to_string(directories.size()));
        // Reports the load as successful to the context.
        return true;
    }
    std::vector<std::string> calls;
};

// Gives each test a fresh 640 by 480 SDL window on the X11 driver. It also points XDG_DATA_HOME at
// a temporary folder, so the renderer's data directory (checked as folder/"kova") is created there
// and deleted in TearDown.
class KovaContextWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // The pid in the folder name keeps two test processes that run at once from sharing, or
        // removing, each other's folder.
        folder = std::filesystem::temp_directory_path() / ("kova-window-" + std::to_string(::getpid()));
        // This must be set before the context is created so its data lookup sees it; the final 1
        // overwrites any value already in the environment.
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        // A failed ASSERT here skips the test body, but TearDown still runs, which is why TearDown
        // checks the window for null.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("Kova test", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        // Balances the InitSubSystem call in SetUp, quitting only the video subsystem.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    SDL_Window* window = nullptr;
};

TEST_F(KovaContextWindowTest, StartsOnTheWindowAndShutdownEndsEveryRendererThread) {
    // 0x800000 bytes is an 8 MiB block that the context is given as its rdram.
    std::vector<uint8_t> rdram(0x800000);
    // Installs a default-constructed config before each creation, so settings changed by another
    // test do not carry into this one.
    Halvane::renderer::set_graphics_config(Halvane::renderer::GraphicsConfig());
    // Swallows the context's start-up output; the captured text is thrown away two lines below.
    testing::internal::CaptureStdout();
    auto context = vantorui::renderer::create_kova_render_context(rdram.data(), {window, 1}, false);
    testing::internal::GetCapturedStdout();
    // On failure the setup result enum is printed as a number.
    ASSERT_TRUE(context->is_valid()) << int(context->setup_result());
    EXPECT_EQ(context->setup_result(), Halvane::renderer::SetupResult::Success);
    EXPECT_EQ(context->chosen_api(), Halvane::renderer::GraphicsApi::Vulkan);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "kova"));
    EXPECT_FALSE(kovaThreads().empty());
    // The cast relies on the object that create_kova_render_context returned being a KovaContext.
    auto* kova = static_cast<vantorui::renderer::KovaContext*>(context.get());
    // A positive swap-chain width shows the swap chain was built on the window.
    EXPECT_GT(kova->getApplication()->sharedQueueState->swapChainWidth, 0u);

    // A task of a microcode nobody knows: reported, its list skipped, SP done raised.
    Halvane::OSTask task{};
    task.type = 1;
    // These addresses point into zeroed memory, so no known microcode's hashes match them.
    task.ucode = 0x100000;
    task.ucode_data = 0x110000;
    task.data_ptr = 0x120000;
    testing::internal::CaptureStderr();
    // The task is sent twice so the count below can show that the missing microcode is reported
    // once, not once per task.
    context->send_display_list(task);
    context->send_display_list(task);
    const std::string err = testing::internal::GetCapturedStderr();
    size_t reports = 0;
    // Finds every occurrence by restarting each search one character past the previous match.
    for (size_t at = err.find("Unable to find a matching GBI"); at != std::string::npos;
         at = err.find("Unable to find a matching GBI", at + 1)) {
        reports++;
    }
    EXPECT_EQ(reports, 1u) << err;
    // Both tasks are counted as display lists, even though their lists were skipped.
    EXPECT_EQ(kova->getApplication()->state->displayListCount, 2u);

    // The packs of enabled mods go to the renderer's texture cache: this mod's path is no
    // pack, and the cache says so; with no pack left, nothing stays loaded.
    vantor::mods::ModManifest manifest;
    manifest.mod_id = "cache-pack";
    const vantor::mods::OpenedMod mod(vantor::mods::mod_manager(), std::move(manifest), vantor::config::Config(), {},
                                      {}, {});
    // Enabling only queues an action; the context drains the queue on its next send_display_list,
    // so the pack reaches the cache at the send below.
    vantorui::renderer::enable_texture_pack(vantor::mods::mod_manager(), mod);
    testing::internal::CaptureStderr();
    context->send_display_list(task);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to identify what type of filesystem the path is.\n"),
              std::string::npos);
    // The directory is recorded even though its path failed to identify: the mod's manifest has no
    // root path set.
    EXPECT_EQ(kova->getApplication()->textureCache->textureMap.replacementMap.directories.size(), 1u);
    vantorui::renderer::disable_texture_pack(mod);
    testing::internal::CaptureStderr();
    // After the disable, this send hands over an empty set, which empties the replacement map.
    context->send_display_list(task);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(kova->getApplication()->textureCache->textureMap.replacementMap.directories.empty());

    // Settings: nothing changed, then only the manual refresh rate (framebuffers kept).
    Kova::Application* app = kova->getApplication();
    Halvane::renderer::GraphicsConfig config;
    // Equal configs report that nothing needs applying.
    EXPECT_FALSE(context->update_config(config, config));
    Halvane::renderer::GraphicsConfig changed = config;
    changed.rr_manual_value = 75;
    {
        // The flag is set under the shared queue's mutex, so the check below proves that a
        // refresh-rate-only change clears it and keeps the framebuffers.
        std::lock_guard<std::mutex> lock(app->sharedQueueState->mutex);
        app->sharedQueueState->discardFramebuffers = true;
    }
    // The target of 75 is copied both to the application's own config and to the shared queue
    // state.
    EXPECT_TRUE(context->update_config(config, changed));
    EXPECT_EQ(app->userConfig.refreshRateTarget, 75);
    EXPECT_EQ(app->sharedQueueState->userConfig.refreshRateTarget, 75);
    EXPECT_FALSE(app->sharedQueueState->discardFramebuffers);
    // changed now differs from config in ds_option as well, and that change makes the update ask
    // for the framebuffers to be discarded.
    changed.ds_option = 2;
    EXPECT_TRUE(context->update_config(config, changed));
    EXPECT_TRUE(app->sharedQueueState->discardFramebuffers);

    // The detected refresh rate reaches the options page unless it is 0.
    app->sharedQueueState->displayRefreshRate = 75;
    context->update_screen();
    EXPECT_EQ(vantorui::config::get_detected_refresh_rate(), 75u);
    // With a rate of 0 the options page keeps the last detected 75, while display_refresh_rate
    // reports the 0 directly.
    app->sharedQueueState->displayRefreshRate = 0;
    context->update_screen();
    EXPECT_EQ(vantorui::config::get_detected_refresh_rate(), 75u);
    EXPECT_EQ(context->display_refresh_rate(), 0u);
    app->sharedQueueState->displayRefreshRate = 144;
    context->update_screen();
    EXPECT_EQ(vantorui::config::get_detected_refresh_rate(), 144u);

    // Shutdown must end every Kova thread; the context is destroyed only after that.
    context->shutdown();
    EXPECT_TRUE(kovaThreads().empty());
    context.reset();
}

TEST_F(KovaContextWindowTest, AThrowingUiInitHookFailsTheStartWithItsText) {
    // The first hook is the UI init hook. Its exception has to turn into a failed setup, with its
    // text printed to stderr followed by a newline.
    vantorui::set_ui_render_hooks(
        {[](nerith::RenderInterface*, nerith::RenderDevice*) { throw std::runtime_error("the UI could not start"); },
         nullptr, nullptr});
    std::vector<uint8_t> rdram(0x10000);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto context = vantorui::renderer::create_kova_render_context(rdram.data(), {window, 1}, false);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the UI could not start\n"), std::string::npos);
    // The hooks are global, so they are cleared right away; otherwise every later context would
    // run the throwing hook.
    vantorui::set_ui_render_hooks({});
    EXPECT_FALSE(context->is_valid());
    EXPECT_EQ(context->setup_result(), Halvane::renderer::SetupResult::GraphicsAPIFailure);
    // A failed start leaves no renderer thread running.
    EXPECT_TRUE(kovaThreads().empty());
}

// A whole frame in the game's encoding, handed to the context as a graphics task: from the
// marker to the full sync, it becomes exactly one workload.
TEST_F(KovaContextWindowTest, AGraphicsTaskBecomesTheExpectedWorkload) {
    // Addresses in rdram for the microcode's text segment, its data segment and the display list,
    // all inside the 8 MiB block.
    constexpr uint32_t Text = 0x00400000, Data = 0x00402000, List = 0x00410000;
    std::vector<uint8_t> memory(0x800000);
    uint8_t* rdram = memory.data();
    Halvane::renderer::set_graphics_config(Halvane::renderer::GraphicsConfig());
    testing::internal::CaptureStdout();
    auto context = vantorui::renderer::create_kova_render_context(rdram, {window, 1}, false);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(context->is_valid()) << int(context->setup_result());
    Kova::Application* app = static_cast<vantorui::renderer::KovaContext*>(context.get())->getApplication();

    // The microcode is recognised by the hashes of its segments: a database that knows this one.
    for (uint32_t i = 0; i < 0x40; i++) {
        rdram[Text + i] = uint8_t(i * 3 + 1);
        rdram[Data + i] = uint8_t(i * 11 + 7);
    }
    // Declared static so the pointers the database stores stay valid for as long as anything holds
    // them.
    static const Kova::GBIVersion version{"F3DEX2 test", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
    Kova::GBIDatabase database;
    // Each entry holds a length, the XXH3 hash of that many bytes at the segment, and the matching
    // versions. The hashes are taken from the bytes just written, so the interpreter identifies
    // this microcode as the F3DEX2 test version.
    database.text = {{0x40, XXH3_64bits(rdram + Text, 0x40), {&version}}};
    database.data = {{0x40, XXH3_64bits(rdram + Data, 0x40), {&version}}};
    // The new interpreter replaces the application's own, and the next two lines link it and the
    // state to each other.
    app->displayListInterpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
    app->displayListInterpreter->setState(app->state.get());
    app->state->setInterpreter(app->displayListInterpreter.get());

    kova_testing::SyntheticFrame::write(rdram, List);

    Kova::WorkloadQueue& queue = *app->state->workloadQueue;
    // The workload has to land in the slot the write cursor pointed at before the task, and the
    // cursor then moves on by one and wraps at Size.
    const uint32_t slot = queue.writeCursor;
    Halvane::OSTask task{};
    task.type = 1;
    // The task's addresses are segment-tagged; only the low 26 bits address memory.
    task.ucode = 0x80000000u | Text;
    task.ucode_data = 0x80000000u | Data;
    task.data_ptr = 0x80000000u | List;
    // Texture packs switched on or off since the last task are handed over before it runs.
    auto* kova = static_cast<vantorui::renderer::KovaContext*>(context.get());
    RecordingPackLoader loader;
    // The context keeps a pointer to this stack object, so the context is reset at the end of the
    // test while the loader is still alive.
    kova->setTexturePackLoader(&loader);
    // Switching on an id that no enabled mod has is still an action: it causes a hand-over, but it
    // adds no pack.
    vantorui::renderer::secondary_enable_texture_pack("window-pack");
    testing::internal::CaptureStderr();
    context->send_display_list(task);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Unable to find a matching GBI"), std::string::npos) << err;
    ASSERT_EQ(app->state->lastWorkloadCursor, slot);
    ASSERT_EQ(queue.writeCursor, (slot + 1) % Kova::WorkloadQueue::Size);

    kova_testing::SyntheticFrame::expectWorkload(queue.workloads[slot]);
    EXPECT_EQ(app->state->displayListCount, 1u);
    // No pack is enabled: every replacement goes, and an empty list is never loaded.
    EXPECT_EQ(loader.calls, std::vector<std::string>{"remove all"});

    vantor::mods::ModManifest manifest;
    manifest.mod_id = "window-pack";
    const vantor::mods::OpenedMod mod(vantor::mods::mod_manager(), std::move(manifest), vantor::config::Config(), {},
                                      {}, {});
    vantorui::renderer::enable_texture_pack(vantor::mods::mod_manager(), mod);
    testing::internal::CaptureStderr();
    context->send_display_list(task);
    context->send_display_list(task); // nothing new: nothing handed over
    vantorui::renderer::disable_texture_pack(mod);
    context->send_display_list(task);
    testing::internal::GetCapturedStderr();
    // A non-empty hand-over is a single load with no removal before it. The set emptied by the
    // disable becomes a single "remove all" again.
    EXPECT_EQ(loader.calls, (std::vector<std::string>{"remove all", "load 1", "remove all"}));

    context->shutdown();
    context.reset();
}

// Counts the UI draws. It is atomic because the present thread increments it while the test thread
// reads it.
std::atomic<int> g_ui_draws{0};

// (With a game that draws, the VI ticks only follow the VI: the picture test shows that.)
TEST_F(KovaContextWindowTest, WithoutAGameEveryScreenUpdatePresentsAndDrawsTheUi) {
    // Answers that no game has started, which puts the context in launcher mode.
    Halvane::set_game_started_query([] { return false; });
    vantorui::set_ui_render_hooks(
        {nullptr, [](nerith::RenderCommandList*, nerith::RenderFramebuffer*) { g_ui_draws++; }, nullptr});
    std::vector<uint8_t> rdram(0x800000);
    Halvane::renderer::set_graphics_config(Halvane::renderer::GraphicsConfig());
    testing::internal::CaptureStdout();
    auto context = vantorui::renderer::create_kova_render_context(rdram.data(), {window, 1}, false);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(context->is_valid()) << int(context->setup_result());
    Kova::Application* app = static_cast<vantorui::renderer::KovaContext*>(context.get())->getApplication();

    // The launcher, with no game: each VI tick presents, and the present thread draws the UI.
    const uint64_t before = app->state->presentId;
    for (int i = 0; i < 3; i++) {
        context->update_screen();
    }
    // presentId rises by one for each update_screen call, before that call returns.
    EXPECT_EQ(app->state->presentId, before + 3);
    // The present thread advances the presented id on its own, so this polls for up to 10 seconds
    // for it to catch up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app->presentQueue->getPresentedId() < before + 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(app->presentQueue->getPresentedId(), before + 3);
    // Only one draw is required, not one per present.
    EXPECT_GE(g_ui_draws.load(), 1);

    context->shutdown();
    context.reset();
    // The hooks and the game-started query are process-wide, so they are restored for the tests
    // that follow.
    vantorui::set_ui_render_hooks({});
    Halvane::set_game_started_query(nullptr);
}

TEST_F(KovaContextWindowTest, WhileTheStartedGameDrawsNothingTheScreenPresentsOneAtATime) {
    Halvane::set_game_started_query([] { return true; });
    std::vector<uint8_t> rdram(0x800000);
    Halvane::renderer::set_graphics_config(Halvane::renderer::GraphicsConfig());
    testing::internal::CaptureStdout();
    auto context = vantorui::renderer::create_kova_render_context(rdram.data(), {window, 1}, false);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(context->is_valid()) << int(context->setup_result());
    Kova::PresentQueue& queue =
        *static_cast<vantorui::renderer::KovaContext*>(context.get())->getApplication()->presentQueue;
    // Gives the id of the present that was queued most recently.
    const auto submitted = [&] { return queue.presents[queue.lastPresentIndex()].presentId; };
    // The screen updates present (the UI) instead of the game's frames, and never more than one
    // present waits: the VI thread does not wait for the present thread.
    const auto wait_until_shown = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (queue.getPresentedId() < submitted() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // An ASSERT inside a lambda returns only from the lambda, but the failure is still
        // recorded for the test.
        ASSERT_EQ(queue.getPresentedId(), submitted()) << "the present thread never showed the last present";
    };
    // Once the queue is drained, one update adds exactly one present. During 50 quick updates the
    // queued id never runs more than one ahead of the shown id, for example shown 10, queued at
    // most 11. After draining again, one update still adds exactly one.
    const auto expect_presents_one_at_a_time = [&] {
        wait_until_shown();
        const uint64_t before = submitted();
        context->update_screen();
        EXPECT_EQ(submitted(), before + 1);
        for (int i = 0; i < 50; i++) {
            context->update_screen();
            EXPECT_LE(submitted(), queue.getPresentedId() + 1) << i;
        }
        wait_until_shown();
        const uint64_t shown = submitted();
        context->update_screen();
        EXPECT_EQ(submitted(), shown + 1);
    };

    // No graphics task yet: the start still loads, or waits for a box of its own.
    {
        // Labels any failure inside this block with the phase it happened in.
        SCOPED_TRACE("before the first task");
        expect_presents_one_at_a_time();
    }

    // A task of a microcode the renderer does not know: its list is skipped.
    Halvane::OSTask task{};
    task.type = 1;
    task.ucode = 0x100000;
    task.ucode_data = 0x110000;
    task.data_ptr = 0x120000;
    testing::internal::CaptureStderr();
    context->send_display_list(task);
    // Captured only to keep the missing-microcode report out of the test output.
    testing::internal::GetCapturedStderr();
    {
        SCOPED_TRACE("with the lists skipped");
        expect_presents_one_at_a_time();
    }

    context->shutdown();
    context.reset();
    Halvane::set_game_started_query(nullptr);
}

} // namespace
