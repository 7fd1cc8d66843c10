// The renderer context on the Vulkan driver, on an SDL window of the X11 driver.
#include <vantorui/renderer/kova_context.h>
#include <vantorui/renderer/ui_hooks.h>

#include <halvane/vi.h>
#include <kova/display_list.h>
#include <kova/present_queue.h>
#include <kova/state.h>
#include <kova/workload.h>

#include <test_support/display_list_builder.h>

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

std::vector<std::string> kovaThreads() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("Kova", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

class KovaContextWindowTest : public testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("kova-window-" + std::to_string(::getpid()));
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("Kova test", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    SDL_Window* window = nullptr;
};

TEST_F(KovaContextWindowTest, StartsOnTheWindowAndShutdownEndsEveryRendererThread) {
    std::vector<uint8_t> rdram(0x800000);
    Halvane::renderer::set_graphics_config(Halvane::renderer::GraphicsConfig());
    testing::internal::CaptureStdout();
    auto context = vantorui::renderer::create_kova_render_context(rdram.data(), {window, 1}, false);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(context->is_valid()) << int(context->setup_result());
    EXPECT_EQ(context->setup_result(), Halvane::renderer::SetupResult::Success);
    EXPECT_EQ(context->chosen_api(), Halvane::renderer::GraphicsApi::Vulkan);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "kova"));
    EXPECT_FALSE(kovaThreads().empty());
    auto* kova = static_cast<vantorui::renderer::KovaContext*>(context.get());
    EXPECT_GT(kova->getApplication()->sharedQueueState->swapChainWidth, 0u);

    // A task of a microcode nobody knows: reported, its list skipped, SP done raised.
    Halvane::OSTask task{};
    task.type = 1;
    task.ucode = 0x100000;
    task.ucode_data = 0x110000;
    task.data_ptr = 0x120000;
    testing::internal::CaptureStderr();
    context->send_display_list(task);
    context->send_display_list(task);
    const std::string err = testing::internal::GetCapturedStderr();
    size_t reports = 0;
    for (size_t at = err.find("Unable to find a matching GBI"); at != std::string::npos;
         at = err.find("Unable to find a matching GBI", at + 1)) {
        reports++;
    }
    EXPECT_EQ(reports, 1u) << err;
    EXPECT_EQ(kova->getApplication()->state->displayListCount, 2u);

    // Settings: nothing changed, then only the manual refresh rate (framebuffers kept).
    Kova::Application* app = kova->getApplication();
    Halvane::renderer::GraphicsConfig config;
    EXPECT_FALSE(context->update_config(config, config));
    Halvane::renderer::GraphicsConfig changed = config;
    changed.rr_manual_value = 75;
    {
        std::lock_guard<std::mutex> lock(app->sharedQueueState->mutex);
        app->sharedQueueState->discardFramebuffers = true;
    }
    EXPECT_TRUE(context->update_config(config, changed));
    EXPECT_EQ(app->userConfig.refreshRateTarget, 75);
    EXPECT_EQ(app->sharedQueueState->userConfig.refreshRateTarget, 75);
    EXPECT_FALSE(app->sharedQueueState->discardFramebuffers);
    changed.ds_option = 2;
    EXPECT_TRUE(context->update_config(config, changed));
    EXPECT_TRUE(app->sharedQueueState->discardFramebuffers);

    // The detected refresh rate reaches the options page unless it is 0.
    app->sharedQueueState->displayRefreshRate = 75;
    context->update_screen();
    EXPECT_EQ(vantorui::config::get_detected_refresh_rate(), 75u);
    app->sharedQueueState->displayRefreshRate = 0;
    context->update_screen();
    EXPECT_EQ(vantorui::config::get_detected_refresh_rate(), 75u);
    EXPECT_EQ(context->display_refresh_rate(), 0u);
    app->sharedQueueState->displayRefreshRate = 144;
    context->update_screen();
    EXPECT_EQ(vantorui::config::get_detected_refresh_rate(), 144u);

    context->shutdown();
    EXPECT_TRUE(kovaThreads().empty());
    context.reset();
}

TEST_F(KovaContextWindowTest, AThrowingUiInitHookFailsTheStartWithItsText) {
    vantorui::set_ui_render_hooks(
        {[](nerith::RenderInterface*, nerith::RenderDevice*) { throw std::runtime_error("the UI could not start"); },
         nullptr, nullptr});
    std::vector<uint8_t> rdram(0x10000);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto context = vantorui::renderer::create_kova_render_context(rdram.data(), {window, 1}, false);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the UI could not start\n"), std::string::npos);
    vantorui::set_ui_render_hooks({});
    EXPECT_FALSE(context->is_valid());
    EXPECT_EQ(context->setup_result(), Halvane::renderer::SetupResult::GraphicsAPIFailure);
    EXPECT_TRUE(kovaThreads().empty());
}

// A whole frame in the game's encoding, handed to the context as a graphics task: from the
// marker to the full sync, it becomes exactly one workload.
TEST_F(KovaContextWindowTest, AGraphicsTaskBecomesTheExpectedWorkload) {
    using test_support::DisplayListBuilder;
    constexpr uint32_t Text = 0x00400000, Data = 0x00402000, List = 0x00410000;
    constexpr uint32_t Projection = 0x00500000, Modelview = 0x00500040, Viewport = 0x00500080;
    constexpr uint32_t Vertices = 0x00500100, Texture = 0x00510000, Color = 0x00600000, Depth = 0x00640000;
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
    static const Kova::GBIVersion version{"F3DEX2 test", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
    Kova::GBIDatabase database;
    database.text = {{0x40, XXH3_64bits(rdram + Text, 0x40), {&version}}};
    database.data = {{0x40, XXH3_64bits(rdram + Data, 0x40), {&version}}};
    app->displayListInterpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
    app->displayListInterpreter->setState(app->state.get());
    app->state->setInterpreter(app->displayListInterpreter.get());

    const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    DisplayListBuilder::putMatrix(rdram, Projection, perspective);
    DisplayListBuilder::putMatrix(rdram, Modelview, identity);
    DisplayListBuilder::putViewport(rdram, Viewport, 640, 480, 512, 640, 480, 512);
    const int corners[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (uint32_t i = 0; i < 4; i++) {
        DisplayListBuilder::putVertex(rdram, Vertices + 16 * i, corners[i][0], corners[i][1], -20, int(i) * 64,
                                      int(i) * 32, 0xFFFFFFFFu);
    }
    DisplayListBuilder frame;
    frame.enableExtended()
        .colorImage(0, 2, 320, Color)
        .depthImage(Depth)
        .alignedScissor(0, 2048, 2048, 0, 0, 320 << 2, 240 << 2)
        .matrix(Projection, 0x04 | 0x02 | 0x01)
        .matrix(Modelview, 0x02 | 0x01)
        .viewport(Viewport)
        .otherMode(0, 0)
        .combine(0, 0)
        .texture(0, 0, true, 0xFFFF, 0xFFFF)
        .vertices(Vertices, 4, 0)
        .triangles(0, 1, 2, 0, 2, 3)
        .textureImage(0, 2, 32, Texture)
        .tile(7, 0, 2, 0, 0)
        .loadBlock(7, 1023, 256)
        .tile(0, 0, 2, 8, 0, 5, 5)
        .tileSize(0, 0, 0, 31 << 2, 31 << 2)
        .combine(0x00000020u, 0)
        .textureRect(0, 16 << 2, 16 << 2, 48 << 2, 48 << 2, 0, 0, 1024, 1024)
        .otherMode(0x300000u, 0)
        .fillColor(0x00010001u)
        .fillRect(0, 0, 319 << 2, 239 << 2)
        .fullSync()
        .end();
    frame.write(rdram, List);

    Kova::WorkloadQueue& queue = *app->state->workloadQueue;
    const uint32_t slot = queue.writeCursor;
    Halvane::OSTask task{};
    task.type = 1;
    // The task's addresses are segment-tagged; only the low 26 bits address memory.
    task.ucode = 0x80000000u | Text;
    task.ucode_data = 0x80000000u | Data;
    task.data_ptr = 0x80000000u | List;
    testing::internal::CaptureStderr();
    context->send_display_list(task);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Unable to find a matching GBI"), std::string::npos) << err;
    ASSERT_EQ(app->state->lastWorkloadCursor, slot);
    ASSERT_EQ(queue.writeCursor, (slot + 1) % Kova::WorkloadQueue::Size);

    const Kova::Workload& w = queue.workloads[slot];
    ASSERT_EQ(w.pairCount, 1u);
    const Kova::FramebufferPair& pair = w.framebufferPairs[0];
    EXPECT_EQ(pair.colorImageAddress, Color);
    EXPECT_EQ(pair.colorImageWidth, 320u);
    EXPECT_EQ(pair.depthImageAddress, Depth);
    ASSERT_EQ(pair.projectionCount, 2u);
    EXPECT_EQ(pair.projections[0].type, uint32_t(Kova::Projection::Perspective));
    EXPECT_EQ(pair.projections[1].type, uint32_t(Kova::Projection::Rectangle));
    ASSERT_EQ(pair.projections[0].drawCallCount, 1u);
    ASSERT_EQ(pair.projections[1].drawCallCount, 2u);

    // The mesh: two triangles over four vertices, untextured, in the full scissor.
    const Kova::DrawCall& mesh = pair.projections[0].drawCalls[0];
    EXPECT_EQ(mesh.triangleCount, 2u);
    EXPECT_EQ(mesh.tileCount, 0u);
    EXPECT_EQ(mesh.scissor.ulx, 0);
    EXPECT_EQ(mesh.scissor.lrx, 320 << 2);
    EXPECT_EQ(mesh.scissor.lry, 240 << 2);
    ASSERT_EQ(w.drawData.faceIndices.size(), 6u);
    const uint32_t first = w.drawData.faceIndices[0];
    const uint32_t expectedIndices[6] = {0, 1, 2, 0, 2, 3};
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(w.drawData.faceIndices[i] - first, expectedIndices[i]) << i;
    }

    // The textured rectangle samples the loaded 32x32 tile through one block load.
    const Kova::DrawCall& textured = pair.projections[1].drawCalls[0];
    EXPECT_EQ(textured.rect.ulx, 16 << 2);
    EXPECT_EQ(textured.rect.uly, 16 << 2);
    EXPECT_EQ(textured.rect.lrx, 48 << 2);
    EXPECT_EQ(textured.rect.lry, 48 << 2);
    EXPECT_EQ(textured.textureOn, 1);
    EXPECT_EQ(textured.textureTile, 0);
    EXPECT_EQ(textured.combine, 0xFC000020ull);
    ASSERT_EQ(textured.tileCount, 1u);
    EXPECT_EQ(textured.loadIndex, 0u);
    EXPECT_EQ(textured.loadCount, 1u);
    Kova::DrawCallTile tile;
    std::memcpy(static_cast<void*>(&tile), &w.drawData.callTiles[textured.tileIndex], sizeof(tile));
    EXPECT_EQ(tile.valid, 1);
    EXPECT_EQ(tile.sampleWidth, 32);
    EXPECT_EQ(tile.minS, 0);
    EXPECT_EQ(tile.maxS, 32);
    ASSERT_EQ(w.drawData.loadOperations.size(), 1u);
    Kova::LoadOperation load;
    std::memcpy(static_cast<void*>(&load), &w.drawData.loadOperations[0], sizeof(load));
    EXPECT_EQ(load.type, Kova::LoadOperation::Block);
    EXPECT_EQ(load.lrs, 1023);
    EXPECT_EQ(load.textureImage.address, Texture);

    // The fill rectangle: its lower right corner snapped to the scissor's edge, in fill mode.
    const Kova::DrawCall& fill = pair.projections[1].drawCalls[1];
    EXPECT_EQ(fill.rect.ulx, 0);
    EXPECT_EQ(fill.rect.uly, 0);
    EXPECT_EQ(fill.rect.lrx, 320 << 2);
    EXPECT_EQ(fill.rect.lry, 240 << 2);
    EXPECT_EQ(fill.fillColor, 0x00010001u);
    EXPECT_EQ(fill.cycleType(), 3u);
    EXPECT_EQ(pair.drawColorRect.width(1, 1), 320);
    // Rectangles: two calls of six corners each after the mesh's.
    EXPECT_EQ(w.drawData.triPosRaw.size(), 2u * 24u);
    EXPECT_EQ(w.drawData.triTcRaw.size(), 2u * 12u);
    EXPECT_EQ(app->state->displayListCount, 1u);

    context->shutdown();
    context.reset();
}

std::atomic<bool> g_game_running{false};
std::atomic<int> g_ui_draws{0};

TEST_F(KovaContextWindowTest, WithoutAGameEveryScreenUpdatePresentsAndDrawsTheUi) {
    Halvane::set_game_started_query([] { return g_game_running.load(); });
    vantorui::set_ui_render_hooks(
        {nullptr, [](nerith::RenderCommandList*, nerith::RenderFramebuffer*) { g_ui_draws++; }, nullptr});
    std::vector<uint8_t> rdram(0x800000);
    Halvane::renderer::set_graphics_config(Halvane::renderer::GraphicsConfig());
    testing::internal::CaptureStdout();
    auto context = vantorui::renderer::create_kova_render_context(rdram.data(), {window, 1}, false);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(context->is_valid()) << int(context->setup_result());
    Kova::Application* app = static_cast<vantorui::renderer::KovaContext*>(context.get())->getApplication();

    // The renderer presents early: with a game, only drawn frames present, so an unchanged
    // screen publishes nothing.
    g_game_running = true;
    const uint64_t before = app->screenUpdate.presentId;
    context->update_screen();
    context->update_screen();
    EXPECT_EQ(app->screenUpdate.presentId, before);

    // The launcher, with no game: each VI tick presents, and the present thread draws the UI.
    g_game_running = false;
    for (int i = 0; i < 3; i++) {
        context->update_screen();
    }
    EXPECT_EQ(app->screenUpdate.presentId, before + 3);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app->presentQueue->getPresentedId() < before + 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(app->presentQueue->getPresentedId(), before + 3);
    EXPECT_GE(g_ui_draws.load(), 1);

    context->shutdown();
    context.reset();
    vantorui::set_ui_render_hooks({});
    Halvane::set_game_started_query(nullptr);
}

} // namespace
