#pragma once
// The renderer application: its window, its set-up on the render hardware interface, its
// per-task and per-tick entry points, the settings it shares with its threads, and its
// shut-down.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nerith/rhi.h>

#include <kova/display_list.h>
#include <kova/present_queue.h>
#include <kova/render_target.h>
#include <kova/render_worker.h>
#include <kova/queue_shared_state.h>
#include <kova/shader_cache.h>
#include <kova/shader_library.h>
#include <kova/shader_programs.h>
#include <kova/state.h>
#include <kova/texture_cache.h>
#include <kova/timing.h>
#include <kova/user_configuration.h>
#include <kova/user_paths.h>
#include <kova/vi.h>

struct SDL_Window;
union SDL_Event;

namespace Kova {

// The renderer's view of the game window (an SDL window): developer input through an SDL
// event filter, full screen, and the refresh rate of the window's display.
class ApplicationWindow {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual bool usesSdlEventFilter() = 0;
        // True when the event was consumed: SDL then drops it.
        virtual bool sdlEventFilter(SDL_Event* event) = 0;
    };

    ApplicationWindow() = default;
    // Removes this window's event filter, putting back the one it replaced, and destroys a
    // window of its own.
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    void setup(SDL_Window* window, Listener* listener, uint32_t threadId);
    // A 1280x720 window centred on the primary display; false when SDL cannot create it.
    bool createOwnWindow(const char* title, Listener* listener);
    // Asks the main thread, which owns the window, to switch it (an SDL user event).
    void setFullScreen(bool enable);
    void detectRefreshRate();
    uint32_t getRefreshRate() const { return refreshRate; }
    bool detectWindowMoved();
    void installSdlEventFilter();
    // Puts back the filter this window's replaced. On return no event reaches the listener
    // any more, also from a thread that was inside the filter: what it reads may go.
    void removeSdlEventFilter();
    bool sdlEventFilterInstalled();
    // The native window for the swap chain.
    nerith::RenderWindow renderWindow() const;

    // 59 Hz modes count as 60, 119 as 120; interlaced modes show twice their rate.
    static uint32_t roundRefreshRate(uint32_t rate, bool interlaced);
    // The SDL user event type of full-screen requests; handleMainThreadEvent runs them on
    // the main thread and returns true for such an event.
    static uint32_t fullScreenEventType();
    static bool handleMainThreadEvent(const SDL_Event& event);

    SDL_Window* sdlWindow = nullptr;
    Listener* listener = nullptr;
    uint32_t refreshRate = 0;
    bool fullScreen = false;
    int32_t lastX = 0x7FFFFFFF;
    int32_t lastY = 0x7FFFFFFF;

private:
    static int filterEvent(void* userdata, SDL_Event* event);

    // Held while an event is in the listener and while the filter is installed or removed.
    std::mutex filterMutex;
    bool filterInstalled = false;

    bool ownWindow = false;
    int (*previousFilter)(void*, SDL_Event*) = nullptr;
    void* previousFilterData = nullptr;
};

struct ApplicationConfiguration {
    std::filesystem::path appId = "kova";
    std::filesystem::path userPath;
    bool useDefaultUserPath = true;
    bool useConfigurationFile = true;
};

// A library that set-up loads from the program's folder before it starts.
struct DynamicLibrary {
    std::string name;
    bool required = false;
};

class Application final : public ApplicationWindow::Listener {
public:
    enum class SetupResult : int32_t {
        Success = 0,
        DynamicLibrariesNotFound = 1,
        InvalidGraphicsAPI = 2,
        GraphicsAPIFailure = 3,
        GraphicsDeviceNotFound = 4,
    };

    // What the host hands the renderer: its window (null: the renderer opens its own), the
    // memory image, the interrupt register the renderer raises SP and DP bits in, the
    // fourteen VI registers in hardware order, and the call that follows a raised bit.
    struct Core {
        SDL_Window* window = nullptr;
        uint8_t* rdram = nullptr;
        // Bytes of the memory image that the renderer may read.
        uint32_t rdramSize = 0x800000;
        uint32_t* interruptRegister = nullptr;
        std::array<const uint32_t*, 14> viRegisters{};
        void (*checkInterrupts)() = nullptr;
    };

    // What set-up depends on outside the renderer; tests replace it.
    struct Platform {
        // Libraries loaded beside the program: none on this platform (the shader compiler
        // is linked in).
        std::vector<DynamicLibrary> libraries = platformLibraries();
        // The render interfaces the automatic choice may take, the one it takes first: of
        // those the platform has (Vulkan, and on Windows Direct3D 12, preferred there save
        // under Wine), the ones whose shaders were built. It falls back only to one of them.
        std::vector<UserConfiguration::GraphicsAPI> interfaces = platformInterfaces();
        std::function<std::unique_ptr<nerith::RenderInterface>(UserConfiguration::GraphicsAPI)> createInterface =
            &createPlatformInterface;
        // The microcode database the interpreter detects command sets with; null: the
        // built-in one.
        std::shared_ptr<const GBIDatabase> microcodeDatabase;
        static std::vector<DynamicLibrary> platformLibraries();
        static std::vector<UserConfiguration::GraphicsAPI> platformInterfaces();
        // The candidates, in their order, whose every shader exists in the interface's
        // format (DXIL for Direct3D 12, SPIR-V for Vulkan, none for any other).
        static std::vector<UserConfiguration::GraphicsAPI>
        interfacesWithShaders(const std::vector<UserConfiguration::GraphicsAPI>& candidates,
                              bool (*shadersBuilt)(nerith::RenderShaderFormat) = &shadersBuiltFor);
        // Null for an interface the platform does not have or cannot initialise.
        static std::unique_ptr<nerith::RenderInterface> createPlatformInterface(UserConfiguration::GraphicsAPI api);
    };

    // Hooks of the UI drawn over the game: init and deinit are called with the interface
    // and device once they exist and before they go, draw by the present thread over every
    // shown frame. Any may be null.
    struct UiHooks {
        void (*init)(nerith::RenderInterface* renderInterface, nerith::RenderDevice* device) = nullptr;
        void (*deinit)() = nullptr;
        void (*draw)(nerith::RenderCommandList* commandList, nerith::RenderFramebuffer* framebuffer) = nullptr;
    };

    // A user folder that cannot be created is reported and left empty.
    Application(const Core& core, const ApplicationConfiguration& configuration);
    ~Application() override;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    SetupResult setup(uint32_t threadId);
    // Stops and releases what set-up built; the window and the interpreter stay for the
    // destructor.
    void end();
    bool loadConfiguration();
    bool saveConfiguration();

    // Interprets the display lists at that address of the memory image (HLE), raising SP
    // done afterwards, or the raw RDP commands from the address to the end address (0: the
    // RDP's own end); while the debugger holds the game, raises DP (and SP) done and
    // interprets nothing.
    void processDisplayLists(uint8_t* rdram, uint32_t address, uint32_t endAddress = 0, bool hle = true);
    // Reads the VI registers and updates the screen: publishes a present when the image
    // changed, or always when forced.
    void updateScreen(bool forced = false);
    void updateUserConfig(bool discardFramebuffers);
    void updateEnhancementConfig();
    void updateMultisampling();
    void setFullScreen(bool enable);
    // The developer keys F1 to F4 (actions 0 to 3).
    void developerAction(uint32_t action);
    // F1: opens the inspector, or closes the open one; only in developer mode.
    void toggleInspector();

    bool usesSdlEventFilter() override;
    bool sdlEventFilter(SDL_Event* event) override;

    // The worker threads set-up gives the shader cache (compile, pipeline) and the texture
    // cache (stream) for that many hardware threads.
    struct ThreadCounts {
        uint32_t compile = 1;
        uint32_t pipeline = 1;
        uint32_t stream = 1;
    };
    static ThreadCounts threadCounts(uint32_t threadsAvailable);
    // The texture cache's memory: two thirds of the dedicated video memory, at least 512 MiB.
    static uint64_t textureMemoryLimit(uint64_t dedicatedVideoMemory);

    // Loads the libraries from the folder, in order; false, with a message, when a
    // required one fails.
    static bool loadDynamicLibraries(const std::filesystem::path& folder, const std::vector<DynamicLibrary>& libraries);

    Core core;
    UserConfiguration userConfig;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    std::filesystem::path appId;
    std::filesystem::path userPath;
    bool useDefaultUserPath;
    bool useConfigurationFile;
    UserConfiguration::GraphicsAPI chosenGraphicsAPI = UserConfiguration::GraphicsAPI::Automatic;
    UserPaths userPaths;
    Platform platform;
    UiHooks uiHooks;
    std::unique_ptr<DisplayListInterpreter> displayListInterpreter;
    std::unique_ptr<State> state;
    std::unique_ptr<ApplicationWindow> appWindow;
    std::unique_ptr<nerith::RenderInterface> renderInterface;
    std::unique_ptr<nerith::RenderDevice> device;
    std::array<std::unique_ptr<BufferUploader>, 3> stateUploaders;
    std::array<std::unique_ptr<BufferUploader>, 3> workloadUploaders;
    std::unique_ptr<RenderWorker> framebufferGraphicsWorker;
    std::unique_ptr<RenderWorker> textureDirectWorker;
    std::unique_ptr<RenderWorker> textureCopyWorker;
    std::unique_ptr<RenderWorker> workloadGraphicsWorker;
    std::unique_ptr<RenderWorker> presentGraphicsWorker;
    std::unique_ptr<nerith::RenderSwapChain> swapChain;
    std::unique_ptr<ShaderCache> shaderCache;
    std::unique_ptr<TextureCache> textureCache;
    std::unique_ptr<ShaderLibrary> shaderLibrary;
    std::unique_ptr<WorkloadQueue> workloadQueue;
    std::unique_ptr<PresentQueue> presentQueue;
    std::unique_ptr<QueueSharedState> sharedQueueState;
    nerith::RenderMultisampling multisampling;
    bool usesHDR = false;
    bool hardwareResolveAllowed = false;
    uint32_t threadsAvailable = 1;
    ProfilingTimer displayListTimer{120};
    ProfilingTimer screenUpdateTimer{120};
    // The VI registers read at the last screen update.
    VI lastVI;
    // Raised when the inspector opens; the inspector's windows consume it.
    bool inspectorOpened = false;

private:
    SetupResult createInterfaceAndDevice();
};

} // namespace Kova
