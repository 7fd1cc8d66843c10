/*
 * Tests how the renderer context maps graphics settings onto the Kova user configuration, and how
 * the Kova application sets up on a recording back end. Pure functions are checked against tables
 * of cases. The ApplicationSetupTest fixture points XDG_DATA_HOME at a temporary folder for each
 * process and forces SDL's dummy driver. Each test builds a bare application over the fixture's
 * memory and interrupt word. Interface and device creation are swapped in through the platform
 * hooks, with static locals feeding the captureless lambdas, and captured stderr is searched for
 * the messages set-up prints. Later tests wire queues, state and windows by hand to drive
 * multisampling changes, developer keys and full-screen requests.
 */
#include <vantorui/renderer/kova_context.h>
#include <vantorui/renderer/ui_hooks.h>

#include <kova/game_editor.h>
#include <kova/shader_programs.h>
#include <kova/testing/bare_application.h>
#include <nerith_null/null_device.h>

#include <SDL.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Halvane::renderer::GraphicsConfig;
using Kova::UserConfiguration;
using vantorui::renderer::apply_graphics_config;

TEST(KovaContextTest, GraphicsConfigMapsOntoTheUserConfiguration) {
    struct Case {
        const char* name;
        int32_t res, ds;
        UserConfiguration::Resolution resolution;
        double multiplier;
        int32_t downsample;
    };
    // Res 0 and 1 both select Manual, with a multiplier of 1 or 2 times ds, where a ds of 0 counts
    // as 1. For example, res 1 with ds 4 gives 2 × 4 = 8 and a downsample of 4. Res 2 selects
    // WindowIntegerScale, keeps the multiplier it found and sets the downsample to 1.
    const Case cases[] = {
        {"original", 0, 0, UserConfiguration::Resolution::Manual, 1.0, 1},
        {"original, ds 3", 0, 3, UserConfiguration::Resolution::Manual, 3.0, 3},
        {"original 2x, ds 4", 1, 4, UserConfiguration::Resolution::Manual, 8.0, 4},
        {"original 2x, ds 1", 1, 1, UserConfiguration::Resolution::Manual, 2.0, 1},
        {"auto keeps the multiplier", 2, 4, UserConfiguration::Resolution::WindowIntegerScale, 5.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserConfiguration user;
        // These are sentinels: a field the mapping leaves alone keeps 5.0 or 7. Only the auto row
        // expects one of them to survive.
        user.resolutionMultiplier = 5.0;
        user.downsampleMultiplier = 7;
        GraphicsConfig config;
        config.res_option = c.res;
        config.ds_option = c.ds;
        apply_graphics_config(user, config);
        EXPECT_EQ(user.resolution, c.resolution);
        EXPECT_EQ(user.resolutionMultiplier, c.multiplier);
        EXPECT_EQ(user.downsampleMultiplier, c.downsample);
        // Every row expects displayBuffering to be 1, whatever the options are.
        EXPECT_EQ(user.displayBuffering, 1);
    }

    // One configuration sets every remaining option at once; afterwards hr_option and hpfb_option
    // are varied alone against it.
    UserConfiguration user;
    GraphicsConfig config;
    config.hr_option = 1;
    config.hpfb_option = 1;
    config.ar_option = 2;
    config.msaa_option = 2;
    config.rr_option = 2;
    config.rr_manual_value = 144;
    apply_graphics_config(user, config);
    EXPECT_EQ(user.extAspectRatio, UserConfiguration::AspectRatio::Manual);
    uint64_t bits;
    std::memcpy(&bits, &user.extAspectTarget, sizeof(bits));
    // The target is compared bit for bit through memcpy, so the mapping must produce this exact
    // double, not a close one.
    EXPECT_EQ(bits, 0x3FFC71C71C71C71Cull);
    EXPECT_EQ(user.internalColorFormat, UserConfiguration::InternalColorFormat::High);
    EXPECT_EQ(user.aspectRatio, UserConfiguration::AspectRatio::Manual);
    EXPECT_EQ(user.antialiasing, UserConfiguration::Antialiasing::MSAA4X);
    EXPECT_EQ(user.refreshRate, UserConfiguration::RefreshRate::Manual);
    EXPECT_EQ(user.refreshRateTarget, 144);
    // An hr of 2 gives Expand, while 0 and the unlisted 7 both give Original, so an unknown value
    // falls back instead of failing.
    for (auto [hr, ratio] :
         {std::pair{2, UserConfiguration::AspectRatio::Expand}, std::pair{0, UserConfiguration::AspectRatio::Original},
          std::pair{7, UserConfiguration::AspectRatio::Original}}) {
        config.hr_option = hr;
        apply_graphics_config(user, config);
        EXPECT_EQ(user.extAspectRatio, ratio);
    }
    // An hpfb of 1 gave High above; here 0 gives Automatic and 2 gives Standard.
    for (auto [hpfb, format] : {std::pair{0, UserConfiguration::InternalColorFormat::Automatic},
                                std::pair{2, UserConfiguration::InternalColorFormat::Standard}}) {
        config.hpfb_option = hpfb;
        apply_graphics_config(user, config);
        EXPECT_EQ(user.internalColorFormat, format);
    }
    // Indices 1 to 3 each name an interface, and an unlisted one such as 9 gives Automatic.
    EXPECT_EQ(vantorui::renderer::graphics_api_of(1), UserConfiguration::GraphicsAPI::D3D12);
    EXPECT_EQ(vantorui::renderer::graphics_api_of(2), UserConfiguration::GraphicsAPI::Vulkan);
    EXPECT_EQ(vantorui::renderer::graphics_api_of(3), UserConfiguration::GraphicsAPI::Metal);
    EXPECT_EQ(vantorui::renderer::graphics_api_of(9), UserConfiguration::GraphicsAPI::Automatic);
}

TEST(KovaContextTest, MultisamplingLevelFromBothFormats) {
    struct Case {
        uint32_t color, depth;
        bool locations;
        int level;
    };
    // Each row holds the sample-count masks of the colour and depth formats and whether sample
    // locations exist. Without locations the level is 0 even for 0xF and 0xF. With them, 0xF and
    // 0xF give 3, while 0xF with a depth of 0x7 gives 2, so the narrower mask limits the level. A
    // colour of 0x3 or 0xB gives 1, and 0x1 gives 0.
    const Case cases[] = {
        {0xF, 0xF, true, 3}, {0xF, 0x7, true, 2},  {0x3, 0xF, true, 1},
        {0x1, 0xF, true, 0}, {0xF, 0xF, false, 0}, {0xB, 0xF, true, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vantorui::renderer::msaa_level_of(c.color, c.depth, c.locations), c.level)
            << std::hex << c.color << " " << c.depth;
    }
}

// Under WindowIntegerScale the scale follows the height passed in: 720 gives 3, 721 rounds up to
// 4, and both 0 and 100 give a floor of 1. Manual returns resolutionMultiplier as it is, and
// Original gives 1.
TEST(KovaContextTest, ResolutionScale) {
    UserConfiguration user;
    user.resolution = UserConfiguration::Resolution::WindowIntegerScale;
    EXPECT_EQ(vantorui::renderer::resolution_scale_of(user, 720), 3.0f);
    EXPECT_EQ(vantorui::renderer::resolution_scale_of(user, 721), 4.0f);
    EXPECT_EQ(vantorui::renderer::resolution_scale_of(user, 0), 1.0f);
    EXPECT_EQ(vantorui::renderer::resolution_scale_of(user, 100), 1.0f);
    user.resolution = UserConfiguration::Resolution::Manual;
    user.resolutionMultiplier = 2.5;
    EXPECT_EQ(vantorui::renderer::resolution_scale_of(user, 720), 2.5f);
    user.resolution = UserConfiguration::Resolution::Original;
    EXPECT_EQ(vantorui::renderer::resolution_scale_of(user, 720), 1.0f);
}

// A rate one below a multiple of ten rounds up: 59 becomes 60, 119 becomes 120 and 29 becomes 30.
// A rate of 143 stays as it is. With the second argument true, 30 becomes 60.
TEST(KovaContextTest, RefreshRatesRoundUpFromNine) {
    EXPECT_EQ(Kova::ApplicationWindow::roundRefreshRate(59, false), 60u);
    EXPECT_EQ(Kova::ApplicationWindow::roundRefreshRate(119, false), 120u);
    EXPECT_EQ(Kova::ApplicationWindow::roundRefreshRate(143, false), 143u);
    EXPECT_EQ(Kova::ApplicationWindow::roundRefreshRate(30, true), 60u);
    EXPECT_EQ(Kova::ApplicationWindow::roundRefreshRate(29, false), 30u);
}

// The recording back end with a device of chosen sample counts, or none.
class TestInterface final : public nerith::RenderInterface {
public:
    // colorCounts and depthCounts become the device's sample-count masks for R8G8B8A8_UNORM and
    // D32_FLOAT.
    TestInterface(bool withDevice, uint32_t colorCounts = 1, uint32_t depthCounts = 1)
        : withDevice(withDevice), colorCounts(colorCounts), depthCounts(depthCounts) {}
    std::unique_ptr<nerith::RenderDevice> createDevice(const std::string&) override {
        // Without a device, creation returns null, which set-up reports as GraphicsDeviceNotFound
        // in the cases below.
        if (!withDevice) {
            return nullptr;
        }
        auto device = std::make_unique<nerith_null::NullDevice>();
        device->sampleCounts[nerith::RenderFormat::R8G8B8A8_UNORM] = colorCounts;
        device->sampleCounts[nerith::RenderFormat::D32_FLOAT] = depthCounts;
        return device;
    }
    const std::vector<std::string>& getDeviceNames() const override { return names; }
    const nerith::RenderInterfaceCapabilities& getCapabilities() const override { return capabilities; }

    bool withDevice;
    uint32_t colorCounts, depthCounts;
    std::vector<std::string> names;
    nerith::RenderInterfaceCapabilities capabilities;
};

// Application set-up on the recording back end, without a window of the host.
class ApplicationSetupTest : public testing::Test {
protected:
    // Each process gets its own data folder and SDL's dummy driver, so these tests need no display
    // of the host.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("kova-setup-" + std::to_string(::getpid()));
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    // SDL_Quit ends whatever SDL subsystems a test started, so the next test starts SDL afresh.
    void TearDown() override {
        std::filesystem::remove_all(folder);
        SDL_Quit();
    }

    // The application runs over the fixture's memory and interrupt word. Both are members, so they
    // outlive any application a test body makes.
    std::unique_ptr<Kova::Application> make() { return kova_testing::makeBareApplication(memory, interrupts); }

    std::filesystem::path folder;
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000);
    // The word that the state raises interrupt bits in; tests set it back to 0 between calls.
    uint32_t interrupts = 0;
};

TEST_F(ApplicationSetupTest, TheUserFolderIsCreatedOrLeftEmpty) {
    auto app = make();
    // Making the application creates the kova folder under XDG_DATA_HOME and records it as the
    // user path.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "kova"));
    EXPECT_EQ(app->userPaths.userPath, folder / "kova");

    // A file in the folder's place cannot become the folder: reported, left empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "kova") << "x"; }
    testing::internal::CaptureStderr();
    auto blocked = make();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(blocked->userPaths.isEmpty());
    EXPECT_NE(err.find("Unable to create the user folder"), std::string::npos) << err;
}

TEST_F(ApplicationSetupTest, RequiredLibrariesThatDoNotLoadEndTheSetUp) {
    // This platform lists no libraries of its own, so only the ones assigned below are tried.
    EXPECT_TRUE(Kova::Application::Platform::platformLibraries().empty());
    auto app = make();
    // The flag marks a library as required. Only the required one's failure is reported, and it
    // ends set-up.
    app->platform.libraries = {{"kova-missing-optional.so", false}, {"kova-missing-required.so", true}};
    testing::internal::CaptureStderr();
    EXPECT_EQ(app->setup(0), Kova::Application::SetupResult::DynamicLibrariesNotFound);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("kova-missing-required.so"), std::string::npos) << err;
    EXPECT_EQ(err.find("kova-missing-optional.so"), std::string::npos) << err;
    EXPECT_NE(err.find("Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.\n"),
              std::string::npos);
    // Set-up stops before any device is created.
    EXPECT_EQ(app->device, nullptr);
    // Loading an empty list succeeds, whatever the directory.
    EXPECT_TRUE(Kova::Application::loadDynamicLibraries("/", {}));
}

// The automatic choice falls back to the other interface only where the platform has it;
// otherwise the failure is that of the interface tried, which the start-up message names.
TEST_F(ApplicationSetupTest, InterfaceChoiceAndFallBacks) {
    using API = UserConfiguration::GraphicsAPI;
    using Result = Kova::Application::SetupResult;
    // interfacesCreated counts the calls to createInterface. It is 2 exactly when set-up fell back
    // to a second interface.
    struct Case {
        const char* name;
        API setting;
        bool d3d12Exists;
        bool vulkanInterface, vulkanDevice;
        Result result;
        API chosen;
        const char* message;
        int interfacesCreated;
    };
    // The first three rows differ only in the platform and the driver. With Vulkan alone, a
    // missing device or a missing interface each ends set-up at once. With D3D12 listed, a missing
    // Vulkan device leads to D3D12, which this hook cannot create, so the result is
    // GraphicsAPIFailure with D3D12 chosen. Metal creates no interface at all.
    const Case cases[] = {
        {"automatic, no Vulkan device, a platform of Vulkan only: no fall-back", API::Automatic, false, true, false,
         Result::GraphicsDeviceNotFound, API::Vulkan, "Unable to find compatible graphics device.\n", 1},
        {"automatic, no Vulkan driver, a platform of Vulkan only", API::Automatic, false, false, false,
         Result::GraphicsAPIFailure, API::Vulkan, "Unable to initialize graphics API.\n", 1},
        {"automatic, no Vulkan device: falls back to D3D12 where it exists", API::Automatic, true, true, false,
         Result::GraphicsAPIFailure, API::D3D12,
         "Unable to initialize a Vulkan device. Falling back to D3D12.\nUnable to initialize graphics API.\n", 2},
        {"D3D12 set explicitly: no fall-back", API::D3D12, true, true, true, Result::GraphicsAPIFailure, API::D3D12,
         "Unable to initialize graphics API.\n", 1},
        {"Vulkan set, no device", API::Vulkan, true, true, false, Result::GraphicsDeviceNotFound, API::Vulkan,
         "Unable to find compatible graphics device.\n", 1},
        {"Metal", API::Metal, true, true, true, Result::InvalidGraphicsAPI, API::Metal,
         "Metal is not supported on this platform. Please select a different Graphics API.\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static int created;
        // They are static so that the captureless lambda can read and count them; each case resets
        // them first.
        static bool vulkanInterface, vulkanDevice;
        created = 0;
        vulkanInterface = c.vulkanInterface;
        vulkanDevice = c.vulkanDevice;
        auto app = make();
        app->userConfig.graphicsAPI = c.setting;
        // Vulkan is listed in every case, and D3D12 only where the case says it exists, which is
        // what makes a fall-back possible.
        app->platform.interfaces = {API::Vulkan};
        if (c.d3d12Exists) {
            app->platform.interfaces.push_back(API::D3D12);
        }
        app->platform.createInterface = [](API api) -> std::unique_ptr<nerith::RenderInterface> {
            created++;
            // Only Vulkan yields an interface, and only when the case allows it, so any D3D12
            // attempt fails to initialise.
            if (api != API::Vulkan || !vulkanInterface) {
                return nullptr;
            }
            return std::make_unique<TestInterface>(vulkanDevice);
        };
        testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(0), c.result);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // The fall-back message must appear in exactly the cases that created two interfaces.
        EXPECT_EQ(err.find("Falling back") != std::string::npos, c.interfacesCreated == 2) << err;
        EXPECT_EQ(created, c.interfacesCreated);
        EXPECT_EQ(app->chosenGraphicsAPI, c.chosen);
    }
    // This platform has Vulkan alone, and creates no other interface.
    EXPECT_EQ(Kova::Application::Platform::platformInterfaces(), std::vector<API>{API::Vulkan});
    // The real platform hook returns null for D3D12 here.
    EXPECT_EQ(Kova::Application::Platform::createPlatformInterface(API::D3D12), nullptr);
}

// The automatic choice is offered only the interfaces whose shaders were built. Here no
// shader has a DXIL form: a platform of Direct3D 12 and Vulkan offers Vulkan alone, and set-up
// neither starts with Direct3D 12 nor falls back to it when Vulkan has no device.
TEST_F(ApplicationSetupTest, TheAutomaticChoiceTakesOnlyInterfacesWhoseShadersWereBuilt) {
    using API = UserConfiguration::GraphicsAPI;
    using Platform = Kova::Application::Platform;
    // This build has SPIR-V shaders but no DXIL ones. That decides what the default filter below
    // keeps.
    EXPECT_TRUE(Kova::shadersBuiltFor(nerith::RenderShaderFormat::SPIRV));
    EXPECT_FALSE(Kova::shadersBuiltFor(nerith::RenderShaderFormat::DXIL));
    const std::vector<API> windows = {API::D3D12, API::Vulkan};
    const auto everyFormat = [](nerith::RenderShaderFormat) { return true; };
    const auto spirvOnly = [](nerith::RenderShaderFormat format) { return format == nerith::RenderShaderFormat::SPIRV; };
    // Without a filter, the built shaders decide, and D3D12 is dropped for lack of DXIL.
    EXPECT_EQ(Platform::interfacesWithShaders(windows), std::vector<API>{API::Vulkan});
    EXPECT_EQ(Platform::interfacesWithShaders(windows, spirvOnly), std::vector<API>{API::Vulkan});
    EXPECT_EQ(Platform::interfacesWithShaders(windows, everyFormat), windows);
    // Metal and Automatic are dropped even when every format counts as built.
    EXPECT_EQ(Platform::interfacesWithShaders({API::Metal, API::Automatic, API::Vulkan}, everyFormat),
              std::vector<API>{API::Vulkan});

    // With DXIL counted as built, both interfaces are offered and asked for in the order D3D12,
    // then Vulkan. Without it, only Vulkan is asked for.
    for (const bool dxilBuilt : {false, true}) {
        SCOPED_TRACE(dxilBuilt ? "DXIL built" : "no DXIL");
        static std::vector<API> asked;
        asked.clear();
        auto app = make();
        app->userConfig.graphicsAPI = API::Automatic;
        app->platform.interfaces =
            dxilBuilt ? Platform::interfacesWithShaders(windows, everyFormat) : Platform::interfacesWithShaders(windows);
        // Neither interface has a device.
        app->platform.createInterface = [](API api) -> std::unique_ptr<nerith::RenderInterface> {
            asked.push_back(api);
            return std::make_unique<TestInterface>(false);
        };
        testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(0), Kova::Application::SetupResult::GraphicsDeviceNotFound);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(asked, dxilBuilt ? windows : std::vector<API>{API::Vulkan});
        // In both runs the failure is recorded against Vulkan, the last interface asked for.
        EXPECT_EQ(app->chosenGraphicsAPI, API::Vulkan);
    }
    EXPECT_EQ(UserConfiguration::resolveGraphicsAPI(API::Automatic), API::Vulkan);
}

TEST_F(ApplicationSetupTest, UnsupportedSampleCountsTurnAntialiasingOff) {
    struct Case {
        uint32_t color, depth;
        UserConfiguration::Antialiasing wanted, result;
    };
    // With MSAA4X wanted, a colour mask of 0x3 turns antialiasing off, while 0x7 for both formats
    // keeps it. A setting of None stays None.
    const Case cases[] = {
        {0x3, 0x7, UserConfiguration::Antialiasing::MSAA4X, UserConfiguration::Antialiasing::None},
        {0x7, 0x7, UserConfiguration::Antialiasing::MSAA4X, UserConfiguration::Antialiasing::MSAA4X},
        {0x1, 0x1, UserConfiguration::Antialiasing::None, UserConfiguration::Antialiasing::None},
    };
    for (const Case& c : cases) {
        static uint32_t color, depth;
        color = c.color;
        depth = c.depth;
        auto app = make();
        app->userConfig.antialiasing = c.wanted;
        app->userConfig.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
        app->platform.createInterface = [](UserConfiguration::GraphicsAPI) -> std::unique_ptr<nerith::RenderInterface> {
            return std::make_unique<TestInterface>(true, color, depth);
        };
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        // The recording back end has no swap chain: set-up stops there, after the decision.
        EXPECT_EQ(app->setup(0), Kova::Application::SetupResult::GraphicsAPIFailure);
        testing::internal::GetCapturedStdout();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to create the swap chain.\n"), std::string::npos);
        // The setting is rewritten in place before the swap chain fails, so the decision is
        // visible afterwards.
        EXPECT_EQ(app->userConfig.antialiasing, c.result);
    }
}

// A database handed in by the host replaces the built-in one: a microcode that only it knows
// is detected with its family.
TEST_F(ApplicationSetupTest, TheInterpreterDetectsWithTheDatabaseOfThePlatform) {
    static const Kova::GBIVersion version{"host microcode", Kova::GBIFamily::F3DEX2, {}, false};
    constexpr uint32_t text = 0x1000, data = 0x3000, size = 0x400;
    for (uint32_t i = 0; i < 0x4000; i++) {
        // Fills the memory that both segments are hashed from, with bytes that vary with the
        // address.
        memory[i] = uint8_t(i * 7 + (i >> 8));
    }
    Kova::GBIDatabase database;
    // Each entry is keyed by the segment's size and its XXH3 hash, and lists the versions that
    // match.
    database.text.push_back({size, XXH3_64bits(memory.data() + text, size), {&version}});
    database.data.push_back({size, XXH3_64bits(memory.data() + data, size), {&version}});
    for (const bool given : {false, true}) {
        SCOPED_TRACE(given ? "given" : "built-in");
        auto app = make();
        if (given) {
            app->platform.microcodeDatabase = std::make_shared<const Kova::GBIDatabase>(database);
        }
        // Metal stops set-up with InvalidGraphicsAPI, but the interpreter already exists and can
        // be asked to detect.
        app->userConfig.graphicsAPI = UserConfiguration::GraphicsAPI::Metal;
        testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(0), Kova::Application::SetupResult::InvalidGraphicsAPI);
        app->displayListInterpreter->loadUcodeGBI(text, data, true);
        testing::internal::GetCapturedStderr();
        const Kova::GBI* gbi = app->displayListInterpreter->getCurrentGBI();
        if (given) {
            ASSERT_NE(gbi, nullptr);
            EXPECT_EQ(gbi->family, Kova::GBIFamily::F3DEX2);
        } else {
            // The built-in database does not know this microcode, so no GBI is current.
            EXPECT_EQ(gbi, nullptr);
        }
    }
}

} // namespace

namespace {

int g_previousCalls = 0;
// The filter installed before the window's filter. Its call count shows whether the window's
// filter passed an event on.
int previousFilter(void*, SDL_Event*) {
    g_previousCalls++;
    return 1;
}

// Developer keys on the SDL event filter of the application's window.
TEST_F(ApplicationSetupTest, DeveloperKeysAreTakenOnlyInDeveloperModeWithoutADialog) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_SetEventFilter(&previousFilter, nullptr);
    nerith_null::NullDevice device;
    Kova::RenderWorker direct(&device, "Texture Direct", nerith::RenderCommandListType::DIRECT);
    Kova::RenderWorker copy(&device, "Texture Copy", nerith::RenderCommandListType::COPY);
    auto app = make();
    app->textureCache = std::make_unique<Kova::TextureCache>(&direct, &copy, 0, nullptr);
    app->state = std::make_unique<Kova::State>(memory.data(), &interrupts, [] {});
    // The filters take nothing until the present queue exists (it holds the inspector).
    app->presentQueue = std::make_unique<Kova::PresentQueue>();
    app->appWindow = std::make_unique<Kova::ApplicationWindow>();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(app->appWindow->createOwnWindow("Kova", app.get()));
    app->userConfig.developerMode = true;
    app->appWindow->installSdlEventFilter();
    EXPECT_TRUE(app->appWindow->sdlEventFilterInstalled());

    // SDL_PushEvent runs the event filter as it pushes, so the count read right after the push
    // tells whether the key reached previousFilter.
    const auto press = [](SDL_Scancode scancode) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        g_previousCalls = 0;
        SDL_PushEvent(&event);
        return g_previousCalls;
    };
    struct Case {
        const char* name;
        bool developerMode, dialogOpen;
        SDL_Scancode key;
        int previousCalls;
    };
    // In developer mode F1 and F4 are taken and F5 passes. With developer mode off or a file
    // dialog open, the key passes.
    const Case cases[] = {
        {"F1 taken", true, false, SDL_SCANCODE_F1, 0},   {"F4 taken", true, false, SDL_SCANCODE_F4, 0},
        {"F5 passes", true, false, SDL_SCANCODE_F5, 1},  {"developer mode off", false, false, SDL_SCANCODE_F2, 1},
        {"dialog open", true, true, SDL_SCANCODE_F3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->userConfig.developerMode = c.developerMode;
        Kova::FileDialog::isOpen = c.dialogOpen;
        EXPECT_EQ(press(c.key), c.previousCalls);
    }
    Kova::FileDialog::isOpen = false;
    // F4, taken once above, hid the texture packs' replacements; pressed again it shows them.
    EXPECT_FALSE(app->textureCache->textureMap.replacementsEnabled);
    press(SDL_SCANCODE_F4);
    EXPECT_TRUE(app->textureCache->textureMap.replacementsEnabled);
    // Drops the pushed events so they do not linger in the queue.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    // The window puts the filter it replaced back when it goes.
    app->appWindow.reset();
    SDL_EventFilter filter = nullptr;
    void* data = nullptr;
    ASSERT_EQ(SDL_GetEventFilter(&filter, &data), SDL_TRUE);
    EXPECT_EQ(filter, &previousFilter);
    testing::internal::GetCapturedStdout();
    // Clears the filter so that previousFilter is not left installed after this test.
    SDL_SetEventFilter(nullptr, nullptr);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// A compiler factory that always fails, so the shader cache is built with no compiler.
Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
    return Kova::dxc::Fail;
}

// The parts a multisampling change rebuilds, on the recording back end (no queue threads).
void buildMultisamplingParts(Kova::Application& app, std::vector<uint8_t>& memory, uint32_t& interrupts) {
    // Every sample-count bit is set here, so only the device's sampleLocations capability limits
    // multisampling.
    app.renderInterface = std::make_unique<TestInterface>(true, 0xF, 0xF);
    app.device = app.renderInterface->createDevice("");
    app.shaderLibrary = std::make_unique<Kova::ShaderLibrary>(false, false);
    app.shaderLibrary->setup(app.renderInterface.get(), app.device.get());
    app.shaderCache = std::make_unique<Kova::ShaderCache>(0, 1, Kova::ShaderCacheHooks{}, noCompiler);
    app.shaderCache->setup(app.device.get(), nerith::RenderShaderFormat::SPIRV, app.shaderLibrary.get(),
                           nerith::RenderMultisampling());
    app.sharedQueueState = std::make_unique<Kova::QueueSharedState>();
    app.workloadQueue = std::make_unique<Kova::WorkloadQueue>();
    app.presentQueue = std::make_unique<Kova::PresentQueue>();
    // The state gets the application's own checkInterrupts callback.
    app.state = std::make_unique<Kova::State>(memory.data(), &interrupts, app.core.checkInterrupts);
    Kova::StateContext context;
    context.application = &app;
    context.device = app.device.get();
    context.shaderLibrary = app.shaderLibrary.get();
    context.workloadQueue = app.workloadQueue.get();
    context.presentQueue = app.presentQueue.get();
    context.sharedQueueState = app.sharedQueueState.get();
    context.userConfig = &app.userConfig;
    app.state->setup(context);
}

// The Game editor's hand-over: a changed sample count rebuilds the multisampled parts, an
// unchanged one leaves them.
TEST_F(ApplicationSetupTest, GameEditorHandsANewSampleCountOver) {
    auto app = make();
    buildMultisamplingParts(*app, memory, interrupts);
    static_cast<nerith_null::NullDevice&>(*app->device).capabilities.sampleLocations = true;
    Kova::RenderWorker worker(app->device.get(), "Workload Graphics", nerith::RenderCommandListType::DIRECT);
    Kova::RenderTargetManager& targets = app->sharedQueueState->renderTargetManager;
    // One render target exists before the hand-over, so its removal shows that a rebuild happened.
    targets.get(Kova::RenderTargetKey(0x100000, 320, 2, 1))->resize(&worker, 320, 240);
    app->userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA2X;
    // Passing 2, equal to the MSAA2X now set, counts as unchanged: the target stays and the
    // application keeps 1 sample.
    app->state->handOverEditorChanges(2, {}, {});
    EXPECT_EQ(targets.targets.size(), 1u);
    EXPECT_EQ(app->multisampling.sampleCount, 1u);
    // Passing 1 differs from 2, so the targets are dropped and both the manager and the
    // application move to 2 samples.
    app->state->handOverEditorChanges(1, {}, {});
    EXPECT_TRUE(targets.targets.empty());
    EXPECT_EQ(targets.multisampling.sampleCount, 2u);
    EXPECT_EQ(app->multisampling.sampleCount, 2u);
    app->end();
}

// A multisampling change rebuilds what depends on the sample count, on a device with
// programmable sample locations only.
TEST_F(ApplicationSetupTest, MultisamplingChangesNeedSampleLocations) {
    auto app = make();
    buildMultisamplingParts(*app, memory, interrupts);
    auto& device = static_cast<nerith_null::NullDevice&>(*app->device);
    Kova::RenderWorker worker(app->device.get(), "Workload Graphics", nerith::RenderCommandListType::DIRECT);
    Kova::RenderTargetManager& targets = app->sharedQueueState->renderTargetManager;
    targets.get(Kova::RenderTargetKey(0x100000, 320, 2, 1))->resize(&worker, 320, 240);
    // The state's own manager also holds a target, so the test can check that it is rebuilt too.
    app->state->renderTargetManager.get(Kova::RenderTargetKey(0x100000, 320, 2, 1))->resize(&worker, 320, 240);
    app->userConfig.antialiasing = UserConfiguration::Antialiasing::MSAA4X;

    // Without sample locations the update changes nothing, not even the interpolation counters.
    app->updateMultisampling();
    EXPECT_EQ(targets.targets.size(), 1u);
    EXPECT_EQ(app->multisampling.sampleCount, 1u);
    EXPECT_EQ(app->sharedQueueState->interpolation[0].done, 0);

    device.capabilities.sampleLocations = true;
    // With sample locations, both target managers are emptied and set to 4 samples, both
    // interpolation entries are marked done once, and the ubershader pipelines exist.
    app->updateMultisampling();
    EXPECT_TRUE(targets.targets.empty());
    EXPECT_EQ(targets.multisampling.sampleCount, 4u);
    EXPECT_EQ(app->multisampling.sampleCount, 4u);
    EXPECT_EQ(app->sharedQueueState->interpolation[0].done, 1);
    EXPECT_EQ(app->sharedQueueState->interpolation[1].done, 1);
    EXPECT_TRUE(app->state->renderTargetManager.targets.empty());
    EXPECT_EQ(app->state->renderTargetManager.multisampling.sampleCount, 4u);
    EXPECT_NE(app->shaderCache->getUbershaderPipelines(), nullptr);
    app->end();
}

TEST(ApplicationSizingTest, WorkerThreadsAndTextureMemoryFollowTheMachine) {
    struct Case {
        uint32_t available, compile, pipeline, stream;
    };
    // The rows give the available threads and the expected compile, pipeline and stream worker
    // counts. 1 and 3 give one worker of each kind, 4 gives 2, 2 and 1, and 8 gives 4, 6 and 2.
    for (const Case& c : {Case{1, 1, 1, 1}, Case{3, 1, 1, 1}, Case{4, 2, 2, 1}, Case{8, 4, 6, 2}}) {
        const Kova::Application::ThreadCounts counts = Kova::Application::threadCounts(c.available);
        EXPECT_EQ(counts.compile, c.compile) << c.available;
        EXPECT_EQ(counts.pipeline, c.pipeline) << c.available;
        EXPECT_EQ(counts.stream, c.stream) << c.available;
    }
    // 1 GiB yields two thirds of itself. 256 MiB yields a fixed 0x20000000 instead, which is more
    // than it was given.
    EXPECT_EQ(Kova::Application::textureMemoryLimit(1ull << 30), (1ull << 30) * 2 / 3);
    EXPECT_EQ(Kova::Application::textureMemoryLimit(256ull << 20), 0x20000000u);
}

TEST_F(ApplicationSetupTest, APausedDebuggerRaisesDPThenSPAndInterpretsNothing) {
    static std::vector<uint32_t> seen;
    static uint32_t* reg;
    seen.clear();
    auto app = make();
    reg = &interrupts;
    // The callback records the interrupt word at each call. reg is static so the captureless
    // lambda can reach it.
    app->core.checkInterrupts = [] { seen.push_back(*reg); };
    app->displayListInterpreter = std::make_unique<Kova::DisplayListInterpreter>();
    app->state = std::make_unique<Kova::State>(memory.data(), &interrupts, app->core.checkInterrupts);
    app->displayListInterpreter->setState(app->state.get());
    app->state->debugger.paused = true;
    app->processDisplayLists(memory.data(), 0x100);
    // While paused, the first call sees 0x20 and the second 0x21, in the order DP then SP that the
    // test's name gives, and no list is counted.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x20, 0x21}));
    EXPECT_EQ(app->state->displayListCount, 0u);
    // A raw RDP list raises DP alone.
    interrupts = 0;
    seen.clear();
    // With false as the fourth argument the list is a raw RDP list, so only 0x20 is raised.
    app->processDisplayLists(memory.data(), 0x100, 0, false);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x20}));

    app->state->debugger.paused = false;
    interrupts = 0;
    seen.clear();
    app->processDisplayLists(memory.data(), 0x100);
    // Once unpaused, one display list is interpreted and only 0x01 is seen.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x01}));
    EXPECT_EQ(app->state->displayListCount, 1u);
}

} // namespace

namespace {

// A listener that declines the SDL event filter; the test checks at the end that the window
// installed none.
class NoFilterListener final : public Kova::ApplicationWindow::Listener {
public:
    bool usesSdlEventFilter() override { return false; }
    bool sdlEventFilter(SDL_Event*) override { return false; }
};

TEST(ApplicationWindowTest, FullScreenRequestsReachTheMainThreadOncePerChange) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    NoFilterListener listener;
    {
        Kova::ApplicationWindow window;
        ASSERT_TRUE(window.createOwnWindow("Kova", &listener));
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        window.setFullScreen(true);
        // A second request for the same state queues no second event, so only one is found below.
        window.setFullScreen(true);
        SDL_Event events[4];
        const uint32_t type = Kova::ApplicationWindow::fullScreenEventType();
        ASSERT_EQ(SDL_PeepEvents(events, 4, SDL_GETEVENT, type, type), 1);
        // The main thread's handler applies the queued change to the window's flags.
        EXPECT_TRUE(Kova::ApplicationWindow::handleMainThreadEvent(events[0]));
        EXPECT_NE(SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
        window.setFullScreen(false);
        ASSERT_EQ(SDL_PeepEvents(events, 4, SDL_GETEVENT, type, type), 1);
        EXPECT_TRUE(Kova::ApplicationWindow::handleMainThreadEvent(events[0]));
        EXPECT_EQ(SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
        SDL_Event other{};
        other.type = SDL_KEYDOWN;
        // Events of other types are not the handler's, so it returns false.
        EXPECT_FALSE(Kova::ApplicationWindow::handleMainThreadEvent(other));
        EXPECT_FALSE(window.sdlEventFilterInstalled());
    }
    SDL_Quit();
}

} // namespace
