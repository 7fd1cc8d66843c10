#pragma once
// Parts of the inspector's "Game editor" window whose decisions are functions of the state:
// the "Textures" tab (which controls show, what a pressed button does).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <kova/replacement_database.h>
#include <kova/replacement_map.h>
#include <kova/timing.h>
#include <kova/user_configuration.h>

namespace nerith {
class RenderDevice;
}

namespace Kova {

struct QueueSharedState;
class TextureCache;

struct TexturesTabView {
    // The loaded packs in load order.
    std::vector<std::filesystem::path> packPaths;
    bool singleDirectory = false;
    ReplacementShift defaultShift = ReplacementShift::Half;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    bool dumping = false;
};
TexturesTabView texturesTabView(const ReplacementMap& map, bool dumping);

enum class TexturesButton {
    LoadPack,
    LoadDirectory,
    SaveDirectory,
    StartDumping,
    StopDumping,
    RemoveUnusedEntries,
    UnloadTextures,
    LoadPacks,
    LoadDirectories,
};
const char* texturesButtonLabel(TexturesButton button);
// The buttons of the tab's two rows, in order.
std::vector<TexturesButton> texturesFirstRow(const TexturesTabView& view);
std::vector<TexturesButton> texturesSecondRow();

// What the tab changes of the texture cache.
class TexturePackActions {
public:
    virtual ~TexturePackActions() = default;
    virtual void loadDirectory(const ReplacementDirectory& directory) = 0;
    virtual void loadDirectories(const std::vector<ReplacementDirectory>& directories) = 0;
    virtual void saveDatabase() = 0;
    virtual void removeUnusedEntries() = 0;
    virtual void removeAllReplacements() = 0;
    virtual void setDefaultShift(ReplacementShift shift) = 0;
    virtual void setDefaultOperation(ReplacementOperation operation) = 0;
};

// Runs a pressed button through the file dialogs; the dump buttons set or clear the dumping
// folder, starting also forgets the hashes dumped so far.
void runTexturesButton(TexturesButton button, TexturePackActions& actions, std::filesystem::path& dumpingPath,
                       std::set<uint64_t>& dumpedHashes);

// The "Textures" tab's content; at most one button's action runs per frame.
void drawTexturesTab(const TexturesTabView& view, TexturePackActions& actions, std::filesystem::path& dumpingPath,
                     std::set<uint64_t>& dumpedHashes);
void drawTexturesTab(TextureCache& cache, std::filesystem::path& dumpingPath, std::set<uint64_t>& dumpedHashes);

// What the "Configuration" tab's user section changed in a frame.
struct UserConfigurationChanges {
    bool changed = false;
    // "Resolution Mode", "Resolution Multiplier", "Aspect Ratio Mode" or "Aspect Ratio"
    // changed: the workload thread discards its framebuffers.
    bool discard = false;
};
// What the user section reads of the device and the running renderer.
struct UserSectionContext {
    bool sampleLocations = false;
    // The device's sample-count masks for the colour target and for D32_FLOAT.
    uint32_t colorSampleCounts = 0x1;
    uint32_t depthSampleCounts = 0x1;
    // The graphics API the inspector runs on.
    int32_t runningGraphicsAPI = int32_t(UserConfiguration::GraphicsAPI::Vulkan);
    // The colour format seen at the window's first frame.
    int32_t firstColorFormat = int32_t(UserConfiguration::InternalColorFormat::Automatic);
    // Set to the new state of "Hardware Resolve" (not "Disabled") when it changes.
    std::atomic<bool>* hardwareResolveFlag = nullptr;
};
inline constexpr char MetalUnavailableText[] = "This API is not available on this platform!";
inline constexpr char RestartText[] = "You must restart the application for this change to be applied.";
// The "Antialiasing" options listed: those whose sample count is in both masks.
std::vector<UserConfiguration::Antialiasing> antialiasingOptions(uint32_t colorSampleCounts,
                                                                 uint32_t depthSampleCounts);
// The text after "Graphics API" for the selection, or null.
const char* graphicsApiNote(UserConfiguration::GraphicsAPI selected, int32_t runningGraphicsAPI);
// The text after "Color Format", or null.
const char* colorFormatNote(UserConfiguration::InternalColorFormat value, int32_t firstColorFormat);
// The colour format seen when the window was first drawn: taken from `current` on the first call.
int32_t firstSeenColorFormat(UserConfiguration::InternalColorFormat current);
void drawUserSection(UserConfiguration& configuration, const UserSectionContext& context,
                     UserConfigurationChanges& changes);
// After a frame with changes: raises `configurationChanged`, validates the configuration and
// copies it into the shared state as a change, with the discard flag as recorded.
void handOverUserConfiguration(const UserConfigurationChanges& changes, UserConfiguration& configuration,
                               bool& configurationChanged, QueueSharedState& shared);

// What the "Configuration" tab's emulator and enhancement sections changed in a frame.
struct LiveConfigurationChanges {
    bool emulator = false;
    // "Mode##Presentation", "Remove Black Borders", "Fix LR with Scissor" or "Scale LOD"
    // changed: the enhancement configuration goes to the shared state. The other four
    // enhancement flags are read where they are kept and copy nothing.
    bool enhancementCopy = false;
};
// The two sections; their changes are recorded in `changes`.
void drawEmulatorSection(EmulatorConfiguration& emulator, LiveConfigurationChanges& changes);
void drawEnhancementSection(EnhancementConfiguration& enhancement, LiveConfigurationChanges& changes);
// Hands the changes to the shared state, each under its mutex taken anew.
void handOverLiveConfiguration(const LiveConfigurationChanges& changes, const EmulatorConfiguration& emulator,
                               const EnhancementConfiguration& enhancement, QueueSharedState& shared);

// One line of the "Frametimes" plot: a snapshot of its timer, taken once for the plot and the
// averages alike; an empty one (a timer that does not exist) plots nothing.
struct FrametimeSeries {
    const char* name = "";
    ProfilingTimer::Snapshot timer;
};
inline constexpr uint32_t FrametimeSeriesCount = 10;
// The names of the series in plot order; "Update Screen (API)" starts hidden.
extern const char* const FrametimeSeriesNames[FrametimeSeriesCount];

// The plot's Y range: 0 to 20 ms until the visible data exceed it, then fitted to them.
float frametimePlotTop(const FrametimeSeries* series, const bool* hidden, uint32_t count);
// Draws the plot with ImGui's draw list: one line per visible series, a legend whose entries
// hide and show their series, and the "ms" axis label.
void drawFrametimePlot(const FrametimeSeries* series, uint32_t count);

// The "Render" tab's texts: the averages of the series, the texture pool in mebibytes and
// the average stream time, and the running graphics API.
std::vector<std::string> frametimeAverageLines(const FrametimeSeries* series, uint32_t count);
std::vector<std::string> texturePoolLines(uint64_t used, uint64_t cached, uint64_t limit, uint64_t streamMicroseconds);
std::string graphicsApiLine(int32_t graphicsAPI);
std::string specializedShadersLine(uint32_t count);
// The display's refresh rate as the window reports it and, when the device supports display
// timing, as the swap chain reports it.
std::vector<std::string> refreshRateLines(uint32_t windowRate, bool displayTiming, uint32_t swapChainRate);
// A checkbox on a flag shared with the workload thread: read and written back by exchange.
// True when the box was clicked.
bool atomicCheckbox(const char* label, std::atomic<bool>& flag);
// Vendor, driver and the capabilities of the device, one text a line.
std::vector<std::string> deviceLines(const nerith::RenderDevice& device);

} // namespace Kova
