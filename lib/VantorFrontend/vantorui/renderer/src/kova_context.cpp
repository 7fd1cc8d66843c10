/*
 * Builds a Kova::Application from the runtime's window, RDRAM and VI registers, and turns the
 * runtime's graphics options into the renderer's user settings. It reports the start's outcome,
 * the chosen API and the multisampling capability back to the runtime. After a successful start,
 * each graphics task first drains the queued texture pack actions, then loads the task's microcode
 * and runs its display lists. update_screen decides on each VI tick whether a present is forced.
 * Most methods dereference the application without a check, so they need a successful start;
 * shutdown is the exception and checks it.
 */
#include <vantorui/renderer/kova_context.h>
#include <vantorui/renderer/ui_hooks.h>

#include <halvane/events.h>
#include <halvane/vi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace vantorui::renderer {

namespace {

using Halvane::renderer::GraphicsApi;
using Halvane::renderer::GraphicsConfig;
using Halvane::renderer::SetupResult;
using Kova::UserConfiguration;

// Stays 0 until a start succeeds; a later failed start keeps the value of the last successful one.
std::atomic<int> g_max_msaa_level{0};

// The MI interrupt register the renderer raises its bits in; nothing reads it: the gfx
// thread reports finished tasks to the game itself.
uint32_t g_interrupt_register = 0;

// Handed to the renderer as its interrupt check; it does nothing.
void check_interrupts() {}

// The packs go to the application's texture cache.
class TextureCacheLoader final : public TexturePackLoader {
public:
    // Holds the application without owning it; the context owns both the application and this
    // loader.
    explicit TextureCacheLoader(Kova::Application* application) : application(application) {}
    void removeAllReplacements() override {
        // Without a texture cache there is nothing to remove, and the call does nothing.
        if (application->textureCache != nullptr) {
            application->textureCache->removeAllReplacements();
        }
    }
    // Reports failure without a texture cache instead of dereferencing a null cache.
    bool loadReplacementDirectories(const std::vector<Kova::ReplacementDirectory>& directories) override {
        return application->textureCache != nullptr &&
               application->textureCache->loadReplacementDirectories(directories);
    }

private:
    Kova::Application* application;
};

} // namespace

// ds_option values below 2 mean no downsampling (factor 1). Manual modes render at the multiplier
// and downsample by the factor, so res_option 0 with ds_option 4 renders at 4x and shows 1x, and
// res_option 1 with ds_option 2 renders at 4x and shows 2x. Window integer scale ignores
// ds_option. The aspect, antialiasing and refresh options are cast straight across, so their
// numbers must match the renderer's enum order. An hpfb_option outside 0..2 leaves the previous
// colour format.
void apply_graphics_config(UserConfiguration& userConfig, const GraphicsConfig& config) {
    const int32_t downsample = config.ds_option < 2 ? 1 : config.ds_option;
    switch (config.res_option) {
    case 0:
        userConfig.resolution = UserConfiguration::Resolution::Manual;
        userConfig.resolutionMultiplier = double(downsample);
        userConfig.downsampleMultiplier = downsample;
        break;
    case 1:
        userConfig.resolution = UserConfiguration::Resolution::Manual;
        userConfig.resolutionMultiplier = 2.0 * double(downsample);
        userConfig.downsampleMultiplier = downsample;
        break;
    default:
        userConfig.resolution = UserConfiguration::Resolution::WindowIntegerScale;
        userConfig.downsampleMultiplier = 1;
        break;
    }
    switch (config.hr_option) {
    case 1:
        userConfig.extAspectRatio = UserConfiguration::AspectRatio::Manual;
        userConfig.extAspectTarget = 16.0 / 9.0;
        break;
    case 2: userConfig.extAspectRatio = UserConfiguration::AspectRatio::Expand; break;
    default: userConfig.extAspectRatio = UserConfiguration::AspectRatio::Original; break;
    }
    userConfig.aspectRatio = UserConfiguration::AspectRatio(config.ar_option);
    userConfig.antialiasing = UserConfiguration::Antialiasing(config.msaa_option);
    userConfig.refreshRate = UserConfiguration::RefreshRate(config.rr_option);
    userConfig.refreshRateTarget = config.rr_manual_value;
    switch (config.hpfb_option) {
    case 0: userConfig.internalColorFormat = UserConfiguration::InternalColorFormat::Automatic; break;
    case 1: userConfig.internalColorFormat = UserConfiguration::InternalColorFormat::High; break;
    case 2: userConfig.internalColorFormat = UserConfiguration::InternalColorFormat::Standard; break;
    default: break;
    }
    userConfig.displayBuffering = 1;
}

// Any other number, 0 and negatives included, lets the renderer choose.
UserConfiguration::GraphicsAPI graphics_api_of(int32_t apiOption) {
    switch (apiOption) {
    case 1: return UserConfiguration::GraphicsAPI::D3D12;
    case 2: return UserConfiguration::GraphicsAPI::Vulkan;
    case 3: return UserConfiguration::GraphicsAPI::Metal;
    default: return UserConfiguration::GraphicsAPI::Automatic;
    }
}

// Bits 2, 4 and 8 of the mask stand for those sample counts, and a format pair counts only for a
// count that both formats support. Each level also needs every lower count, so a mask with 2 and 8
// but no 4 gives 1. Example: colour 0b1111 and depth 0b0111 give mask 0b0111 and level 2. Without
// sample locations the level is always 0.
int msaa_level_of(uint32_t colorSampleCounts, uint32_t depthSampleCounts, bool sampleLocations) {
    if (!sampleLocations) {
        return 0;
    }
    const uint32_t mask = colorSampleCounts & depthSampleCounts;
    if ((mask & 2) == 0) {
        return 0;
    }
    if ((mask & 4) == 0) {
        return 1;
    }
    if ((mask & 8) != 0) {
        return 3;
    }
    return 2;
}

// Window integer scale rounds the height up to a multiple of 240 lines: a height of 1080 gives
// (1080 + 239) / 240 = 5, so 5.0. Any height from 1 to 240 gives 1.0. A height of 0 also gives
// 1.0, and modes other than the two handled here give 1.0 as well.
float resolution_scale_of(const UserConfiguration& userConfig, uint32_t swapChainHeight) {
    switch (userConfig.resolution) {
    case UserConfiguration::Resolution::Manual: return float(userConfig.resolutionMultiplier);
    case UserConfiguration::Resolution::WindowIntegerScale:
        if (swapChainHeight == 0) {
            return 1.0f;
        }
        return std::max(1.0f, float((swapChainHeight + 239) / 240));
    default: return 1.0f;
    }
}

int get_max_msaa_level() {
    return g_max_msaa_level.load();
}

// The UI hooks are read once, here; hooks set later do not reach this application.
KovaContext::KovaContext(uint8_t* rdram, Halvane::WindowHandle window,
                         Kova::EnhancementConfiguration::PresentationMode presentationMode, bool developerMode,
                         const Kova::Application::Platform& platform) {
    const UiRenderHooks hooks = get_ui_render_hooks();

    Kova::Application::Core core;
    core.window = static_cast<SDL_Window*>(window.window);
    core.rdram = rdram;
    core.interruptRegister = &g_interrupt_register;
    Halvane::ViRegisters* vi = Halvane::get_vi_regs();
    // The renderer gets pointers to the runtime's live VI registers, so it reads their current
    // values rather than a copy.
    core.viRegisters = {&vi->status,  &vi->origin,  &vi->width,   &vi->v_intr, &vi->v_current,
                        &vi->burst,   &vi->v_sync,  &vi->h_sync,  &vi->leap,   &vi->h_start,
                        &vi->v_start, &vi->v_burst, &vi->x_scale, &vi->y_scale};
    core.checkInterrupts = &check_interrupts;
    Kova::ApplicationConfiguration configuration;
    // No configuration file is used, so every setting comes from the runtime's graphics config
    // below.
    configuration.appId = "kova";
    configuration.userPath.clear();
    configuration.useDefaultUserPath = true;
    configuration.useConfigurationFile = false;
    application = std::make_unique<Kova::Application>(core, configuration);
    application->platform = platform;
    application->uiHooks.init = hooks.init;
    application->uiHooks.deinit = hooks.deinit;
    application->uiHooks.draw = hooks.draw;

    // Every setting, the graphics API included, is in place before setup so that the start uses
    // them.
    const GraphicsConfig config = Halvane::renderer::get_graphics_config();
    apply_graphics_config(application->userConfig, config);
    application->userConfig.developerMode = developerMode;
    application->enhancementConfig.forceBranch = true;
    application->enhancementConfig.scaleLOD = true;
    application->enhancementConfig.presentationMode = presentationMode;
    application->userConfig.graphicsAPI = graphics_api_of(config.api_option);

    Kova::Application::SetupResult result;
    try {
        result = application->setup(window.thread_id);
    } catch (const std::exception& e) {
        // The UI's set-up may throw; the renderer cannot draw it, so the start fails.
        std::fprintf(stderr, "%s\n", e.what());
        result = Kova::Application::SetupResult::GraphicsAPIFailure;
    }
    // The renderer's results 0..4 are cast by number onto the runtime's SetupResult, so the two
    // enums must agree in order; any other value ends the process.
    if (int32_t(result) < 0 || int32_t(result) > 4) {
        std::fprintf(stderr, "Unhandled `Kova::Application::SetupResult` ?\n");
        std::exit(1);
    }
    setupResult = SetupResult(int32_t(result));
    // Indexed by the renderer's chosen API number, so the table follows its order: D3D12, Vulkan,
    // Metal, Automatic. chosenApi is set even when setup failed.
    static constexpr GraphicsApi apis[] = {GraphicsApi::D3D12, GraphicsApi::Vulkan, GraphicsApi::Metal,
                                           GraphicsApi::Auto};
    const uint32_t apiIndex = uint32_t(application->chosenGraphicsAPI);
    if (apiIndex >= 4) {
        std::fprintf(stderr, "Unhandled `Kova::UserConfiguration::GraphicsAPI` ?\n");
        std::exit(1);
    }
    chosenApi = apis[apiIndex];
    // After a failed start the application is dropped, so is_valid returns false. The texture pack
    // loader stays null, so enabled packs are only reported on stderr.
    if (result != Kova::Application::SetupResult::Success) {
        application.reset();
        return;
    }

    // wm_option 1 means full screen; any other value means windowed.
    application->setFullScreen(config.wm_option == 1);
    nerith::RenderDevice* device = application->device.get();
    const bool sampleLocations = device->getCapabilities().sampleLocations;
    // The level is read from the two formats the renderer draws with, R8G8B8A8 colour and D32
    // depth. Whether the level can change at run time depends only on sample locations.
    g_max_msaa_level.store(msaa_level_of(device->getSampleCountsSupported(nerith::RenderFormat::R8G8B8A8_UNORM),
                                         device->getSampleCountsSupported(nerith::RenderFormat::D32_FLOAT),
                                         sampleLocations));
    config::set_msaa_available(sampleLocations);
    // The loader is created last, once the application exists.
    textureCacheLoader = std::make_unique<TextureCacheLoader>(application.get());
    texturePackLoader = textureCacheLoader.get();
}

// The application is released here, before the other members are destroyed. textureCacheLoader
// still holds its pointer afterwards but is not called again.
KovaContext::~KovaContext() {
    enabledTexturePacks.clear();
    secondaryDisabledTexturePacks.clear();
    application.reset();
}

// Returns false when none of the compared options changed; developer_mode is compared by its low
// byte only. The full-screen state is switched only when the window mode changed.
bool KovaContext::update_config(const GraphicsConfig& oldConfig, const GraphicsConfig& newConfig) {
    if ((oldConfig.developer_mode & 0xFF) == (newConfig.developer_mode & 0xFF) &&
        oldConfig.res_option == newConfig.res_option && oldConfig.wm_option == newConfig.wm_option &&
        oldConfig.hr_option == newConfig.hr_option && oldConfig.api_option == newConfig.api_option &&
        oldConfig.ar_option == newConfig.ar_option && oldConfig.msaa_option == newConfig.msaa_option &&
        oldConfig.rr_option == newConfig.rr_option && oldConfig.hpfb_option == newConfig.hpfb_option &&
        oldConfig.rr_manual_value == newConfig.rr_manual_value && oldConfig.ds_option == newConfig.ds_option) {
        return false;
    }
    if (oldConfig.wm_option != newConfig.wm_option) {
        application->setFullScreen(newConfig.wm_option == 1);
    }
    apply_graphics_config(application->userConfig, newConfig);
    // The flag passed to updateUserConfig is true when the resolution, aspect, downsample or MSAA
    // option changed. Multisampling is updated after the new user settings are in place.
    application->updateUserConfig(
        oldConfig.res_option != newConfig.res_option || oldConfig.ar_option != newConfig.ar_option ||
        oldConfig.ds_option != newConfig.ds_option || oldConfig.msaa_option != newConfig.msaa_option);
    if (oldConfig.msaa_option != newConfig.msaa_option) {
        application->updateMultisampling();
    }
    return true;
}

// Always PresentEarly, whatever mode the context was built with.
void KovaContext::select_present_mode() {
    application->enhancementConfig.presentationMode = Kova::EnhancementConfiguration::PresentationMode::PresentEarly;
    application->updateEnhancementConfig();
}

// Pack actions are applied first so that replacements are in place before this task's textures
// load. Addresses are masked to 26 bits, so 0x80123456 becomes 0x00123456. The flag is stored
// before the lists run, so the VI thread sees the skip already during this task.
void KovaContext::send_display_list(const Halvane::OSTask& task) {
    apply_texture_pack_actions(*this);
    application->state->rsp->reset();
    application->displayListInterpreter->loadUcodeGBI(task.ucode & 0x3FFFFFF, task.ucode_data & 0x3FFFFFF, true);
    const Kova::GBI* gbi = application->displayListInterpreter->getCurrentGBI();
    gameDrawsNothing.store(gbi == nullptr || gbi->family == Kova::GBIFamily::Unsupported);
    application->processDisplayLists(application->core.rdram, task.data_ptr & 0x3FFFFFF);
}

void KovaContext::send_dummy_workload(uint32_t framebuffer) {
    application->state->sendDummyWorkload(framebuffer);
}

// Only a non-zero rate is reported to the options page. A zero is still recorded, so that a rate
// which comes back after it is reported again.
void KovaContext::update_screen() {
    const uint32_t rate = application->sharedQueueState->displayRefreshRate;
    if (rate != displayRefreshRate) {
        if (rate != 0) {
            config::set_detected_refresh_rate(rate);
        }
        displayRefreshRate = rate;
    }
    // Without a game nothing is drawn that would force a present in the present-early mode,
    // and the UI (the launcher) is all there is to show: every VI tick presents then. The
    // same holds while a started game draws nothing, before its first graphics task (a start
    // that waits for one of its boxes may never send one) or while its display lists are
    // skipped: the window, with the UI and its quit question, would otherwise not be shown.
    // Then a tick presents only once the previous present has been shown, so that the VI
    // thread, whose retraces pace the game and its sound, never waits for the present thread.
    bool forced = !Halvane::is_game_started();
    if (!forced && gameDrawsNothing.load()) {
        Kova::PresentQueue& queue = *application->presentQueue;
        // The tick is forced once the present queue's shown id has reached the id of the last
        // queued present.
        forced = queue.getPresentedId() >= queue.presents[queue.lastPresentIndex()].presentId;
    }
    application->updateScreen(forced);
}

// Checks for null, so a context whose start failed can be shut down too.
void KovaContext::shutdown() {
    if (application != nullptr) {
        application->end();
    }
}

uint32_t KovaContext::display_refresh_rate() {
    return application->sharedQueueState->displayRefreshRate;
}

// Uses the settings currently applied and the swap chain height the renderer last shared.
float KovaContext::resolution_scale() {
    return resolution_scale_of(application->userConfig, application->sharedQueueState->swapChainHeight);
}

// Uses the default platform.
std::unique_ptr<Halvane::renderer::RendererContext>
make_kova_context(uint8_t* rdram, Halvane::WindowHandle window,
                  Kova::EnhancementConfiguration::PresentationMode presentationMode, bool developerMode) {
    return std::make_unique<KovaContext>(rdram, window, presentationMode, developerMode);
}

std::unique_ptr<Halvane::renderer::RendererContext>
create_kova_render_context(uint8_t* rdram, Halvane::WindowHandle window, bool developerMode) {
    return make_kova_context(rdram, window, Kova::EnhancementConfiguration::PresentationMode::PresentEarly,
                             developerMode);
}

} // namespace vantorui::renderer
