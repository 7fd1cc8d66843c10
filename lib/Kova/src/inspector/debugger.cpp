/*
 * Builds the debugger's inspection tools for a captured workload: highlight colours for draw
 * calls, per-frame counts, the ImGui debugger panel, cursor picking of draw calls and a
 * mouse-driven free camera. A cursor position becomes game-image pixels through gameImagePoint.
 * pickDrawCalls then lists the calls under that point, nearest first, in
 * DebuggerState::callCandidates and opens the popup. drawCallIndexPopup shows those calls, marks
 * the hovered one and turns a click into the selected* fields plus openSelection, which
 * drawFrameTree reads. colorDrawCallsAndCount, run from drawDebuggerWindow, recolours every call
 * except the hovered one, so the popup's hover colour is not overwritten.
 */
#include "kova/debugger.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <imgui.h>

#include <SDL_scancode.h>

#include "kova/frame_tree.h"
#include "kova/rdp.h"
#include "kova/transform_math.h"
#include "kova/workload.h"

namespace Kova {

namespace {

// Maps a 0..1 channel to a byte, clamping out-of-range input. Examples: 0.25 gives 63.75, which
// becomes 64; 0.75 gives 191.25, which becomes 191.
uint32_t packChannel(float c) {
    const float value = std::clamp(c * 255.0f, 0.0f, 255.0f);
    const float whole = std::floor(value);
    // Halves go down: a fraction of exactly 0.5 adds nothing.
    return uint32_t(whole) + uint32_t((value - whole) * 1.9999999f);
}

// Group id 0 is drawn grey. The all-ones id seeds the generator with the call's minWorldIndex, so
// its calls differ from one another in shades of blue. Any other id seeds with the id itself, so
// every call of that group shares one red-orange colour.
uint32_t transformGroupColor(uint32_t groupId, uint16_t minWorldIndex) {
    if (groupId == 0) {
        return packHighlightColor(0.25f, 0.25f, 0.25f, 0.5f);
    }
    // The numbers of the call's colour, seeded per call.
    RandomGenerator random{groupId == 0xFFFFFFFFu ? uint32_t(minWorldIndex) : groupId};
    // The draw order matters: r1 feeds blue or green and r2 feeds green or red, so swapping these
    // two lines changes every colour.
    const float r1 = random.next();
    const float r2 = random.next();
    if (groupId == 0xFFFFFFFFu) {
        return packHighlightColor(0.0f, 0.25f * r2, 0.25f + 0.75f * r1, 0.5f);
    }
    return packHighlightColor(0.25f + 0.75f * r2, 0.25f * r1, 0.0f, 0.5f);
}

// Grey means the call has no tiles, green means all its tiles use the native sampler, blue means
// some do and red means none do. Tiles whose index lies past rdpTiles still count in tileCount but
// never as native, so such a call cannot turn green.
uint32_t nativeSamplerColor(const DrawCall& call, const DrawData& data) {
    if (call.tileCount == 0) {
        return packHighlightColor(0.25f, 0.25f, 0.25f, 0.5f);
    }
    uint32_t native = 0;
    for (uint32_t i = 0; i < call.tileCount; i++) {
        const size_t index = size_t(call.tileIndex) + i;
        if (index < data.rdpTiles.size()) {
            float nativeSampler = 0.0f;
            // Reads the float straight out of the tile's raw bytes at the field's offset, which
            // avoids an aliasing cast.
            std::memcpy(&nativeSampler, data.rdpTiles[index].bytes + offsetof(RDPTile, nativeSampler),
                        sizeof(nativeSampler));
            native += nativeSampler != 0.0f ? 1 : 0;
        }
    }
    if (native == call.tileCount) {
        return packHighlightColor(0.25f, 0.75f, 0.25f, 0.5f);
    }
    if (native > 0) {
        return packHighlightColor(0.25f, 0.25f, 0.75f, 0.5f);
    }
    return packHighlightColor(0.75f, 0.25f, 0.25f, 0.5f);
}

// True only when all sixteen elements are finite; a NaN or infinity anywhere fails the check.
bool isFinite(const float4x4& m) {
    for (const float4& row : m.rows) {
        if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z) || !std::isfinite(row.w)) {
            return false;
        }
    }
    return true;
}

// Each level is checked against both its declared count and the real vector size, so indices that
// are stale or were typed in cannot read past either one.
bool validIndices(const Workload& workload, const CallIndices& c) {
    if (c.pair >= workload.pairCount || c.pair >= workload.framebufferPairs.size()) {
        return false;
    }
    const FramebufferPair& pair = workload.framebufferPairs[c.pair];
    if (c.projection >= pair.projectionCount || c.projection >= pair.projections.size()) {
        return false;
    }
    const Projection& projection = pair.projections[c.projection];
    return c.call < projection.drawCallCount && c.call < projection.drawCalls.size();
}

// One pick hit: depth orders the popup, lower first, and indices name the call.
struct Candidate {
    float depth;
    CallIndices indices;
};

// The triangle's interpolated depth at the point, when the point lies inside it.
bool depthInTriangle(const float4 (&v)[3], float x, float y, float& depth) {
    // The weights of the second and third corners; a triangle without area has none.
    const float2 weights = barycentric2D({x, y}, {v[0].x, v[0].y}, {v[1].x, v[1].y}, {v[2].x, v[2].y});
    // u and w weight the second and third corners and 1-u-w weights the first. A point on an edge
    // (weight 0 or a sum of 1) counts as inside.
    const float u = weights.x;
    const float w = weights.y;
    if (!(u >= 0.0f && w >= 0.0f && u + w <= 1.0f) || !std::isfinite(u) || !std::isfinite(w)) {
        return false;
    }
    // Example: u = 0.25 and w = 0.25 with corner depths 0.2, 0.6 and 1.0 give 0.2 + 0.1 + 0.2 =
    // 0.5.
    depth = v[0].z + (v[1].z - v[0].z) * u + (v[2].z - v[0].z) * w;
    // Hits whose interpolated depth falls outside the 0..1 range are dropped.
    return depth >= 0.0f && depth <= 1.0f;
}

// The screen position (N64 pixels, depth) of a triangle's vertex; false when the
// workload does not hold it.
bool triangleVertex(const Workload& workload, const Projection& projection, const DrawCall& call, uint32_t triangle,
                    uint32_t corner, float4& position) {
    const DrawData& data = workload.drawData;
    // Transformed calls reach their vertices through faceIndices, an index into screenPosFloats.
    // Other calls store four floats per corner in triPosRaw, read in call order.
    if (projection.usesTransforms()) {
        const size_t face = size_t(call.faceIndexStart) + size_t(triangle) * 3 + corner;
        if (face >= data.faceIndices.size() || data.faceIndices[face] >= data.screenPosFloats.size()) {
            return false;
        }
        position = data.screenPosFloats[data.faceIndices[face]];
        return true;
    }
    // Example: rawIndexStart 10, triangle 2 and corner 1 give (10+6+1)*4 = 68, so floats 68..70
    // are read and triPosRaw needs at least 71 entries.
    const size_t first = (size_t(call.rawIndexStart) + size_t(triangle) * 3 + corner) * 4;
    // Passes only when first+2 is in range; the fourth float is never read and w is forced to 1.
    if (first + 3 >= data.triPosRaw.size() + 1) {
        return false;
    }
    position = {data.triPosRaw[first], data.triPosRaw[first + 1], data.triPosRaw[first + 2], 1.0f};
    return true;
}

} // namespace

// Packs RGBA from the high byte down. Example: (0.25, 0.75, 0.25, 0.5) gives bytes 64, 191, 64 and
// 127, which is 0x40BF407F.
uint32_t packHighlightColor(float r, float g, float b, float a) {
    return (packChannel(r) << 24) | (packChannel(g) << 16) | (packChannel(b) << 8) | packChannel(a);
}

std::string framebufferPairLabel(uint32_t pair) {
    return "Framebuffers #" + std::to_string(pair);
}

std::string projectionLabel(const Workload& workload, uint32_t pair, uint32_t projection) {
    // "Unknown" covers indices out of range and unlisted types; the number is always the
    // projection index as passed in.
    const char* name = "Unknown";
    if (pair < workload.framebufferPairs.size() && projection < workload.framebufferPairs[pair].projections.size()) {
        switch (workload.framebufferPairs[pair].projections[projection].type) {
        case Projection::Perspective: name = "Perspective"; break;
        case Projection::Orthographic: name = "Orthographic"; break;
        case Projection::Rectangle: name = "Rectangle"; break;
        case Projection::Triangle: name = "Triangle"; break;
        default: break;
        }
    }
    return std::string(name) + " #" + std::to_string(projection);
}

// The camera is marked enabled even when the projection cannot be used. In that case the old
// matrices and field of view stay, and the stored fovRadians is returned unchanged.
float DebuggerState::enableFreeCamera(const Workload& workload, uint32_t pair, uint32_t projection) {
    camera.enabled = 1;
    camera.reserved = 0;
    if (pair >= workload.framebufferPairs.size() || projection >= workload.framebufferPairs[pair].projections.size()) {
        return camera.fovRadians;
    }
    const uint32_t index = workload.framebufferPairs[pair].projections[projection].transformsIndex;
    const DrawData& data = workload.drawData;
    if (index >= data.viewTransforms.size() || index >= data.projTransforms.size()) {
        return camera.fovRadians;
    }
    const float4x4 inverseView = inverse(data.viewTransforms[index]);
    // A view without an inverse would leave not-a-number matrices behind.
    if (!isFinite(inverseView)) {
        return camera.fovRadians;
    }
    // Copies of the captured view, its inverse and the projection become the camera's starting
    // point. Near, far and field of view are then read back out of the projection matrix.
    camera.viewMatrix = data.viewTransforms[index];
    camera.invViewMatrix = inverseView;
    camera.projMatrix = data.projTransforms[index];
    const float4x4& m = camera.projMatrix;
    camera.nearPlane = projectionNear(m);
    camera.farPlane = projectionFar(m);
    camera.fovRadians = projectionFieldOfView(m);
    return camera.fovRadians;
}

DebuggerFrameStats colorDrawCallsAndCount(DebuggerState& debugger, Workload& workload) {
    DebuggerFrameStats stats;
    const DrawData& data = workload.drawData;
    // Walks only as far as both the declared counts and the real sizes allow, as validIndices
    // does.
    const uint32_t pairCount = std::min<uint32_t>(workload.pairCount, uint32_t(workload.framebufferPairs.size()));
    stats.framebufferPairs = pairCount;
    for (uint32_t p = 0; p < pairCount; p++) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        const uint32_t projectionCount = std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));
        for (uint32_t j = 0; j < projectionCount; j++) {
            Projection& projection = pair.projections[j];
            const uint32_t callCount =
                std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
            stats.drawCalls += projection.drawCallCount;
            for (uint32_t k = 0; k < callCount; k++) {
                DrawCall& call = projection.drawCalls[k];
                stats.triangles += call.triangleCount;
                // The hovered call keeps the colour it already has, so the popup's hover highlight
                // stays visible.
                if (p == debugger.hoveredPair && j == debugger.hoveredProjection && k == debugger.hoveredCall) {
                    continue;
                }
                // Native samplers take priority over transform groups. With neither option on, the
                // colour is 0 and the highlight is cleared.
                if (debugger.viewNativeSamplers) {
                    call.highlightColor = nativeSamplerColor(call, data);
                } else if (debugger.viewTransformGroups && projection.usesTransforms()) {
                    // A call without model matrices has no group (its index is 0xFFFF).
                    uint32_t color = 0;
                    if (call.minWorldIndex < data.worldTransformGroups.size()) {
                        const uint32_t group = data.worldTransformGroups[call.minWorldIndex];
                        if (group < data.transformGroups.size()) {
                            color = transformGroupColor(data.transformGroups[group].id, call.minWorldIndex);
                        }
                    }
                    call.highlightColor = color;
                } else {
                    call.highlightColor = 0;
                }
            }
        }
        // What the pair's end writes back to RDRAM, or the last pair, is a synchronisation.
        if (p + 1 == pairCount || pair.needsFramebuffer != 0) {
            stats.rdramSynchronizations++;
        }
        // The index is signed, with -1 meaning none. Widening both sides keeps -1 from wrapping
        // into a large unsigned value that could match p.
        if (int64_t(p) == int64_t(debugger.viewFramebufferIndex)) {
            debugger.viewedFramebufferAddress =
                debugger.viewDepthBuffer ? pair.depthImageAddress : pair.colorImageAddress;
        }
    }
    return stats;
}

void drawDebuggerWindow(DebuggerState& debugger, const VI& vi, Workload& workload,
                        FramebufferManager& framebufferManager, TextureCache* textureCache,
                        DrawCallKey& key, bool& createRequest) {
    createRequest = false;
    // A selection made inside the tree (a warning) opens the tree in the next frame.
    const bool openingSelection = debugger.openSelection;
    ImGui::BeginChild("##debugger");
    const bool pausePressed = ImGui::Button(debugger.paused ? "Resume (F4)" : "Pause (F4)");
    // The key repeats while held, so holding F4 keeps toggling the pause.
    if (pausePressed || ImGui::IsKeyPressed(SDL_SCANCODE_F4, true)) {
        debugger.paused = !debugger.paused;
    }

    const int32_t lastPair = int32_t(workload.pairCount) - 1;
    ImGui::SliderInt("View Framebuffer", &debugger.viewFramebufferIndex, -1, lastPair, "%d");
    // The slider only clamps a value the user drags. This catches a stored index left over from a
    // frame that had more pairs; with no pairs, lastPair is -1.
    debugger.viewFramebufferIndex = std::min(debugger.viewFramebufferIndex, lastPair);
    ImGui::SameLine();
    // The depth-buffer choice means nothing while no framebuffer is viewed (index -1).
    ImGui::BeginDisabled(debugger.viewFramebufferIndex < 0);
    ImGui::Checkbox("View Depth Buffer", &debugger.viewDepthBuffer);
    ImGui::EndDisabled();

    const int32_t callCount = int32_t(workload.drawCallCount);
    ImGui::SliderInt("View Draw Call", &debugger.viewDrawCall, -1, callCount, "%d");
    // The range runs up to callCount inclusive, one past the last call index.
    debugger.viewDrawCall = std::min(debugger.viewDrawCall, callCount);
    ImGui::SliderFloat("Interpolation Weight", &debugger.interpolationWeight, 0.0f, 1.0f, "%.3f");
    ImGui::Checkbox("View Transform Groups", &debugger.viewTransformGroups);
    ImGui::Checkbox("View Native Samplers", &debugger.viewNativeSamplers);
    ImGui::NewLine();

    // Runs after the checkboxes, so a changed colour option shows in this same frame.
    const DebuggerFrameStats stats = colorDrawCallsAndCount(debugger, workload);
    ImGui::Text("Frame stats");
    ImGui::Text("Draw calls: %u", stats.drawCalls);
    ImGui::Text("Triangles: %u", stats.triangles);
    ImGui::Text("Framebuffer Pairs: %u", stats.framebufferPairs);
    ImGui::Text("RDRAM Synchronizations: %u", stats.rdramSynchronizations);
    ImGui::NewLine();

    bool cameraEnabled = debugger.camera.enabled != 0;
    // The camera is set up only on the click that turns it on, not every frame it stays on.
    if (ImGui::Checkbox("Free Camera Enabled", &cameraEnabled)) {
        debugger.camera.enabled = cameraEnabled ? 1 : 0;
        if (cameraEnabled) {
            // Each pair's first perspective projection; the last pair that has one decides.
            for (uint32_t p = 0; p < workload.pairCount && p < workload.framebufferPairs.size(); p++) {
                const FramebufferPair& pair = workload.framebufferPairs[p];
                for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
                    if (pair.projections[j].type == Projection::Perspective) {
                        // Later pairs overwrite earlier ones. If none has a perspective
                        // projection, the camera turns on with whatever matrices it already held.
                        debugger.enableFreeCamera(workload, p, j);
                        break;
                    }
                }
            }
        }
    }
    ImGui::NewLine();
    drawFrameTree(debugger, vi, workload, &framebufferManager, textureCache, key, createRequest);
    ImGui::EndChild();
    if (openingSelection) {
        debugger.openSelection = false;
    }
}

// viewport holds x, y, width and height. A width or height that is zero, negative or NaN fails the
// !(> 0) tests.
bool gameImagePoint(const float viewport[4], uint32_t outputWidth, uint32_t outputHeight, float aspectScale,
                    float cursorX, float cursorY, float& x, float& y) {
    if (!(viewport[2] > 0.0f) || !(viewport[3] > 0.0f) || outputWidth == 0 || outputHeight == 0) {
        return false;
    }
    const float halfWidth = viewport[2] / 2.0f;
    const float halfHeight = viewport[3] / 2.0f;
    // Maps the cursor to -1..1 about the viewport centre, scaling only x by aspectScale, then to
    // output pixels. Example: viewport {0,0,640,480}, output 320x240, scale 1 and cursor (480,120)
    // give nx 0.5 and ny -0.5, so the point is (240,60).
    const float nx = (cursorX - (viewport[0] + halfWidth)) / halfWidth * aspectScale;
    const float ny = (cursorY - (viewport[1] + halfHeight)) / halfHeight;
    x = (nx + 1.0f) * float(outputWidth) / 2.0f;
    y = (ny + 1.0f) * float(outputHeight) / 2.0f;
    return std::isfinite(x) && std::isfinite(y);
}

bool drawCallIndexPopup(DebuggerState& debugger, Workload& workload) {
    // Hover is reset each frame, so the indices stay zero unless a row below is hovered this
    // frame.
    debugger.hoveredPair = 0;
    debugger.hoveredProjection = 0;
    debugger.hoveredCall = 0;
    if (!ImGui::BeginPopup(CallIndicesPopupName)) {
        // Once the popup has closed, its candidate list is dropped. A selection made earlier is
        // still reported through openSelection.
        debugger.callCandidates.clear();
        return debugger.openSelection;
    }
    for (const CallIndices& candidate : debugger.callCandidates) {
        if (!validIndices(workload, candidate)) {
            continue;
        }
        const std::string label = framebufferPairLabel(candidate.pair) + " - " +
                                  projectionLabel(workload, candidate.pair, candidate.projection) + " - Call #" +
                                  std::to_string(candidate.call);
        const bool clicked = ImGui::Selectable(label.c_str());
        if (ImGui::IsItemHovered()) {
            workload.framebufferPairs[candidate.pair]
                .projections[candidate.projection]
                .drawCalls[candidate.call]
                .highlightColor = HoverHighlightColor;
            debugger.hoveredPair = candidate.pair;
            debugger.hoveredProjection = candidate.projection;
            debugger.hoveredCall = candidate.call;
        }
        if (clicked) {
            debugger.selectedPair = candidate.pair;
            debugger.selectedProjection = candidate.projection;
            debugger.selectedCall = candidate.call;
            // A new call selection clears any load or tile chosen inside the previous call.
            debugger.selectedLoadIndex = -1;
            debugger.selectedTileIndex = -1;
            debugger.openSelection = true;
            ImGui::CloseCurrentPopup();
            // Stops the loop so no later row can overwrite the hover or the selection after the
            // popup has closed.
            break;
        }
    }
    ImGui::EndPopup();
    return debugger.openSelection;
}

void pickDrawCalls(DebuggerState& debugger, const Workload& workload, float x, float y) {
    // Rectangle bounds are in quarter pixels, so the point is scaled by 4 and rounded. Example: x
    // = 10.3 gives 41.
    const int32_t qx = int32_t(std::lround(x * 4.0f));
    const int32_t qy = int32_t(std::lround(y * 4.0f));
    const float total = float(workload.drawCallCount);
    std::vector<Candidate> candidates;
    uint32_t ordinal = 0;
    for (uint32_t p = 0; p < workload.pairCount && p < workload.framebufferPairs.size(); p++) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
            const Projection& projection = pair.projections[j];
            // ordinal counts each visited call across all pairs and projections in walk order. It
            // advances in the loop header, so the continue used for rectangles also moves it on.
            for (uint32_t k = 0; k < projection.drawCallCount && k < projection.drawCalls.size(); k++, ordinal++) {
                const DrawCall& call = projection.drawCalls[k];
                if (projection.type == Projection::Rectangle) {
                    const QuarterPixelRect& r = call.rect;
                    if (qx >= r.ulx && qx <= r.lrx && qy >= r.uly && qy <= r.lry) {
                        // Rectangles have no depth, so a fake one from draw order is used: later
                        // calls get a lower value and sort first. Example: with 4 calls, ordinal 3
                        // gives 0.25 and ordinal 0 gives 1.0.
                        candidates.push_back({1.0f - float(ordinal) / total, {p, j, k}});
                    }
                    continue;
                }
                for (uint32_t t = 0; t < call.triangleCount; t++) {
                    float4 v[3];
                    if (!triangleVertex(workload, projection, call, t, 0, v[0]) ||
                        !triangleVertex(workload, projection, call, t, 1, v[1]) ||
                        !triangleVertex(workload, projection, call, t, 2, v[2])) {
                        // Missing vertex data ends the scan of this call, since later triangles
                        // would lie further past the data.
                        break;
                    }
                    float depth = 0.0f;
                    if (depthInTriangle(v, x, y, depth)) {
                        candidates.push_back({depth, {p, j, k}});
                        // The first triangle that contains the point decides the call's depth; its
                        // remaining triangles are not tested.
                        break;
                    }
                }
            }
        }
    }
    // A miss leaves the previous candidate list and opens no popup.
    if (candidates.empty()) {
        return;
    }
    // A call's candidates lie side by side in walk order: keeping the nearest of each run
    // before sorting equals keeping the first of each call after it.
    size_t kept = 0;
    // Compacts in place: kept is the length of the merged prefix, and a run of equal indices
    // collapses into its first slot with the smallest depth.
    for (size_t i = 0; i < candidates.size(); i++) {
        if (kept > 0 && candidates[kept - 1].indices == candidates[i].indices) {
            candidates[kept - 1].depth = std::min(candidates[kept - 1].depth, candidates[i].depth);
        } else {
            candidates[kept++] = candidates[i];
        }
    }
    candidates.resize(kept);
    // Stable, so equal depths keep walk order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.depth < b.depth; });
    debugger.callCandidates.clear();
    for (const Candidate& candidate : candidates) {
        debugger.callCandidates.push_back(candidate.indices);
    }
    ImGui::OpenPopup(CallIndicesPopupName);
}

void updateFreeCamera(int32_t* lastCursorPosition, DebuggerCamera& camera, const int32_t cursor[2],
                      const int32_t displaySize[2]) {
    const ImGuiIO& io = ImGui::GetIO();
    // A minimised window has no size to scale the movement by.
    const bool sized = displaySize[0] > 0 && displaySize[1] > 0;
    // Acts only while the middle button is held over the game and not over an ImGui window.
    if (camera.enabled != 0 && sized && !io.WantCaptureMouse && ImGui::IsMouseDown(ImGuiMouseButton_Middle)) {
        // Movement scales with the depth range. Example: near 1 and far 101 give a speed of 20, so
        // a 64-pixel drag across a 640-pixel display (ex 0.1) pans 2 units.
        const float speed = (camera.farPlane - camera.nearPlane) / 5.0f;
        const float ex = float(cursor[0] - lastCursorPosition[0]) / float(displaySize[0]);
        const float ey = float(cursor[1] - lastCursorPosition[1]) / float(displaySize[1]);
        bool translate = true;
        float4 t;
        if (io.KeysDown[SDL_SCANCODE_LCTRL]) {
            // Ctrl moves along the view's z axis, with horizontal and vertical drag adding
            // together.
            t = {0.0f, 0.0f, speed * (ex + ey), 0.0f};
        } else if (io.KeysDown[SDL_SCANCODE_LALT]) {
            translate = false;
            // Alt turns the view by five times the fraction of the display dragged: horizontal
            // drag turns about Y and vertical drag about X.
            const float a = 5.0f * ex;
            const float b = 5.0f * ey;
            // Only the upper 3x3 turns: the fourth column and the position row stay.
            const float4x4 rotated =
                mul(mul(rotationMatrixX(b), upper3x3(camera.invViewMatrix)), rotationMatrixY(a));
            for (int r = 0; r < 3; r++) {
                camera.invViewMatrix[r].x = rotated[r].x;
                camera.invViewMatrix[r].y = rotated[r].y;
                camera.invViewMatrix[r].z = rotated[r].z;
            }
            // The rotation was applied to the inverse, so the view matrix is rebuilt from it.
            camera.viewMatrix = inverse(camera.invViewMatrix);
        } else {
            // With no modifier the drag pans; y is negated because screen y grows downward.
            t = {speed * ex, -speed * ey, 0.0f, 0.0f};
        }
        if (translate) {
            // The translation is applied on the right of the view matrix, and the inverse is
            // recomputed to keep the pair consistent.
            camera.viewMatrix = mul(camera.viewMatrix, translationMatrix(t));
            camera.invViewMatrix = inverse(camera.viewMatrix);
        }
    }
    // Updated on every call, even when the camera did not move, so the next drag starts from the
    // current cursor instead of jumping.
    lastCursorPosition[0] = cursor[0];
    lastCursorPosition[1] = cursor[1];
}

} // namespace Kova
