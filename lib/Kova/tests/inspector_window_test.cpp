// The developer inspector over the game on an SDL window of the X11 driver: F1 opens and
// closes it, its tool windows are drawn over the UI in the presented frame, it takes the
// events its windows want, and its settings file lives in the data folder.
#include <gtest/gtest.h>
#include <test_support/files.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include <kova/application.h>
#include <kova/inspector.h>

namespace {
constexpr Kova::Application::SetupResult setupSuccess = Kova::Application::SetupResult::Success;
} // namespace

// Xlib's macros (None, Bool...) would clash with the renderer's names: included last.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr unsigned long blue = 0x0000FFul;
constexpr unsigned long green = 0x00FF00ul;

std::mutex messagesMutex;
std::vector<std::string> validationMessages;

std::vector<std::string> takeValidationMessages() {
    std::lock_guard<std::mutex> lock(messagesMutex);
    std::vector<std::string> result;
    result.swap(validationMessages);
    return result;
}

// The UI paints the whole frame blue: whatever is not blue afterwards was drawn over it.
void drawBlueUi(nerith::RenderCommandList* commandList, nerith::RenderFramebuffer*) {
    commandList->clearColor(0, {0.0f, 0.0f, 1.0f, 1.0f});
}

void noInterrupts() {}

SDL_Event keyDown(SDL_Scancode scancode) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return event;
}

class InspectorWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = std::filesystem::temp_directory_path() / ("kova-inspector-" + std::to_string(::getpid()));
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("Kova inspector", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 360,
                                  SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }

    static void TearDownTestSuite() {
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        std::filesystem::remove_all(folder);
    }

    void SetUp() override {
        rdram.resize(0x800000);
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
        app = std::make_unique<Kova::Application>(core, configuration);
        app->platform.createInterface = [](Kova::UserConfiguration::GraphicsAPI) {
            nerith::VulkanInterfaceOptions options;
            options.validation = true;
            options.validationMessage = [](const char* message) {
                std::lock_guard<std::mutex> lock(messagesMutex);
                validationMessages.emplace_back(message);
            };
            return nerith::CreateVulkanInterface(options);
        };
        app->uiHooks.draw = &drawBlueUi;
        app->userConfig.developerMode = true;
        testing::internal::CaptureStdout();
        const Kova::Application::SetupResult result = app->setup(1);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, setupSuccess);
        // Puts the window's event filter in, as the first screen update does.
        present();
    }

    void TearDown() override {
        app.reset();
        EXPECT_EQ(takeValidationMessages(), std::vector<std::string>{});
    }

    // Delivers the event the way SDL does: through the application's event filter, which
    // drops it when it returns 0.
    static bool deliver(SDL_Event event) { return SDL_PushEvent(&event) == 0; }

    Kova::Inspector* inspector() { return app->presentQueue->inspector.get(); }

    // One frame of tool windows, built the way the renderer state builds them.
    void buildFrame(const std::function<void()>& windows) {
        std::lock_guard<std::recursive_mutex> lock(app->presentQueue->inspectorMutex);
        ASSERT_NE(inspector(), nullptr);
        inspector()->startFrame();
        windows();
        inspector()->endFrame();
    }

    // A forced screen update, waited for until it was presented.
    void present() {
        presents++;
        registers[1] = (presents & 1) != 0 ? 0x100000 : 0x200000;
        app->updateScreen(true);
        // The id the update gave its present: the queue's count read after the update may
        // already include that present, and one more would never come.
        app->presentQueue->waitForPresentId(app->state->presentId);
        app->presentQueue->waitForIdle();
        SDL_PumpEvents();
    }

    // Reads the window until the pixel at (x, y) has the colour, or a generous deadline
    // passes (the driver hands its image to the X server on a connection of its own).
    XImage* waitForPixel(int x, int y, unsigned long colour) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info)) {
            ADD_FAILURE() << SDL_GetError();
            return nullptr;
        }
        Display* display = info.info.x11.display;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            XSync(display, False);
            XImage* image = XGetImage(display, info.info.x11.window, 0, 0, 640, 360, AllPlanes, ZPixmap);
            if (image == nullptr) {
                ADD_FAILURE() << "XGetImage failed";
                return nullptr;
            }
            if ((XGetPixel(image, x, y) & 0xFFFFFF) == colour || std::chrono::steady_clock::now() > deadline) {
                return image;
            }
            XDestroyImage(image);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static void probeWindow(const std::function<void()>& contents = {}) {
        ImGui::SetNextWindowPos(ImVec2(40, 40));
        ImGui::SetNextWindowSize(ImVec2(160, 100));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.0f, 1.0f, 0.0f, 1.0f));
        ImGui::Begin("Probe", nullptr, ImGuiWindowFlags_NoDecoration);
        if (contents) {
            contents();
        }
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
    }

    static inline std::filesystem::path folder;
    static inline SDL_Window* window = nullptr;
    std::vector<uint8_t> rdram;
    uint32_t interruptRegister = 0;
    std::array<uint32_t, 14> registers{};
    uint64_t presents = 0;
    std::unique_ptr<Kova::Application> app;
};

TEST_F(InspectorWindowTest, F1OpensToolWindowsDrawnOverTheUiAndF1AgainClosesThem) {
    ASSERT_TRUE(deliver(keyDown(SDL_SCANCODE_F1))) << "F1 reached the game";
    ASSERT_NE(inspector(), nullptr);
    EXPECT_TRUE(app->inspectorOpened);
    EXPECT_EQ(std::string(ImGui::GetIO().IniFilename), app->userPaths.inspectorSettingsPath.string());

    // No frame built yet: the present draws no tools.
    present();
    XImage* image = waitForPixel(120, 90, blue);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 120, 90) & 0xFFFFFF, blue);
    XDestroyImage(image);

    // The renderer state's frame consumes the opened flag.
    app->state->inspect();
    EXPECT_FALSE(app->inspectorOpened);
    EXPECT_EQ(ImGui::GetFrameCount(), 1);

    buildFrame([] { probeWindow(); });
    present();
    buildFrame([] { probeWindow(); });
    present();
    image = waitForPixel(120, 90, green);
    ASSERT_NE(image, nullptr);
    for (auto [x, y] : {std::pair{40, 40}, std::pair{120, 90}, std::pair{199, 139}}) {
        EXPECT_EQ(XGetPixel(image, x, y) & 0xFFFFFF, green) << x << "," << y;
    }
    for (auto [x, y] :
         {std::pair{39, 40}, std::pair{40, 39}, std::pair{200, 90}, std::pair{120, 140}, std::pair{639, 359}}) {
        EXPECT_EQ(XGetPixel(image, x, y) & 0xFFFFFF, blue) << x << "," << y;
    }
    XDestroyImage(image);

    ASSERT_TRUE(deliver(keyDown(SDL_SCANCODE_F1)));
    EXPECT_EQ(inspector(), nullptr);
    present();
    image = waitForPixel(120, 90, blue);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 120, 90) & 0xFFFFFF, blue);
    XDestroyImage(image);
}

TEST_F(InspectorWindowTest, EventsGoToTheToolsOnlyWhenTheirWindowsWantThem) {
    ASSERT_TRUE(deliver(keyDown(SDL_SCANCODE_F1)));
    ASSERT_NE(inspector(), nullptr);
    SDL_RaiseWindow(window);
    // F4 belongs to the debugger's pause while the tools are open.
    const bool replacementsEnabled = app->textureCache->textureMap.replacementsEnabled;
    EXPECT_TRUE(deliver(keyDown(SDL_SCANCODE_F4)));
    EXPECT_EQ(app->textureCache->textureMap.replacementsEnabled, replacementsEnabled);

    const auto pointerAt = [&](int x, int y) {
        SDL_WarpMouseInWindow(window, x, y);
        SDL_PumpEvents();
        // Two frames: the first reads the pointer, the second knows the window under it.
        buildFrame([] { probeWindow(); });
        buildFrame([] { probeWindow(); });
    };
    const auto motion = [](int x, int y) {
        SDL_Event event = {};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        return event;
    };
    const auto text = [](const char* characters) {
        SDL_Event event = {};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, characters, sizeof(event.text.text) - 1);
        return event;
    };

    pointerAt(100, 90);
    EXPECT_TRUE(app->sdlEventFilter(std::array{motion(101, 90)}.data())) << "motion over Probe";
    pointerAt(400, 300);
    EXPECT_FALSE(app->sdlEventFilter(std::array{motion(401, 300)}.data())) << "motion over the game";
    EXPECT_FALSE(app->sdlEventFilter(std::array{keyDown(SDL_SCANCODE_A)}.data())) << "key with no text field";

    // A text field with the keyboard focus.
    for (int frame = 0; frame < 3; frame++) {
        buildFrame([frame] {
            probeWindow([frame] {
                static char field[32] = "";
                if (frame == 0) {
                    ImGui::SetKeyboardFocusHere();
                }
                ImGui::InputText("##field", field, sizeof(field));
            });
        });
    }
    EXPECT_TRUE(app->sdlEventFilter(std::array{keyDown(SDL_SCANCODE_A)}.data())) << "key into the text field";
    EXPECT_FALSE(app->sdlEventFilter(std::array{text("a")}.data())) << "text input is never consumed";
    // F1 typed into the field stays with the tools: the inspector remains.
    EXPECT_TRUE(app->sdlEventFilter(std::array{keyDown(SDL_SCANCODE_F1)}.data()));
    EXPECT_NE(inspector(), nullptr);
}

TEST_F(InspectorWindowTest, ReopeningGivesAFreshContextWithTheSameSettingsFile) {
    ASSERT_TRUE(deliver(keyDown(SDL_SCANCODE_F1)));
    ASSERT_NE(inspector(), nullptr);
    buildFrame([] { probeWindow(); });
    ImGuiContext* first = inspector()->context();
    EXPECT_EQ(ImGui::GetFrameCount(), 1);

    ASSERT_TRUE(deliver(keyDown(SDL_SCANCODE_F1)));
    ASSERT_EQ(inspector(), nullptr);
    // Closing saved the layout in the data folder.
    const std::string saved = test_support::read_text(app->userPaths.inspectorSettingsPath);
    EXPECT_NE(saved.find("[Window][Probe]"), std::string::npos) << saved;

    ASSERT_TRUE(deliver(keyDown(SDL_SCANCODE_F1)));
    ASSERT_NE(inspector(), nullptr);
    ImGui::SetCurrentContext(inspector()->context());
    EXPECT_EQ(ImGui::GetFrameCount(), 0) << "the old context " << first << " lives on";
    EXPECT_EQ(ImGui::GetDrawData(), nullptr);
    EXPECT_EQ(std::string(ImGui::GetIO().IniFilename), app->userPaths.inspectorSettingsPath.string());
}

TEST_F(InspectorWindowTest, WithoutDeveloperModeF1ChangesNothing) {
    app->userConfig.developerMode = false;
    EXPECT_FALSE(app->sdlEventFilter(std::array{keyDown(SDL_SCANCODE_F1)}.data())) << "F1 goes on to the game";
    testing::internal::CaptureStdout();
    app->developerAction(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Inspector is not available: developer mode is not enabled in the configuration.\n");
    EXPECT_EQ(inspector(), nullptr);
    EXPECT_FALSE(app->inspectorOpened);
}

TEST_F(InspectorWindowTest, WithoutASwapChainF1CreatesNothingAndSaysWhy) {
    // A renderer whose set-up built no swap chain (headless).
    app->presentQueue.reset();
    app->state->context.presentQueue = nullptr;
    app->swapChain.reset();
    testing::internal::CaptureStdout();
    app->developerAction(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Inspector is not available: the renderer has no swap chain to draw the tools into.\n");
    EXPECT_FALSE(app->inspectorOpened);
}

} // namespace
