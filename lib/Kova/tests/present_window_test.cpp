// The renderer on an SDL window of the X11 driver with no game: every changed VI tick is
// presented with the UI drawn over a black screen, and ending the renderer ends the
// present thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <kova/application.h>
#include <kova/display_list.h>
#include <kova/present_queue.h>
#include <kova/queue_shared_state.h>
#include <kova/state.h>

#include <test_support/display_list_builder.h>

#include <xxhash.h>

namespace {
constexpr Kova::Application::SetupResult setupSuccess = Kova::Application::SetupResult::Success;
} // namespace

// Xlib's macros (None, Bool...) would clash with the renderer's names: included last.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::atomic<int> uiDraws{0};

// A UI that paints the rectangle (100, 60)-(220, 180) red.
void drawTestUi(nerith::RenderCommandList* commandList, nerith::RenderFramebuffer* framebuffer) {
    ASSERT_NE(framebuffer, nullptr);
    const nerith::RenderRect rect = {100, 60, 220, 180};
    commandList->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f}, &rect, 1);
    uiDraws++;
}

bool hasThread(const std::string& wanted) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == wanted) {
            return true;
        }
    }
    return false;
}

void noInterrupts() {}

TEST(PresentWindowTest, PlaceholderTicksArePresentedWithTheUiAndEndStopsThePresentThread) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kova-present-" + std::to_string(::getpid()));
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window =
        SDL_CreateWindow("Kova present", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 360, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    std::vector<uint8_t> rdram(0x800000);
    uint32_t interruptRegister = 0;
    // Blank VI registers whose origin alternates between two buffers, as the VI thread's
    // placeholder frames do while no game runs.
    std::array<uint32_t, 14> registers{};
    Kova::Application::Core core;
    core.window = window;
    core.rdram = rdram.data();
    core.rdramSize = uint32_t(rdram.size());
    core.interruptRegister = &interruptRegister;
    for (size_t i = 0; i < registers.size(); i++) {
        core.viRegisters[i] = &registers[i];
    }
    core.checkInterrupts = &noInterrupts;
    Kova::ApplicationConfiguration configuration;
    configuration.useConfigurationFile = false;
    {
        Kova::Application app(core, configuration);
        app.uiHooks.draw = &drawTestUi;
        app.enhancementConfig.presentationMode = Kova::EnhancementConfiguration::PresentationMode::Console;
        testing::internal::CaptureStdout();
        const Kova::Application::SetupResult result = app.setup(1);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, setupSuccess);
        ASSERT_NE(app.presentQueue, nullptr);
        ASSERT_NE(app.textureCache, nullptr);
        uint64_t used = 0, cached = 0, limit = 0;
        app.textureCache->getMemoryStats(used, cached, limit);
        EXPECT_GE(limit, 0x20000000u);

        constexpr uint64_t ticks = 12;
        for (uint64_t tick = 1; tick <= ticks; tick++) {
            registers[1] = (tick & 1) != 0 ? 0x100000 : 0x200000;
            app.updateScreen();
            app.presentQueue->waitForPresentId(tick);
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
            }
        }
        // Unchanged registers and no image: nothing new to present.
        app.updateScreen();
        app.presentQueue->waitForIdle();
        EXPECT_EQ(app.presentQueue->getPresentedId(), ticks);
        EXPECT_EQ(uiDraws.load(), int(ticks));
        // Named by now: it has handled presents.
        EXPECT_TRUE(hasThread("Kova Present"));
        EXPECT_TRUE(hasThread("Kova Texture"));

        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
        Display* display = info.info.x11.display;
        // The driver hands its last image to the X server on a connection of its own, so
        // this connection may see it a little later: read the window until the UI's
        // rectangle is there or a generous deadline passes.
        XImage* image = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            XSync(display, False);
            image = XGetImage(display, info.info.x11.window, 0, 0, 640, 360, AllPlanes, ZPixmap);
            ASSERT_NE(image, nullptr);
            if ((XGetPixel(image, 160, 120) & 0xFFFFFF) == 0xFF0000ul || std::chrono::steady_clock::now() > deadline) {
                break;
            }
            XDestroyImage(image);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (auto [x, y] : {std::pair{100, 60}, std::pair{160, 120}, std::pair{219, 179}}) {
            EXPECT_EQ(XGetPixel(image, x, y) & 0xFFFFFF, 0xFF0000ul) << x << "," << y;
        }
        for (auto [x, y] : {std::pair{0, 0}, std::pair{99, 60}, std::pair{220, 120}, std::pair{639, 359}}) {
            EXPECT_EQ(XGetPixel(image, x, y) & 0xFFFFFF, 0ul) << x << "," << y;
        }
        XDestroyImage(image);

        app.end();
        EXPECT_FALSE(hasThread("Kova Present"));
        EXPECT_FALSE(hasThread("Kova Texture"));
        EXPECT_EQ(app.textureCache, nullptr);
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::filesystem::remove_all(folder);
}

// A game that draws one fill rectangle into the displayed image each frame and asks for 30
// frames a second, on a 60 Hz target: once the image is on screen, every workload gives a
// drawn and an in-between frame, and each is presented.
TEST(PresentWindowTest, AThirtyHertzGameOnASixtyHertzTargetPresentsTwiceForEachWorkload) {
    constexpr uint32_t Text = 0x00400000, Data = 0x00402000, List = 0x00410000, Color = 0x00100000;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kova-present-rate-" + std::to_string(::getpid()));
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window =
        SDL_CreateWindow("Kova present rate", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    std::vector<uint8_t> rdram(0x800000);
    uint32_t interruptRegister = 0;
    // A 16-bit 320 x 240 image at Color.
    std::array<uint32_t, 14> registers{};
    registers[0] = 2;
    registers[1] = Color + 640;
    registers[2] = 320;
    registers[9] = (108u << 16) | (108u + 640);
    registers[10] = (37u << 16) | (37u + 2 * 238);
    registers[12] = 0x200;
    registers[13] = 0x400;
    Kova::Application::Core core;
    core.window = window;
    core.rdram = rdram.data();
    core.rdramSize = uint32_t(rdram.size());
    core.interruptRegister = &interruptRegister;
    for (size_t i = 0; i < registers.size(); i++) {
        core.viRegisters[i] = &registers[i];
    }
    core.checkInterrupts = &noInterrupts;
    Kova::ApplicationConfiguration configuration;
    configuration.useConfigurationFile = false;
    {
        Kova::Application app(core, configuration);
        app.uiHooks.draw = &drawTestUi;
        app.enhancementConfig.presentationMode = Kova::EnhancementConfiguration::PresentationMode::Console;
        app.userConfig.refreshRate = Kova::UserConfiguration::RefreshRate::Manual;
        app.userConfig.refreshRateTarget = 60;
        testing::internal::CaptureStdout();
        const Kova::Application::SetupResult result = app.setup(1);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, setupSuccess);

        // A microcode the interpreter knows by the hashes of its segments.
        for (uint32_t i = 0; i < 0x40; i++) {
            rdram[Text + i] = uint8_t(i * 3 + 1);
            rdram[Data + i] = uint8_t(i * 11 + 7);
        }
        static const Kova::GBIVersion version{"F3DEX2 test", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
        Kova::GBIDatabase database;
        database.text = {{0x40, XXH3_64bits(rdram.data() + Text, 0x40), {&version}}};
        database.data = {{0x40, XXH3_64bits(rdram.data() + Data, 0x40), {&version}}};
        app.displayListInterpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
        app.displayListInterpreter->setState(app.state.get());
        app.state->setInterpreter(app.displayListInterpreter.get());
        test_support::DisplayListBuilder frame;
        frame.enableExtended()
            .extended(9, 30)
            .colorImage(0, 2, 320, Color)
            .alignedScissor(0, 2048, 2048, 0, 0, 320 << 2, 240 << 2)
            .otherMode(0x300000u, 0)
            .fillColor(0xF801F801u)
            .fillRect(0, 0, 319 << 2, 239 << 2)
            .fullSync()
            .end();
        frame.write(rdram.data(), List);

        const auto playFrame = [&] {
            app.displayListInterpreter->loadUcodeGBI(Text, Data, true);
            testing::internal::CaptureStderr();
            app.processDisplayLists(rdram.data(), List);
            testing::internal::GetCapturedStderr();
            app.updateScreen(true);
            app.presentQueue->waitForPresentId(app.state->presentId);
            // The present's later frames are shown before the present thread is idle.
            app.presentQueue->waitForIdle();
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
            }
        };
        // The first workload has no image on screen yet to draw in-between frames of, and
        // compiles the pipelines.
        for (int i = 0; i < 3; i++) {
            playFrame();
        }
        {
            std::lock_guard<std::mutex> lock(app.sharedQueueState->mutex);
            ASSERT_EQ(app.sharedQueueState->gameFrameRate, 30u);
            ASSERT_EQ(app.sharedQueueState->targetPresentRate, 60u)
                << "display rate " << app.sharedQueueState->displayRefreshRate;
        }
        constexpr int workloads = 4;
        const uint64_t firstWorkload = app.state->workloadId;
        const int before = uiDraws.load();
        // Each workload's in-between frame is drawn, or dropped when a slow machine (a
        // sanitizer's) takes longer than the game frame: every drawn one is presented.
        int delivered = 0;
        for (int i = 0; i < workloads; i++) {
            playFrame();
            std::lock_guard<std::mutex> lock(app.sharedQueueState->interpolationMutex);
            const Kova::InterpolationRecord& record =
                app.sharedQueueState->interpolation[app.sharedQueueState->interpolationIndex];
            EXPECT_EQ(record.total, 2u) << i;
            delivered += int(record.produced);
        }
        EXPECT_EQ(app.state->workloadId - firstWorkload, uint64_t(workloads));
        EXPECT_GT(delivered, 0);
        EXPECT_EQ(uiDraws.load() - before, workloads + delivered);
        app.end();
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::filesystem::remove_all(folder);
}

} // namespace
