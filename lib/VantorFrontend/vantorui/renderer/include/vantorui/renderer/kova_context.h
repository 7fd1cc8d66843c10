#pragma once
// The renderer behind the runtime's renderer context: starts the renderer application on
// the gfx thread, hands it graphics tasks, screen updates and changed settings, and shuts
// it down.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <halvane/renderer_context.h>

#include <kova/application.h>
#include <kova/replacement_map.h>

#include <vantorui/renderer/texture_packs.h>

namespace vantorui::renderer {

class KovaContext final : public Halvane::renderer::RendererContext {
public:
    // Never throws: a failed start is in setup_result.
    KovaContext(uint8_t* rdram, Halvane::WindowHandle window,
                Kova::EnhancementConfiguration::PresentationMode presentationMode, bool developerMode,
                const Kova::Application::Platform& platform = Kova::Application::Platform());
    ~KovaContext() override;

    bool is_valid() override { return application != nullptr; }
    Halvane::renderer::SetupResult setup_result() override { return setupResult; }
    Halvane::renderer::GraphicsApi chosen_api() override { return chosenApi; }
    bool update_config(const Halvane::renderer::GraphicsConfig& oldConfig,
                       const Halvane::renderer::GraphicsConfig& newConfig) override;
    void select_present_mode() override;
    void send_display_list(const Halvane::OSTask& task) override;
    void send_dummy_workload(uint32_t framebuffer) override;
    void update_screen() override;
    void shutdown() override;
    uint32_t display_refresh_rate() override;
    float resolution_scale() override;

    Kova::Application* getApplication() { return application.get(); }

    // Where the enabled texture packs go at the start of a graphics task: the application's
    // texture cache once the renderer started; null keeps them unloaded. A loader set here
    // must outlive the context.
    void setTexturePackLoader(TexturePackLoader* loader) { texturePackLoader = loader; }
    // The packs last handed over, in ascending priority.
    const std::vector<Kova::ReplacementDirectory>& getTexturePackDirectories() const { return texturePackDirectories; }

private:
    friend void apply_texture_pack_actions(KovaContext& context);

    Halvane::renderer::SetupResult setupResult = Halvane::renderer::SetupResult::Success;
    Halvane::renderer::GraphicsApi chosenApi = Halvane::renderer::GraphicsApi::Auto;
    std::unique_ptr<Kova::Application> application;
    std::unordered_set<std::string> enabledTexturePacks;
    std::unordered_set<std::string> secondaryDisabledTexturePacks;
    TexturePackLoader* texturePackLoader = nullptr;
    std::unique_ptr<TexturePackLoader> textureCacheLoader;
    std::vector<Kova::ReplacementDirectory> texturePackDirectories;
    uint32_t displayRefreshRate = 0;
    // Whether the game draws nothing: no graphics task came yet (its start is still loading,
    // or waits for a box of its own), or the last task's display list was skipped because its
    // microcode is not one the renderer can walk (set by the gfx thread, read by the VI thread).
    std::atomic<bool> gameDrawsNothing{true};
};

std::unique_ptr<Halvane::renderer::RendererContext>
make_kova_context(uint8_t* rdram, Halvane::WindowHandle window,
                  Kova::EnhancementConfiguration::PresentationMode presentationMode, bool developerMode);
// The runtime's render-context factory: PresentEarly, developer mode as given.
std::unique_ptr<Halvane::renderer::RendererContext>
create_kova_render_context(uint8_t* rdram, Halvane::WindowHandle window, bool developerMode);

// The multisampling level the last start published: 0 none, 1 2x, 2 4x, 3 8x.
int get_max_msaa_level();

// The graphics options as the renderer's user settings.
void apply_graphics_config(Kova::UserConfiguration& userConfig, const Halvane::renderer::GraphicsConfig& config);
Kova::UserConfiguration::GraphicsAPI graphics_api_of(int32_t apiOption);
// The level from the sample-count masks of the colour and depth formats.
int msaa_level_of(uint32_t colorSampleCounts, uint32_t depthSampleCounts, bool sampleLocations);
// The vertical scale of the internal resolution for a swap chain of that height.
float resolution_scale_of(const Kova::UserConfiguration& userConfig, uint32_t swapChainHeight);

} // namespace vantorui::renderer
