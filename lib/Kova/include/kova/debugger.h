#pragma once
// The frame debugger's controls, draw-call colouring, frame statistics, free camera and the
// picking of draw calls by a right click on the game image, drawn with Dear ImGui inside
// the inspector's frame.
#include <cstdint>
#include <string>

#include <kova/debugger_state.h>
#include <kova/presets.h>

namespace Kova {

class FramebufferManager;
class TextureCache;
class Workload;
struct VI;

// The name of the popup that lists the draw calls under a right click.
inline constexpr const char* CallIndicesPopupName = "##popupCallindices";

// RGBA in 0..1 packed to 8 bits a channel, red in the top byte; halves round down.
uint32_t packHighlightColor(float r, float g, float b, float a);
inline constexpr uint32_t HoverHighlightColor = 0xFF00FF7Fu;

std::string framebufferPairLabel(uint32_t pair);
// The projection type's name, " #" and the projection's index.
std::string projectionLabel(const Workload& workload, uint32_t pair, uint32_t projection);

struct DebuggerFrameStats {
    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t framebufferPairs = 0;
    uint32_t rdramSynchronizations = 0;
};

// Colours every draw call but the hovered one by the view mode, counts the frame and
// takes the viewed pair's address.
DebuggerFrameStats colorDrawCallsAndCount(DebuggerState& debugger, Workload& workload);

// The content of the inspector's "Debugger" tab: the controls above the frame tree.
// createRequest is set when the tree asks for a draw-call preset of the key it filled.
void drawDebuggerWindow(DebuggerState& debugger, const VI& vi, Workload& workload,
                        FramebufferManager& framebufferManager, TextureCache* textureCache, DrawCallKey& key,
                        bool& createRequest);
// The popup of picked draw calls; returns openSelection.
bool drawCallIndexPopup(DebuggerState& debugger, Workload& workload);
// The draw calls under the point (N64 screen pixels), nearest first, become the popup's
// entries and the popup opens.
void pickDrawCalls(DebuggerState& debugger, const Workload& workload, float x, float y);
// The N64 screen point under a cursor over the game image drawn in the viewport (x, y,
// width, height), for an image whose x scale over y scale is aspectScale. False while the
// viewport (a minimised window) or the VI output is empty: there is no point to pick.
bool gameImagePoint(const float viewport[4], uint32_t outputWidth, uint32_t outputHeight, float aspectScale,
                    float cursorX, float cursorY, float& x, float& y);
// Middle-button control of the free camera: Ctrl dollies, Alt rotates, else it pans.
void updateFreeCamera(int32_t* lastCursorPosition, DebuggerCamera& camera, const int32_t cursor[2],
                      const int32_t displaySize[2]);

} // namespace Kova
