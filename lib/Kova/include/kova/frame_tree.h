#pragma once
// The frame debugger's tree of a recorded workload: the texts of each node (VI registers,
// framebuffer pairs, projections and draw calls with their RDP and RSP state, combiner and
// blender formulas) as lines, and the ImGui walk that emits them below the controls.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <kova/debugger_state.h>
#include <kova/math.h>
#include <kova/rdp_units.h>
#include <kova/replacement_database.h>

namespace Kova {

class TextureCache;
class Workload;
struct ReplacementMap;
struct Texture;
struct DrawCall;
struct DrawCallTile;
struct LoadOperation;
struct TransformGroup;
struct FramebufferOperation;
class FramebufferManager;
struct FramebufferPair;
struct RSPViewport;
struct VI;
struct WorkloadWarning;

// One line of a node: `text` at `indent` levels, and when `value` is not empty, `value` on
// the same line.
struct TreeLine {
    uint32_t indent = 0;
    std::string text;
    std::string value;

    bool operator==(const TreeLine&) const = default;
};
using TreeLines = std::vector<TreeLine>;

// Combiner texts of one cycle (0 or 1) of the combine words: "(A(a) - B(b)) * C(c) + D(d)".
std::string colorCombinerText(uint32_t combineL, uint32_t combineH, uint32_t cycle);
std::string alphaCombinerText(uint32_t combineL, uint32_t combineH, uint32_t cycle);
// The name of a unified colour-combiner input number; "C_UNKNOWN" outside the table.
const char* colorCombinerInputName(uint32_t input);

// How the blender of the other mode can be emulated.
struct BlenderAnalysis {
    int32_t cyclesUsed = 0;
    int32_t cyclesComputed = 0;
    bool simpleEmulation = true;
    int32_t approximation = 0;
    // Per cycle; a cycle the analysis did not reach keeps false.
    bool passthrough[2] = {};
    bool numeratorOverflow[2] = {};
    bool usesFramebuffer[2] = {};
};
BlenderAnalysis analyzeBlender(uint32_t otherModeL, uint32_t otherModeH);

// The lines of the nodes "Other mode low", "Other mode high" and "Geometry mode".
TreeLines otherModeLowLines(uint32_t otherModeL, uint32_t otherModeH);
TreeLines otherModeHighLines(uint32_t otherModeH);
TreeLines geometryModeLines(const DrawCall& call);
// The "VI" section.
TreeLines viLines(const VI& vi);
// "Flush Reason" and the colour and depth images of a pair.
TreeLines framebufferPairLines(const FramebufferPair& pair);
// The label of an operation's node value and its lines.
const char* framebufferOperationKindName(uint32_t type);
TreeLines framebufferOperationLines(const FramebufferOperation& operation);
// The "Tile Copy" node of a tile sampling tile copy `id`: its label line, then its lines one
// level in; nothing when the manager does not know the copy.
TreeLines tileCopyLines(const FramebufferManager& framebuffers, uint64_t id);
// A texture tile of a call, without the tools below it.
TreeLines callTileLines(const DrawCallTile& tile);
// The lines of a load operation's node.
TreeLines loadOperationLines(const LoadOperation& operation);
// "Draw Attributes Changed" and the names of the set attributes; nothing when none is set.
TreeLines drawAttributeLines(uint32_t attributes);
// "0x%08X (POS ... EDIT ...)".
std::string transformGroupLine(const TransformGroup& group);
// The RDP colours and parameters of a call (prim colour ... scissor mode).
TreeLines callParameterLines(const FramebufferPair& pair, const DrawCall& call);
// "#m: INDEX ..." per face-index position of the call, only positions and vertices inside
// the workload's lists.
TreeLines vertexContentLines(const Workload& workload, const DrawCall& call);
// "#m: POS ..." per triangle vertex of the call, only vertices inside the workload's lists.
TreeLines triangleContentLines(const Workload& workload, const DrawCall& call);

// The fill word as RGBA in 0..1: four bytes for a 32-bit colour image, else RGBA 5-5-5-1.
float4 unpackFillColor(uint32_t fillColor, uint8_t colorImageSiz);
// The viewport of a projection in quarter pixels from its scale, translate and the four clip
// ratios, rounded half away from zero and ordered.
QuarterPixelRect viewportRect(const RSPViewport& viewport, const int16_t clipRatios[4]);

// A click on a warning: kind 2 selects its call, kind 1 every call whose tiles contain the
// workload-wide tile index, kind 0 likewise for a load operation; the tree opens there.
void selectWarning(DebuggerState& debugger, const Workload& workload, const WorkloadWarning& warning);

// The popup ids of the texture replacement tools.
struct ReplacementPopups {
    std::string error = "Replace error";
    std::string outdated = "Replace outdated";
    std::string directoryOnly = "Replace directory only";
};

// What the replacement tools read of the loaded packs for one hash.
struct ReplacementToolsView {
    bool singleDirectory = false;
    uint32_t hashVersion = 0;
    // The first loaded pack's folder; empty without packs.
    std::filesystem::path packFolder;
    // The entry of the last loaded pack that resolves the hash.
    bool hasEntry = false;
    ReplacementResolvedPath entry;
};
ReplacementToolsView replacementToolsView(const ReplacementMap& map, uint64_t hash);

// What the replacement tools change; the texture cache in the program.
class ReplacementToolsActions {
public:
    virtual ~ReplacementToolsActions() = default;
    virtual void addReplacement(uint64_t hash, const std::string& relativePath, ReplacementShift shiftHint) = 0;
    virtual void setReplacementShift(uint64_t hash, ReplacementShift shift) = 0;
    virtual void setReplacementOperation(uint64_t hash, ReplacementOperation operation) = 0;
};

// The chosen file relative to the pack folder, both made weakly canonical; empty when the
// file is not inside the folder (a pack never loads a path that leaves it).
std::string replacementRelativePath(const std::filesystem::path& packFolder, const std::filesystem::path& chosen);

// The block of a texture hash: its text, "Replace" with its popups, "Copy hash", and the
// current replacement's shift and operation.
void drawTextureReplacementTools(const ReplacementToolsView& view, ReplacementToolsActions& actions,
                                 const ReplacementPopups& popups, uint64_t hash, ReplacementShift shiftHint);
void drawTextureReplacementTools(TextureCache& cache, const ReplacementPopups& popups, uint64_t hash,
                                 ReplacementShift shiftHint);

// Asks for a ".bin" file and writes the texture's stored TMEM bytes into it; nothing for a
// null texture (no longer cached) or a cancelled dialog.
void dumpTextureTMEM(const Texture* texture);

// Asks for a ".hlsl" file and writes the pixel (or vertex) HLSL text of the description's
// specialised raster shader into it; nothing for a cancelled dialog.
struct ShaderDescription;
void dumpShaderText(const ShaderDescription& description, bool pixel);

// The tree below the debugger's controls. `createRequest` is set and `key` filled when a
// call's "Create draw call mod" is pressed.
struct DrawCallKey;
void drawFrameTree(DebuggerState& debugger, const VI& vi, Workload& workload,
                   const FramebufferManager* framebuffers, TextureCache* textureCache, DrawCallKey& key,
                   bool& createRequest);

} // namespace Kova
