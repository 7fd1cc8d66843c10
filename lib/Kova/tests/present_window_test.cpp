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

} // namespace
