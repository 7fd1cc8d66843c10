#pragma once
// The renderer's hub between display-list interpretation and frame drawing: the memory
// image, the interrupt register, the return stack, the RSP, the draw call under
// construction with its pending attributes, the framebuffer table, and the flush that
// closes a workload and begins the next.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <kova/debugger_state.h>
#include <kova/framebuffer_manager.h>
#include <kova/gbi.h>
#include <kova/presets.h>
#include <kova/rdp.h>
#include <kova/rdp_units.h>
#include <kova/framebuffer_renderer.h>
#include <kova/render_target_manager.h>
#include <kova/rsp.h>
#include <kova/rsp_processor.h>
#include <kova/scratch_texture.h>
#include <kova/texture_manager.h>
#include <kova/texture_services.h>
#include <kova/timing.h>
#include <kova/user_configuration.h>
#include <kova/vi.h>
#include <kova/workload.h>

namespace Kova {

class Application;
class ApplicationWindow;
class BufferUploader;
class DisplayListInterpreter;
class Inspector;
struct LiveConfigurationChanges;
struct UserConfigurationChanges;
class PresentQueue;
class RenderWorker;
class ShaderCache;
class ShaderLibrary;
struct QueueSharedState;

// The application's parts that the state uses. A state that was never set up has none of
// the GPU parts: its flush records and hands over workloads without uploading anything.
struct StateContext {
    Application* application = nullptr;
    ApplicationWindow* appWindow = nullptr;
    DisplayListInterpreter* interpreter = nullptr;
    nerith::RenderDevice* device = nullptr;
    nerith::RenderSwapChain* swapChain = nullptr;
    // "Framebuffer Graphics".
    RenderWorker* framebufferWorker = nullptr;
    const ShaderLibrary* shaderLibrary = nullptr;
    BufferUploader* uploaders[3] = {};
    WorkloadQueue* workloadQueue = nullptr;
    PresentQueue* presentQueue = nullptr;
    QueueSharedState* sharedQueueState = nullptr;
    ShaderCache* shaderCache = nullptr;
    TextureServices* textureCache = nullptr;
    EmulatorConfiguration* emulatorConfig = nullptr;
    EnhancementConfiguration* enhancementConfig = nullptr;
    UserConfiguration* userConfig = nullptr;
    ProfilingTimer* applicationTimers[2] = {};
    // Handed to the framebuffer renderer's constructor.
    uint32_t framebufferRendererSetting = 0;
};

// Bit numbers of the draw attributes: what changed since the draw call under construction
// last took the state.
enum class DrawAttribute : uint32_t {
    Zero = 0,
    UID = 1,
    Tris = 2,
    Scissor = 5,
    Combine = 7,
    Texture = 8,
    OtherMode = 9,
    GeometryMode = 11,
    PrimColor = 12,
    EnvColor = 13,
    FogColor = 14,
    FillColor = 15,
    BlendColor = 16,
    Lights = 18,
    Framebuffer = 21,
    PrimDepth = 22,
    Convert = 23,
    Key = 24,
    ObjRenderMode = 25,
    Extended = 26,
    ExtendedRender = 27,
};
const char* drawAttributeName(uint32_t attribute);

class State {
public:
    // Deeper nesting of display-list calls than this ends the walk: the console's own
    // microcode allows far fewer, so only a list that calls itself gets there.
    static constexpr uint32_t MaxReturnDepth = 1024;
    static constexpr uint32_t SPInterrupt = 0x01;
    static constexpr uint32_t DPInterrupt = 0x20;

    State(uint8_t* rdram, uint32_t* interruptRegister, void (*checkInterrupts)());
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Takes the application's parts (configurations it leaves null stay the state's own),
    // creates the frame-drawing objects on the render device (when there is one), and takes
    // the multisampling of the render targets from the user configuration.
    void setup(const StateContext& context);
    // After an antialiasing change, with both queues idle: every render target and the
    // dummy depth target go, and the new multisampling applies to the next ones.
    void updateMultisampling();

    void dpInterrupt();
    void spInterrupt();
    // False, and the walk is to end, when the stack is at its depth limit.
    bool pushReturnAddress(const GBICommand* command);
    const GBICommand* popReturnAddress();
    uint8_t* fromSegmented(uint32_t offset) const { return rdram + offset; }
    // The command at that offset of the memory image; commands lie on 8-byte boundaries, so
    // a direct (extended) offset between them is rounded down.
    const GBICommand* commandAt(uint32_t offset) const {
        return reinterpret_cast<const GBICommand*>(rdram + (offset & ~7u));
    }
    void setExtendedOpcode(uint8_t opcode);
    void setExtendedAddressing(bool enabled) { extendedAddressing = enabled; }
    void setInterpreter(DisplayListInterpreter* interpreter) { this->interpreter = interpreter; }
    void beginDisplayListTimer() { displayListTimer.start(); }
    double endDisplayListTimer() { return displayListTimer.end(); }
    // Once per armed check: snapshots the tracked framebuffers into the workload, uploads
    // the ones the game changed in RDRAM (one recorded and executed command list on the
    // framebuffer worker), queues their writes and forgets the ones changed too much.
    void checkFramebufferChanges();
    // The screen update's check of the displayed framebuffer: when the VI shows a tracked
    // framebuffer (same width and siz) whose RDRAM the game changed, uploads it with the
    // pool (under poolMutex), appends its write of changes to `operations` and records it on
    // the state's targets. True when it uploaded.
    bool checkDisplayedFramebuffer(const VI& vi, ScratchTexturePool& pool, std::mutex& poolMutex,
                                   std::vector<FramebufferOperation>& operations);
    void clearExtendedOpcode() { setExtendedOpcode(0); }
    DisplayListInterpreter* getInterpreter() const { return interpreter; }
    const GBI* currentGBI() const;

    // Per-workload overrides of the extended command set.
    void setGameFrameRate(uint16_t rate) { gameFrameRate = rate; }
    void setRenderToRAM(uint8_t value) { renderToRAMOverride = value; }
    void setDitherNoiseStrength(float value) { ditherNoiseStrength = value; }
    void setScreenOffset(int16_t x, int16_t y);

    void setWorkloadQueue(WorkloadQueue* queue) { workloadQueue = queue != nullptr ? queue : ownWorkloadQueue.get(); }
    // The workload of the queue's write slot.
    Workload& currentWorkload() { return workloadQueue->currentWorkload(); }

    // Draw-call assembly.
    void updateDrawStatusAttribute(uint32_t attribute) { pendingAttributes |= 1u << (attribute & 31); }
    void updateDrawStatusAttribute(DrawAttribute attribute) { updateDrawStatusAttribute(uint32_t(attribute)); }
    bool checkDrawState();
    void updateDrawState();
    void finishDrawCall();
    void endFramebufferPair(uint32_t reason);
    // Opens a new framebuffer pair when the RDP's colour or depth image changed since the
    // current one opened.
    void checkFramebufferPair();
    // Opens a projection of this type and transforms index unless it is the last one.
    void checkProjection(uint32_t transformsIndex, uint32_t type);
    void checkTexture(uint8_t on, uint8_t tile, uint8_t levels);
    void beginCallGroup(uint64_t key);
    void endCallGroup();
    // Ends the recorded workload, hands it to the queue and begins the next.
    void fullSync();
    // A framebuffer tile read through a palette or as another format: the id of the tile
    // copy holding that reading, queued as a reinterpretation in the pair's operations
    // unless the workload already made it.
    uint64_t reinterpretFramebufferTile(FramebufferPair& pair, const DrawCall& call, const DrawCallTile& tile);
    // Render to RAM: the override of the extended command set when given, else the
    // emulator configuration.
    bool renderingToRAM() const;
    // The working values of the pair (framebuffers, widths, rows); false for a pair that
    // drew no colour.
    bool setupPairFramebuffers(uint32_t pairIndex);
    // The same and the pair's render targets and target size.
    bool setupPairTargets(uint32_t pairIndex);
    // With resize, every listed depth target takes its colour target's size; then the
    // cached framebuffers of every resized target go.
    void resizeDepthTargets(bool resize);
    // Draws pairs [processed, endPair) on the framebuffer worker, executes and waits, and
    // writes their rows back into RDRAM.
    void renderFramebufferPairs(uint32_t endPair);
    // Replays the pair's TMEM loads and hands its tiles' textures over; both cursors run
    // across the pairs of the workload.
    void loadTextures(Workload& workload, FramebufferPair& pair, uint32_t& loadCursor, uint32_t& tileCursor);
    // Fills the 320 x 240 16-bit framebuffer at that address with the fill colour and
    // submits the workload: the placeholder frame while no game runs.
    void sendDummyWorkload(uint32_t address);
    // The preset step of the flush: the scene lights of enabled light presets, then each
    // draw call's default material, overridden by the material presets its key resolves
    // to, whose lights are placed around it.
    void applyPresets(Workload& workload);
    // Builds the inspector's tool windows for this frame, when the inspector is open.
    void inspect();
    // What the "Game editor" changed goes to the other threads, once its frame is over: a
    // new sample count rebuilds the multisampled parts, the configurations are copied.
    void handOverEditorChanges(uint32_t sampleCountBefore, const UserConfigurationChanges& userChanges,
                               const LiveConfigurationChanges& liveChanges);
    // The "Render" tab of the "Game editor" window, for the inspector's device and graphics
    // API. The swap chain's refresh rate comes from the shared queue state, where the present
    // thread leaves it: the swap chain is called on that thread only.
    void drawRenderTab(nerith::RenderDevice* device, int32_t graphicsAPI);
    // Hands the debugger's view settings, interpolation weight and camera to the workload.
    void copyDebuggerSettings(Workload& workload) const;
    // One VI tick (forced: the flush presents a frame it drew): decides whether a new frame
    // is presented, copies the displayed RDRAM and publishes the present. While the
    // debugger holds the game, has the last workload and present processed again instead.
    // Returns true when a present was published.
    bool updateScreen(const VI& vi, bool forced);
    // The flush's early present: the last drawn framebuffer that the VI showed in one of
    // its last three register sets is presented at once.
    void presentEarly(const Workload& workload);

    uint8_t* rdram;
    // Bytes of the memory image that may be read (texture dumps stay inside them).
    uint32_t rdramSize = 0x800000;
    uint32_t* interruptRegister;
    void (*checkInterrupts)();
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    // The user's developer mode: load commands then report pixel-size mismatches.
    bool developerMode = false;
    // The application's queue, or one of the state's own (whose slots count as processed
    // as soon as they are submitted) until the application gives one.
    WorkloadQueue* workloadQueue = nullptr;
    std::unique_ptr<WorkloadQueue> ownWorkloadQueue;
    FramebufferManager framebufferManager;
    TextureManager textureManager;
    // Folder that texture dumps go to; empty while dumping is off.
    std::filesystem::path dumpingTexturesPath;
    uint64_t submissionFrame = 0;
    // Filled by the texture cache's eviction at each flush.
    std::vector<uint64_t> evictedTextureHashes;
    ScratchTexturePool scratchTexturePool;
    // Created by `setup` on the render device.
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    RenderTargetManager renderTargetManager;
    // Its framebuffers go before the targets they are built on.
    std::unique_ptr<RenderFramebufferCache> framebufferCache;
    std::unique_ptr<RSPProcessor> rspProcessor;
    // Lent to framebuffer pairs without a depth buffer.
    std::unique_ptr<RenderTarget> dummyDepthTarget;
    // The working values of one submission's framebuffer passes.
    struct FramebufferPass {
        // The workload being flushed is rendered to RAM.
        bool active = false;
        uint32_t processed = 0;
        Framebuffer* colorFramebuffer = nullptr;
        Framebuffer* depthFramebuffer = nullptr;
        uint32_t colorWidth = 0;
        uint32_t depthWidth = 0;
        uint32_t pairHeight = 0;
        uint32_t colorRows[2] = {};
        uint32_t depthRows[2] = {};
        RenderTargetKey colorKey;
        RenderTargetKey depthKey;
        RenderTarget* colorTarget = nullptr;
        RenderTarget* depthTarget = nullptr;
        uint32_t targetWidth = 0;
        uint32_t targetHeight = 0;
        // Call tiles [tileFirst, tileEnd) still to be resolved.
        uint32_t tileFirst = 0;
        uint32_t tileEnd = 0;
        float resolutionScale[2] = {1.0f, 1.0f};
        bool firstPassDone = false;
        uint32_t pairCounter = 0;
        std::unordered_set<RenderTarget*> resizedTargets;
        std::vector<std::pair<RenderTarget*, RenderTarget*>> targetPairs;
        std::vector<BufferUploader*> uploaders;
        std::vector<BufferUpload> tileUploads;
    };
    FramebufferPass framebufferPass;
    // Dither seed of each readback; only grows.
    uint32_t readbackCounter = 0;
    // log2 of the render targets' sample count (0 to 3).
    uint32_t sampleCountLog2 = 0;
    DrawCall drawCall;
    // Every attribute: what a draw call rebuilds when nothing of it can be kept.
    static constexpr DrawAttributes AllDrawAttributes = 0x0FFFFFFFu;
    DrawAttributes pendingAttributes = AllDrawAttributes;
    CallGroup callGroup;
    bool lightsActive = false;
    float sceneLightIntensity = 1.5f;
    float sceneLightDistance = 25000.0f;
    bool estimateSceneLights = false;
    bool rspLightDiffuseMixEnabled = false;
    float rspLightDiffuseMix = 1.0f;
    std::vector<FramebufferOperation> framebufferOperations;
    std::vector<uint32_t> framebufferDiscards;
    std::vector<const GBICommand*> returnStack;
    // Framebuffers whose RDRAM the game changed, found by the last check.
    std::vector<Framebuffer*> changedFramebuffers;
    // Set when a walk hit the depth limit; the interpreter reports and clears it.
    bool returnStackOverflow = false;
    // Set when a triangle or vertex change named a cache slot that holds no vertex of the
    // current workload (the command was skipped); reported once per walk.
    bool unloadedVertexSlotUsed = false;
    uint32_t displayListAddress = 0;
    uint64_t displayListCount = 0;
    bool framebufferCheckPending = true;
    uint32_t lastWorkloadCursor = 0;
    VIHistory viHistory;
    bool extendedAddressing = false;
    float screenOffset[4] = {8092.0f, 8092.0f, 0.0f, 0.0f};
    uint16_t gameFrameRate = 0xFFFF;
    uint8_t renderToRAMOverride = 0xFF;
    bool vertexTestZActive = false;
    float ditherNoiseStrength = 1.0f;
    bool userConfigurationChanged = false;
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    // The VI registers of the last unforced screen update, the hash of the last displayed
    // RDRAM copy, and the visible updates since the displayed image last changed.
    VI lastVI;
    uint64_t lastScreenHash = 0;
    uint32_t screenUpdatesSinceChange = 0;
    ProfilingTimer displayListTimer{120};
    ProfilingTimer updateScreenTimer{120};
    ProfilingTimer updateScreenChangedTimer{120};
    // Presets, by name; nothing reads the scene presets.
    LightPresetMap lightPresets;
    MaterialPresetMap materialPresets;
    ScenePresetMap scenePresets;
    PresetDrawCallLibrary drawCallLibrary;
    PresetDrawCallEditor drawCallEditor;
    PresetDrawCallEditor secondDrawCallEditor;
    // The frame debugger, and the cursor position its free camera last saw (x, y used).
    DebuggerState debugger;
    int32_t lastCursorPosition[4] = {};
    // The application's parts, among them the present queue that holds the inspector, once
    // set up.
    StateContext context;

private:
    void resendPausedFrame();
    void updateSampleCountLog2();
    nerith::RenderMultisampling deriveMultisampling() const;
    // Step of the flush: tile checks and the analysis of every draw call.
    void analyzeDrawCalls(Workload& workload);
    // Step of the flush: the uploads of the draw data and the textures, waited for.
    void uploadWorkload(Workload& workload);
    // Render to RAM: targets sized and the first pass begun; the reset between passes.
    void prepareFramebufferPasses(Workload& workload);
    void resetFramebufferPass(Workload& workload);

    // The texture hashes computed since TMEM last changed during a flush's texture pass:
    // tiles that sample the same TMEM in the same way hash alike.
    struct TileHash {
        LoadTile tile;
        uint16_t width = 0;
        uint16_t height = 0;
        uint32_t tlut = 0;
        bool raw = false;
        uint64_t hash = 0;
    };
    static constexpr uint32_t TileHashMemoSize = 8;
    TileHash tileHashMemo[TileHashMemoSize];
    uint32_t tileHashMemoCount = 0;
    uint32_t tileHashMemoNext = 0;

    DisplayListInterpreter* interpreter = nullptr;
    UserConfiguration ownUserConfig;
    EmulatorConfiguration ownEmulatorConfig;
    EnhancementConfiguration ownEnhancementConfig;
};

} // namespace Kova
