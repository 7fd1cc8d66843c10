#pragma once
// The frame debugger's tree of a recorded workload: the texts of each node (VI registers,
// framebuffer pairs, projections and draw calls with their RDP and RSP state, combiner and
// blender formulas) as lines, and the ImGui walk that emits them below the controls.
#include <cstdint>
#include <string>
#include <vector>

#include <kova/debugger_state.h>
#include <kova/math.h>
#include <kova/rdp_units.h>

namespace Kova {

class Workload;
struct DrawCall;
struct DrawCallTile;
struct FramebufferOperation;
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
// A texture tile of a call, without the tools below it.
TreeLines callTileLines(const DrawCallTile& tile);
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

// The tree below the debugger's controls. `createRequest` is set and `key` filled when a
// call's "Create draw call mod" is pressed.
struct DrawCallKey;
void drawFrameTree(DebuggerState& debugger, const VI& vi, Workload& workload, DrawCallKey& key,
                   bool& createRequest);

} // namespace Kova
