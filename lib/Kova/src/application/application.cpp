/*
 * Runs a renderer for an emulator core. It loads helper libraries, reads and writes a per-user
 * configuration file, picks a graphics API and device, and builds the window, swap chain, shader
 * and texture caches, uploaders and render workers. setup must succeed before the per-frame calls,
 * since it wires those objects into a workload queue, a present queue and a State that take
 * display lists and screen updates. After that, processDisplayLists and updateScreen feed the
 * State, and configuration changes reach the queue threads through the mutex-guarded
 * QueueSharedState. end tears everything down in dependency order, and the destructor also runs
 * it.
 */
#include <kova/application.h>

#include <kova/target_size.h>

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <thread>

namespace Kova {

namespace {

// Creates the folder with its parents unless it is already a directory; false, with the
// file system's message, when that fails.
bool ensureFolder(const std::filesystem::path& folder) {
    // The error is reused by create_directories below, which clears it on success, so a leftover
    // value cannot leak into the second check.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(folder, error);
    // A path that does not exist yet is the normal case here and falls through to creation; any
    // other failure to stat the path ends the call.
    if (error && error != std::errc::no_such_file_or_directory) {
        std::fprintf(stderr, "Unable to read the user folder %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        return true;
    }
    // Creates every missing parent too, so a user path several levels deep needs only this one
    // call.
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "Unable to create the user folder %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    return true;
}

// The folder of the module that holds the renderer's code.
bool rendererFolder(std::filesystem::path& folder) {
    Dl_info info{};
    // Passing the address of this very function makes dladdr report the shared object that
    // contains this code, wherever the host loaded it from.
    if (dladdr(reinterpret_cast<const void*>(&rendererFolder), &info) == 0 || info.dli_fname == nullptr) {
        std::fprintf(stderr, "dladdr failed: %s\n", dlerror());
        return false;
    }
    // Only the containing folder is kept, because the libraries are looked up beside this module
    // by name.
    folder = std::filesystem::path(info.dli_fname).parent_path();
    return true;
}

} // namespace

Application::ThreadCounts Application::threadCounts(uint32_t threadsAvailable) {
    ThreadCounts counts;
    // Worked example: with 8 threads the counts are compile 4, pipeline 6 and stream 2. With 3
    // threads each count is 1, because 3 / 2 and 3 / 4 round down and the max or the ternary raise
    // the result to 1.
    counts.compile = std::max(1u, threadsAvailable / 2);
    // Below 4 threads the subtraction is skipped, so the result is never 0 and never wraps around
    // as an unsigned value.
    counts.pipeline = threadsAvailable >= 4 ? threadsAvailable - 2 : 1;
    counts.stream = std::max(1u, threadsAvailable / 4);
    return counts;
}

uint64_t Application::textureMemoryLimit(uint64_t dedicatedVideoMemory) {
    // Two thirds of the reported dedicated memory, with 0x20000000 as a floor. For example,
    // 3000000000 gives 2000000000, while 600000000 gives 400000000, which is below the floor, so
    // the floor is returned.
    return std::max<uint64_t>(dedicatedVideoMemory * 2 / 3, 0x20000000);
}

Application::Application(const Core& core, const ApplicationConfiguration& configuration)
    : core(core), appId(configuration.appId), userPath(configuration.userPath),
      useDefaultUserPath(configuration.useDefaultUserPath), useConfigurationFile(configuration.useConfigurationFile) {
    FileDialog::initialize();
    // hardware_concurrency may report 0 when it cannot tell, so the count is raised to at least 1
    // before threadCounts divides it.
    threadsAvailable = std::max(1u, std::thread::hardware_concurrency());
    if (useDefaultUserPath) {
        // The default path replaces any userPath given in the configuration.
        userPath = UserPaths::defaultUserPath(appId.string());
    }
    if (!userPath.empty() && !ensureFolder(userPath)) {
        // Clearing the path on failure leaves userPaths empty, and that turns loadConfiguration,
        // saveConfiguration and the inspector's settings file into no-ops rather than repeated
        // failures.
        userPath.clear();
    }
    userPaths.setUserPath(userPath);
}

Application::~Application() {
    // The window's event filter calls this application: it goes first.
    appWindow.reset();
    end();
}

bool Application::loadDynamicLibraries(const std::filesystem::path& folder,
                                       const std::vector<DynamicLibrary>& libraries) {
    for (const DynamicLibrary& library : libraries) {
        const std::filesystem::path path = folder / library.name;
        // RTLD_GLOBAL exposes each library's symbols to the libraries opened after it, so list
        // order matters. A library that fails to open but is not required is skipped silently, and
        // libraries opened before a failure stay loaded.
        if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr && library.required) {
            std::fprintf(stderr, "dlopen with path %s failed: %s\n", path.c_str(), dlerror());
            return false;
        }
    }
    return true;
}

bool Application::loadConfiguration() {
    if (!useConfigurationFile || userPaths.isEmpty()) {
        return false;
    }
    std::ifstream stream(userPaths.userConfigurationPath);
    if (!stream.is_open()) {
        return false;
    }
    // A false result means the stream could not be parsed in full. validate still runs, so
    // userConfig is checked whether or not the read fully succeeded.
    const bool result = readUserConfiguration(userConfig, stream);
    userConfig.validate();
    return result;
}

bool Application::saveConfiguration() {
    // The folder is checked again here because saving can happen long after construction.
    if (!useConfigurationFile || userPaths.isEmpty() || !ensureFolder(userPaths.userPath)) {
        return false;
    }
    // Written beside the file and renamed over it, so that a failed write leaves the old one.
    std::filesystem::path temporary = userPaths.userConfigurationPath;
    temporary += ".tmp";
    {
        // The inner scope closes the stream, flushing it, before the rename below moves the file
        // into place. If the write fails, the .tmp file is left as it is.
        std::ofstream stream(temporary, std::ios::trunc);
        if (!stream.is_open() || !writeUserConfiguration(userConfig, stream)) {
            return false;
        }
    }
    std::error_code error;
    // Replaces an existing configuration file in one step, so readers see either the old file or
    // the complete new one.
    std::filesystem::rename(temporary, userPaths.userConfigurationPath, error);
    if (error) {
        std::fprintf(stderr, "Unable to write %s: %s\n", userPaths.userConfigurationPath.c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

Application::SetupResult Application::createInterfaceAndDevice() {
    using API = UserConfiguration::GraphicsAPI;
    // There are at most two passes: the chosen API, and then the other one when a fallback is
    // allowed. Every pass ends in a return or a break, because attempt == 1 always breaks.
    for (int attempt = 0; attempt < 2; attempt++) {
        if (chosenGraphicsAPI == API::Metal) {
            std::fprintf(stderr, "Metal is not supported on this platform. Please select a different Graphics API.\n");
            return SetupResult::InvalidGraphicsAPI;
        }
        if (chosenGraphicsAPI != API::D3D12 && chosenGraphicsAPI != API::Vulkan) {
            std::fprintf(stderr, "Unknown Graphics API specified in configuration.\n");
            return SetupResult::InvalidGraphicsAPI;
        }
        renderInterface = platform.createInterface(chosenGraphicsAPI);
        if (renderInterface != nullptr) {
            // This runs only when the interface was created. Otherwise device keeps its null value
            // from setup, which only calls this when device is null.
            device = renderInterface->createDevice(std::string());
        }
        // The automatic choice falls back to the other interface where the platform offers it
        // one; otherwise the failure names the interface that was tried.
        const API other = chosenGraphicsAPI == API::D3D12 ? API::Vulkan : API::D3D12;
        // A fallback happens only when all of these hold: no device was made, the user asked for
        // Automatic, this is the first pass, and platform.interfaces lists the other API. For
        // example, with interfaces {D3D12, Vulkan} a failed D3D12 device retries on Vulkan, while
        // with {Vulkan} alone a failed Vulkan device stops here.
        if (device != nullptr || userConfig.graphicsAPI != API::Automatic || attempt == 1 ||
            std::find(platform.interfaces.begin(), platform.interfaces.end(), other) == platform.interfaces.end()) {
            break;
        }
        if (chosenGraphicsAPI == API::D3D12) {
            std::fprintf(stderr, "Unable to initialize a D3D12 device. Falling back to Vulkan.\n");
            chosenGraphicsAPI = API::Vulkan;
        } else {
            std::fprintf(stderr, "Unable to initialize a Vulkan device. Falling back to D3D12.\n");
            chosenGraphicsAPI = API::D3D12;
        }
        // Dropping the failed interface means the checks below judge only the second pass.
        renderInterface.reset();
    }
    if (renderInterface == nullptr) {
        std::fprintf(stderr, "Unable to initialize graphics API.\n");
        return SetupResult::GraphicsAPIFailure;
    }
    if (device == nullptr) {
        std::fprintf(stderr, "Unable to find compatible graphics device.\n");
        return SetupResult::GraphicsDeviceNotFound;
    }
    return SetupResult::Success;
}

Application::SetupResult Application::setup(uint32_t threadId) {
    // The libraries must be loaded before any graphics interface is created, so this runs first.
    if (!platform.libraries.empty()) {
        std::filesystem::path folder;
        if (!rendererFolder(folder) || !loadDynamicLibraries(folder, platform.libraries)) {
            std::fprintf(
                stderr, "Failed to load dynamic libraries. Make sure the dependencies are next to the Plugin's DLL.\n");
            return SetupResult::DynamicLibrariesNotFound;
        }
    }
    // A missing, unreadable or partly invalid file is rewritten at once from the current
    // userConfig. When configuration files are disabled, saveConfiguration returns false and
    // nothing is written.
    if (!loadConfiguration()) {
        saveConfiguration();
    }

    displayListInterpreter = platform.microcodeDatabase != nullptr
                                 ? std::make_unique<DisplayListInterpreter>(*platform.microcodeDatabase)
                                 : std::make_unique<DisplayListInterpreter>();
    // The State and the interpreter keep raw pointers to each other, so both must stay alive
    // together. end releases the State first.
    state = std::make_unique<State>(core.rdram, core.interruptRegister, core.checkInterrupts);
    state->rdramSize = core.rdramSize;
    displayListInterpreter->setState(state.get());
    state->setInterpreter(displayListInterpreter.get());

    appWindow = std::make_unique<ApplicationWindow>();
    if (core.window != nullptr) {
        // A window supplied by the core is adopted, and only without one is a window created here.
        // Both paths register this application for the window's events.
        appWindow->setup(core.window, this, threadId);
    } else if (!appWindow->createOwnWindow("Kova", this)) {
        std::fprintf(stderr, "Unable to create a window: %s\n", SDL_GetError());
        return SetupResult::GraphicsAPIFailure;
    }
    appWindow->detectRefreshRate();

    // The automatic choice takes the first interface the platform offers it.
    chosenGraphicsAPI = userConfig.graphicsAPI == UserConfiguration::GraphicsAPI::Automatic && !platform.interfaces.empty()
                            ? platform.interfaces.front()
                            : UserConfiguration::resolveGraphicsAPI(userConfig.graphicsAPI);
    // This is skipped when a device already exists, so an existing device is reused rather than
    // recreated.
    if (device == nullptr) {
        const SetupResult result = createInterfaceAndDevice();
        if (result != SetupResult::Success) {
            return result;
        }
    }
    // This line is reached only with a non-null device, because a failed creation returned above.
    const nerith::RenderDeviceDescription& description = device->getDescription();
    std::printf("Device Name: %s\n", description.name.c_str());
    std::printf("Device Vendor: 0x%X\n", description.vendorId);
    std::printf("Driver Version: 0x%" PRIx64 "\n", description.driverVersion);
    // The driver work-arounds concern D3D12 devices only, and there is no D3D12 here.
    hardwareResolveAllowed = userConfig.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;

    const nerith::RenderDeviceCapabilities& capabilities = device->getCapabilities();
    switch (userConfig.internalColorFormat) {
    case UserConfiguration::InternalColorFormat::High: usesHDR = true; break;
    // Automatic defers to the device's preference. Every value other than High and Automatic gives
    // the non-HDR path.
    case UserConfiguration::InternalColorFormat::Automatic: usesHDR = capabilities.preferHDR; break;
    default: usesHDR = false; break;
    }

    if (uiHooks.init != nullptr) {
        uiHooks.init(renderInterface.get(), device.get());
    }

    for (std::unique_ptr<BufferUploader>& uploader : stateUploaders) {
        uploader = std::make_unique<BufferUploader>(device.get());
    }
    for (std::unique_ptr<BufferUploader>& uploader : workloadUploaders) {
        uploader = std::make_unique<BufferUploader>(device.get());
    }
    using ListType = nerith::RenderCommandListType;
    framebufferGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", ListType::DIRECT);
    textureDirectWorker = std::make_unique<RenderWorker>(device.get(), "Texture Direct", ListType::DIRECT);
    textureCopyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", ListType::COPY);
    workloadGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Workload Graphics", ListType::DIRECT);
    presentGraphicsWorker = std::make_unique<RenderWorker>(device.get(), "Present Graphics", ListType::DIRECT);

    // A sample count must be supported by both the color format and the depth format to be usable.
    const uint32_t sampleMask = device->getSampleCountsSupported(RenderTarget::colorTargetFormat(usesHDR)) &
                                device->getSampleCountsSupported(RenderTarget::depthTargetFormat());
    if ((sampleMask & userConfig.msaaSampleCount()) == 0) {
        // An unsupported MSAA count drops antialiasing to None before makeMultisampling reads
        // msaaSampleCount again on the next line.
        userConfig.antialiasing = UserConfiguration::Antialiasing::None;
    }
    multisampling = makeMultisampling(userConfig.msaaSampleCount(), capabilities.sampleLocations);

    nerith::RenderSwapChainDesc swapChainDesc;
    swapChainDesc.window = appWindow->renderWindow();
    swapChainDesc.format = nerith::RenderFormat::B8G8R8A8_UNORM;
    // A displayBuffering value of 1 asks for three swap chain textures, and every other value
    // gives two.
    swapChainDesc.textureCount = userConfig.displayBuffering == 1 ? 3 : 2;
    swapChainDesc.enablePresentWait = capabilities.presentWait;
    // Without present wait the latency is 0. With it, Vulkan gets 2 and D3D12 gets 1.
    swapChainDesc.maxFrameLatency =
        capabilities.presentWait ? (chosenGraphicsAPI == UserConfiguration::GraphicsAPI::Vulkan ? 2 : 1) : 0;
    // The swap chain comes from the present worker's queue, which is why end destroys it before
    // that worker.
    swapChain = presentGraphicsWorker->commandQueue->createSwapChain(swapChainDesc);
    if (swapChain == nullptr) {
        std::fprintf(stderr, "Unable to create the swap chain.\n");
        return SetupResult::GraphicsAPIFailure;
    }
    // Builds the swap chain's images for the window's current size; a window of no size
    // (minimised) gets them when it is resized.
    swapChain->resize();

    shaderLibrary = std::make_unique<ShaderLibrary>(usesHDR, hardwareResolveAllowed);
    shaderLibrary->setup(renderInterface.get(), device.get());
    shaderLibrary->setupMultisampling(renderInterface.get(), device.get(), multisampling);

    const ThreadCounts threads = threadCounts(threadsAvailable);
    shaderCache = std::make_unique<ShaderCache>(threads.compile, threads.pipeline);
    shaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                       multisampling);

    // Resetting first destroys any previous cache before the new one is built; a plain assignment
    // would build the new cache while the old one still existed.
    textureCache.reset();
    textureCache = std::make_unique<TextureCache>(textureDirectWorker.get(), textureCopyWorker.get(), threads.stream,
                                                  shaderLibrary.get());
    textureCache->setMemoryLimit(textureMemoryLimit(description.dedicatedVideoMemory));

    workloadQueue = std::make_unique<WorkloadQueue>();
    presentQueue = std::make_unique<PresentQueue>();
    sharedQueueState = std::make_unique<QueueSharedState>();
    {
        std::lock_guard<std::mutex> lock(sharedQueueState->mutex);
        sharedQueueState->userConfig = userConfig;
        sharedQueueState->userConfigChanged = true;
        sharedQueueState->discardFramebuffers = false;
        sharedQueueState->userConfigApplied = false;
        sharedQueueState->emulatorConfig = emulatorConfig;
        sharedQueueState->enhancementConfig = enhancementConfig;
        const uint32_t width = swapChain->getWidth();
        const uint32_t height = swapChain->getHeight();
        // A freshly made QueueSharedState is compared with the real size, so swapChainSizeChanged
        // is raised only when the swap chain's size differs from the state's stored one.
        if (width != sharedQueueState->swapChainWidth || height != sharedQueueState->swapChainHeight) {
            sharedQueueState->swapChainWidth = width;
            sharedQueueState->swapChainHeight = height;
            sharedQueueState->swapChainSizeChanged = true;
        }
        sharedQueueState->displayRefreshRate = appWindow->getRefreshRate();
        sharedQueueState->windowRefreshRate = appWindow->getRefreshRate();
    }
    sharedQueueState->renderTargetManager.setMultisampling(multisampling);
    sharedQueueState->renderTargetManager.setUsesHDR(usesHDR);

    WorkloadQueueSetup workloadSetup;
    workloadSetup.device = device.get();
    workloadSetup.worker = workloadGraphicsWorker.get();
    for (uint32_t i = 0; i < workloadUploaders.size(); i++) {
        workloadSetup.uploaders[i] = workloadUploaders[i].get();
    }
    workloadSetup.presentQueue = presentQueue.get();
    workloadSetup.sharedQueueState = sharedQueueState.get();
    workloadSetup.shaderCache = shaderCache.get();
    workloadSetup.textureCache = textureCache.get();
    workloadSetup.shaderLibrary = shaderLibrary.get();
    // The workload queue starts before the present queue because presentSetup hands the present
    // queue a pointer to it.
    workloadQueue->start(workloadSetup);

    PresentQueueSetup presentSetup;
    presentSetup.window = appWindow.get();
    presentSetup.device = device.get();
    presentSetup.swapChain = swapChain.get();
    presentSetup.worker = presentGraphicsWorker.get();
    presentSetup.workloadQueue = workloadQueue.get();
    presentSetup.sharedQueueState = sharedQueueState.get();
    presentSetup.shaderLibrary = shaderLibrary.get();
    presentSetup.graphicsAPI = uint32_t(chosenGraphicsAPI);
    presentSetup.drawUi = uiHooks.draw;
    presentQueue->start(presentSetup);
    state->developerMode = userConfig.developerMode;

    StateContext context;
    context.application = this;
    context.appWindow = appWindow.get();
    context.interpreter = displayListInterpreter.get();
    context.device = device.get();
    context.swapChain = swapChain.get();
    context.framebufferWorker = framebufferGraphicsWorker.get();
    context.shaderLibrary = shaderLibrary.get();
    for (uint32_t i = 0; i < stateUploaders.size(); i++) {
        context.uploaders[i] = stateUploaders[i].get();
    }
    context.workloadQueue = workloadQueue.get();
    context.presentQueue = presentQueue.get();
    context.sharedQueueState = sharedQueueState.get();
    context.shaderCache = shaderCache.get();
    context.textureCache = textureCache.get();
    context.emulatorConfig = &emulatorConfig;
    context.enhancementConfig = &enhancementConfig;
    context.userConfig = &userConfig;
    context.applicationTimers[0] = &displayListTimer;
    context.applicationTimers[1] = &screenUpdateTimer;
    // The State is set up last, once both queues are running and every pointer in the context is
    // valid.
    state->setup(context);
    state->rdp->setGBI(displayListInterpreter->getGBIManager().getRDPGBI());
    return SetupResult::Success;
}

void Application::end() {
    // The event filter reads the state and the present queue on the thread that delivers
    // events: it stops before they go.
    if (appWindow != nullptr) {
        appWindow->removeSdlEventFilter();
    }
    // The state lends both queues its workloads and presents; the workload thread waits on
    // presents and the present thread on workloads, so both threads end before either
    // queue goes (and the present queue takes the inspector with it).
    state.reset();
    if (workloadQueue != nullptr) {
        workloadQueue->stop();
    }
    if (presentQueue != nullptr) {
        presentQueue->stop();
    }
    workloadQueue.reset();
    presentQueue.reset();
    if (uiHooks.deinit != nullptr && device != nullptr) {
        uiHooks.deinit();
    }
    for (std::unique_ptr<BufferUploader>& uploader : stateUploaders) {
        uploader.reset();
    }
    for (std::unique_ptr<BufferUploader>& uploader : workloadUploaders) {
        uploader.reset();
    }
    sharedQueueState.reset();
    shaderCache.reset();
    // Its upload thread submits on the texture workers: it goes before them.
    textureCache.reset();
    framebufferGraphicsWorker.reset();
    textureDirectWorker.reset();
    textureCopyWorker.reset();
    swapChain.reset();
    workloadGraphicsWorker.reset();
    presentGraphicsWorker.reset();
    shaderLibrary.reset();
    device.reset();
    renderInterface.reset();
    FileDialog::finish();
}

void Application::processDisplayLists(uint8_t* rdram, uint32_t address, uint32_t endAddress, bool hle) {
    if (state->debugger.paused) {
        // While the debugger is paused, no list is processed, but the DP interrupt is still
        // raised.
        state->dpInterrupt();
    } else if (hle) {
        displayListTimer.logAndRestart();
        displayListInterpreter->processDisplayLists(address, rdram + address);
    } else {
        const auto* first = reinterpret_cast<const uint64_t*>(rdram + address);
        // An endAddress of 0 passes no end pointer to processRDPLists.
        const auto* last = endAddress != 0 ? reinterpret_cast<const uint64_t*>(rdram + endAddress) : nullptr;
        displayListInterpreter->processRDPLists(address, first, last);
    }
    if (hle) {
        // The SP interrupt is raised only for HLE calls, and that includes HLE calls made while
        // paused.
        state->spInterrupt();
    }
    if (state->userConfigurationChanged) {
        bool applied;
        {
            std::lock_guard<std::mutex> lock(sharedQueueState->mutex);
            applied = sharedQueueState->userConfigApplied;
        }
        // The file is saved only after the queue side marks the new configuration as applied.
        // Until then userConfigurationChanged stays set, and a later call checks again.
        if (applied) {
            saveConfiguration();
            state->userConfigurationChanged = false;
        }
    }
}

void Application::updateScreen(bool forced) {
    // This is called on every screen update from the calling thread.
    appWindow->installSdlEventFilter();
    screenUpdateTimer.logAndRestart();
    const auto reg = [this](size_t index) { return *core.viRegisters[index]; };
    lastVI.status = reg(0);
    // The masks keep 24 bits of the origin, 12 bits of the width, and 10 bits of intr, current and
    // vSync. The other registers are copied unmasked.
    lastVI.origin = reg(1) & 0xFFFFFF;
    lastVI.width = reg(2) & 0xFFF;
    lastVI.intr = reg(3) & 0x3FF;
    lastVI.current = reg(4) & 0x3FF;
    lastVI.burst = reg(5);
    lastVI.vSync = reg(6) & 0x3FF;
    lastVI.hSync = reg(7);
    lastVI.leap = reg(8);
    lastVI.hVideo = reg(9);
    lastVI.vVideo = reg(10);
    lastVI.vBurst = reg(11);
    lastVI.xScale = reg(12);
    lastVI.yScale = reg(13);
    state->updateScreen(lastVI, forced);
}

void Application::updateUserConfig(bool discardFramebuffers) {
    std::lock_guard<std::mutex> lock(sharedQueueState->mutex);
    sharedQueueState->userConfig = userConfig;
    sharedQueueState->userConfigChanged = true;
    sharedQueueState->discardFramebuffers = discardFramebuffers;
    // Resetting userConfigApplied holds back the save in processDisplayLists until the queues have
    // taken this copy.
    sharedQueueState->userConfigApplied = false;
}

void Application::updateEnhancementConfig() {
    std::lock_guard<std::mutex> lock(sharedQueueState->mutex);
    // Only the copy is made here. There is no changed flag, unlike updateUserConfig.
    sharedQueueState->enhancementConfig = enhancementConfig;
}

void Application::updateMultisampling() {
    // Without programmable sample locations this call does nothing and keeps the multisampling set
    // up in setup.
    if (!device->getCapabilities().sampleLocations) {
        return;
    }
    // The queues first finish every workload and present the State has submitted up to now, and
    // then drain. Only after that can shaders and targets be replaced.
    workloadQueue->waitForWorkloadId(state->workloadId);
    presentQueue->waitForPresentId(state->presentId);
    workloadQueue->waitForIdle();
    presentQueue->waitForIdle();
    shaderCache->cancelAndWaitForIdle();
    shaderCache->clearSpecializedShaders();
    // true is passed directly because the guard above has already confirmed that the device
    // supports sample locations.
    multisampling = makeMultisampling(userConfig.msaaSampleCount(), true);
    shaderLibrary->setupMultisampling(renderInterface.get(), device.get(), multisampling);
    shaderCache->setup(device.get(), renderInterface->getCapabilities().shaderFormat, shaderLibrary.get(),
                       multisampling);
    {
        std::lock_guard<std::mutex> lock(sharedQueueState->interpolationMutex);
        // Marking both interpolation slots as done and notifying wakes any thread blocked on
        // interpolationCondition, so it does not wait on work that the reset discarded.
        sharedQueueState->interpolation[0].done = 1;
        sharedQueueState->interpolation[1].done = 1;
    }
    sharedQueueState->interpolationCondition.notify_all();
    {
        std::lock_guard<std::mutex> lock(sharedQueueState->targetsMutex);
        // The cached framebuffers are built on the targets that go.
        if (sharedQueueState->framebufferCache != nullptr) {
            sharedQueueState->framebufferCache->destroyAll();
        }
        sharedQueueState->renderTargetManager.destroyAll();
        sharedQueueState->renderTargetManager.setMultisampling(multisampling);
    }
    // The render targets are rebuilt for the new multisampling. The State is updated, and the call
    // then blocks until the ubershader pipelines, if any, are ready.
    workloadQueue->releaseTargets();
    state->updateMultisampling();
    if (UbershaderPipelines* pipelines = shaderCache->getUbershaderPipelines()) {
        pipelines->waitForPipelines();
    }
}

void Application::setFullScreen(bool enable) {
    appWindow->setFullScreen(enable);
}

void Application::toggleInspector() {
    if (!userConfig.developerMode) {
        std::printf("Inspector is not available: developer mode is not enabled in the configuration.\n");
        return;
    }
    if (presentQueue == nullptr || swapChain == nullptr) {
        std::printf("Inspector is not available: the renderer has no swap chain to draw the tools into.\n");
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
    // A second call closes an open inspector by destroying it under the same lock the event filter
    // uses.
    if (presentQueue->inspector != nullptr) {
        presentQueue->inspector.reset();
        return;
    }
    const int32_t api = int32_t(chosenGraphicsAPI);
    // A non-null reason blocks opening, and the reason is printed as it is given.
    if (const char* reason = Inspector::unavailableReason(device.get(), swapChain.get(), api)) {
        std::printf("Inspector is not available: %s.\n", reason);
        return;
    }
    SDL_Window* window = appWindow != nullptr ? appWindow->sdlWindow : nullptr;
    presentQueue->inspector = std::make_unique<Inspector>(device.get(), swapChain.get(), api, window);
    if (!userPaths.isEmpty()) {
        presentQueue->inspector->setIniFilename(userPaths.inspectorSettingsPath);
    }
    // This is set only when the inspector opens. Closing it leaves inspectorOpened as it was.
    inspectorOpened = true;
}

void Application::developerAction(uint32_t action) {
    // Actions count from F1, which sdlEventFilter maps to 0. Action 1 (F2) has no branch here.
    if (action == 0) {
        toggleInspector();
    }
    // F3 shows the RDRAM contents in place of the drawn framebuffers.
    if (action == 2 && presentQueue != nullptr) {
        presentQueue->presentFromRAM = !presentQueue->presentFromRAM;
    }
    // F4 shows or hides the texture packs' replacements; while the inspector is open it
    // belongs to the debugger's pause.
    bool inspectorOpen = false;
    // The inspector's state is read after any toggle above, so an action 0 that opens the
    // inspector counts as open.
    if (presentQueue != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
        inspectorOpen = presentQueue->inspector != nullptr;
    }
    // This branch runs only when the inspector is closed at this point.
    if (action == 3 && textureCache != nullptr && !inspectorOpen) {
        textureCache->textureMap.replacementsEnabled = !textureCache->textureMap.replacementsEnabled;
    }
}

bool Application::usesSdlEventFilter() {
    return userConfig.developerMode;
}

bool Application::sdlEventFilter(SDL_Event* event) {
    // While a file dialog is open every event passes through untouched. Returning true elsewhere
    // means the event was consumed.
    if (!userConfig.developerMode || presentQueue == nullptr || state == nullptr || FileDialog::isOpen) {
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
        // The inspector sees each event first. Only events it does not consume reach the
        // function-key handling below.
        if (presentQueue->inspector != nullptr && presentQueue->inspector->handleEvent(event)) {
            return true;
        }
    }
    if (event->type == SDL_KEYDOWN && event->key.keysym.scancode >= SDL_SCANCODE_F1 &&
        event->key.keysym.scancode <= SDL_SCANCODE_F4) {
        // Every F1 to F4 key press is consumed, including F2, for which developerAction has no
        // branch.
        developerAction(uint32_t(event->key.keysym.scancode - SDL_SCANCODE_F1));
        return true;
    }
    return false;
}

} // namespace Kova
