/*
 * Renders the frame inspector as an ImGui tree. It starts with a VI section, then the workload
 * records (warnings, S2D commands, fog, lights, look-at and modify entries), then one collapsing
 * header per framebuffer pair, nested down to projections, draw calls, loads and tiles. The
 * formatting functions produce TreeLines, and emit turns each list into indented ImGui text.
 * TreeWalk carries the shared state. The debugger selection forces chosen headers open and scrolls
 * to them in frames where openSelection is set, and the draw call mod button writes key and
 * createRequest. Hovering a header sets HoverHighlightColor on every draw call below it, and
 * records runs before pairs, so a warning resolved by selectWarning can already open its call in
 * the same frame.
 */
#include "kova/frame_tree.h"

#include <cstring>

#include <imgui.h>

#include "kova/debugger.h"
#include "kova/presets.h"
#include "kova/rdp.h"
#include "kova/texture_cache.h"
#include "kova/vi.h"
#include "kova/workload.h"

namespace Kova {

namespace {

// Walks the lines in order and calls ImGui::Indent or Unindent until the running depth equals each
// line's indent, so a list can jump several levels at once; going from 0 to 2 takes two Indent
// calls. A line whose text and value are both empty becomes a blank line; otherwise the value
// follows the text on the same row. The final loop unwinds whatever depth remains, so the caller's
// indentation is left as it was.
void emit(const TreeLines& lines) {
    uint32_t indent = 0;
    for (const TreeLine& line : lines) {
        while (indent < line.indent) {
            ImGui::Indent();
            indent++;
        }
        while (indent > line.indent) {
            ImGui::Unindent();
            indent--;
        }
        if (line.text.empty() && line.value.empty()) {
            ImGui::NewLine();
            continue;
        }
        ImGui::TextUnformatted(line.text.c_str());
        if (!line.value.empty()) {
            ImGui::SameLine();
            ImGui::TextUnformatted(line.value.c_str());
        }
    }
    while (indent > 0) {
        ImGui::Unindent();
        indent--;
    }
}

// Marks a projection's draw calls with the hover colour, bounded by both drawCallCount and the
// vector size, so a count larger than the stored calls stops at the end of the vector.
void colorCalls(Projection& projection) {
    for (uint32_t c = 0; c < projection.drawCallCount && c < projection.drawCalls.size(); c++) {
        projection.drawCalls[c].highlightColor = HoverHighlightColor;
    }
}

// The group line of a transform group index list entry, when both lie inside the lists.
void groupLine(const DrawData& d, const std::vector<uint32_t>& groups, size_t index) {
    if (index < groups.size() && groups[index] < d.transformGroups.size()) {
        ImGui::Indent();
        ImGui::TextUnformatted(transformGroupLine(d.transformGroups[groups[index]]).c_str());
        ImGui::Unindent();
    }
}

// Prints the label, then the four matrix rows indented one per line, then a blank line. Each
// component is converted to double for the variadic %f format.
void matrixLines(const char* label, const float4x4& m) {
    ImGui::TextUnformatted(label);
    ImGui::Indent();
    for (const float4& row : m.rows) {
        ImGui::Text("%f %f %f %f", double(row.x), double(row.y), double(row.z), double(row.w));
    }
    ImGui::Unindent();
    ImGui::NewLine();
}

// Holds the per-frame state every tree section needs. The walk updates the debugger selection and
// the workload (highlight colours). The framebuffer manager and texture cache may be null, and
// each enables its tile or replacement tools only when set. key and createRequest belong to the
// caller and receive the draw call mod request.
struct TreeWalk {
    DebuggerState& debugger;
    Workload& workload;
    const FramebufferManager* framebuffers;
    TextureCache* textureCache;
    DrawCallKey& key;
    bool& createRequest;
    const ReplacementPopups popups;

    // Shows nothing for an empty list. Each operation's index is pushed as an ID, so equal labels
    // in different rows stay distinct. The kind name is drawn beside the header whether or not the
    // node is open, and TreePop runs only for nodes that opened, as ImGui requires.
    void operations(const char* id, const std::vector<FramebufferOperation>& list) {
        if (list.empty() || !ImGui::TreeNode(id)) {
            return;
        }
        for (size_t i = 0; i < list.size(); i++) {
            ImGui::PushID(int(i));
            const bool open = ImGui::TreeNode("Operation", "Operation #%zu", i);
            ImGui::SameLine();
            ImGui::TextUnformatted(framebufferOperationKindName(list[i].type));
            if (open) {
                ImGui::Indent();
                emit(framebufferOperationLines(list[i]));
                ImGui::Unindent();
                ImGui::TreePop();
            }
            ImGui::PopID();
        }
        ImGui::TreePop();
    }

    // transformsIndex selects one entry in each per-transform list, and each list is checked on
    // its own, so a missing entry only leaves out that part. Clip ratios are stored four per
    // transform: t = 2 needs entries 8 to 11, so the list must hold at least 12.
    void projectionTransforms(const Projection& projection) {
        const DrawData& d = workload.drawData;
        const uint32_t t = projection.transformsIndex;
        ImGui::NewLine();
        if (t < d.rspViewports.size() && size_t(t) * 4 + 3 < d.viewportClipRatios.size()) {
            const RSPViewport& v = d.rspViewports[t];
            const int16_t* clip = &d.viewportClipRatios[size_t(t) * 4];
            ImGui::Text("Viewport Scale: %f %f %f", double(v.scale.x), double(v.scale.y), double(v.scale.z));
            ImGui::Text("Viewport Translate: %f %f %f", double(v.translate.x), double(v.translate.y),
                        double(v.translate.z));
            ImGui::Text("Viewport Clip Ratios: %d %d %d %d", clip[0], clip[1], clip[2], clip[3]);
            const QuarterPixelRect rect = viewportRect(v, clip);
            ImGui::Text("Viewport Rect: %d %d %d %d", rect.ulx, rect.uly, rect.lrx, rect.lry);
        }
        ImGui::NewLine();
        ImGui::TextUnformatted("Matrix group:");
        groupLine(d, d.viewProjTransformGroups, t);
        if (t < d.viewTransforms.size()) {
            matrixLines("View (estimate):", d.viewTransforms[t]);
        }
        if (t < d.projTransforms.size()) {
            matrixLines("Projection (estimate):", d.projTransforms[t]);
        }
        if (t < d.viewProjTransforms.size()) {
            matrixLines("Merged projection (RSP):", d.viewProjTransforms[t]);
        }
        ImGui::NewLine();
    }

    void tileTools(const DrawCall& call, const DrawCallTile& tile) {
        if (tile.fromFramebuffer != 0) {
            // The tile's hash is the id of the tile copy it samples.
            const TreeLines lines =
                framebuffers != nullptr ? tileCopyLines(*framebuffers, tile.textureHash) : TreeLines{};
            // tileCopyLines puts its header first, so lines[0] labels the tree node and the
            // remaining lines form its body. An unknown id or a null framebuffer manager gives an
            // empty list and therefore no node.
            if (!lines.empty() && ImGui::TreeNode("Tile Copy", "%s", lines[0].text.c_str())) {
                emit(TreeLines(lines.begin() + 1, lines.end()));
                ImGui::TreePop();
            }
        }
        // Without a texture cache, neither the replacement tools nor the TMEM dump can be offered.
        if (textureCache == nullptr) {
            return;
        }
        if (tile.fromFramebuffer == 0) {
            // The shift is Auto only when filter bits 12 and 13 of the high other mode word are
            // nonzero and cycleType() is not 2; otherModeHighLines labels a zero filter value
            // G_TF_POINT. Tiles sampled from a framebuffer get no replacement tools.
            const uint32_t omH = uint32_t(call.otherMode >> 32);
            const bool filtered = ((omH >> 12) & 3) != 0 && call.cycleType() != 2;
            drawTextureReplacementTools(*textureCache, popups, tile.textureHash,
                                        filtered ? ReplacementShift::Auto : ReplacementShift::None);
        }
        if (ImGui::Button("Dump TMEM")) {
            uint32_t index = 0;
            // The dump runs only when the cache resolves the hash to an index; otherwise pressing
            // the button does nothing.
            if (textureCache->useTextureIndex(tile.textureHash, workload.submissionFrame, index)) {
                dumpTextureTMEM(textureCache->getTexture(index));
            }
        }
    }

    // Shows the addresses, group and matrix for one world transform index. The lambda falls back
    // to 0, so a missing address prints as 0x00000000, and the matrix is left out when the index
    // is past its list.
    void modelMatrix(const char* prefix, uint32_t index) {
        const DrawData& d = workload.drawData;
        const auto address = [&](const std::vector<uint32_t>& list) { return index < list.size() ? list[index] : 0u; };
        ImGui::Text("%s matrix segmented address: 0x%08X", prefix, address(d.worldTransformSegmentedAddresses));
        ImGui::Text("%s matrix physical address: 0x%08X", prefix, address(d.worldTransformPhysicalAddresses));
        ImGui::Text("%s matrix group:", prefix);
        groupLine(d, d.worldTransformGroups, index);
        if (index < d.worldTransforms.size()) {
            matrixLines((std::string(prefix) + " matrix:").c_str(), d.worldTransforms[index]);
        }
    }

    // A call's loads occupy loadCount consecutive entries starting at loadIndex, and the loop
    // stops early at the end of the list. In a frame with openSelection set, each node is forced
    // open or closed by comparing its absolute index with selectedLoadIndex, and the open match is
    // scrolled into view.
    void callLoads(const DrawCall& call) {
        const DrawData& d = workload.drawData;
        for (uint32_t i = 0; i < call.loadCount; i++) {
            const size_t index = size_t(call.loadIndex) + i;
            if (index >= d.loadOperations.size()) {
                break;
            }
            LoadOperation operation;
            std::memcpy(static_cast<void*>(&operation), &d.loadOperations[index], sizeof(operation));
            ImGui::PushID(int(i));
            if (debugger.openSelection) {
                ImGui::SetNextItemOpen(int64_t(index) == debugger.selectedLoadIndex);
            }
            if (ImGui::TreeNode("Load operation", "Load operation #%d:", int(i))) {
                if (debugger.openSelection && int64_t(index) == debugger.selectedLoadIndex) {
                    ImGui::SetScrollHereY(0.0f);
                }
                ImGui::Indent();
                emit(loadOperationLines(operation));
                ImGui::Unindent();
                ImGui::TreePop();
            }
            ImGui::PopID();
        }
    }

    // Uses the same layout as callLoads, driven by tileIndex, tileCount and selectedTileIndex. An
    // open tile also gets the tile copy, replacement and TMEM dump tools from tileTools.
    void callTiles(const DrawCall& call) {
        const DrawData& d = workload.drawData;
        for (uint32_t i = 0; i < call.tileCount; i++) {
            const size_t index = size_t(call.tileIndex) + i;
            if (index >= d.callTiles.size()) {
                break;
            }
            DrawCallTile tile;
            std::memcpy(static_cast<void*>(&tile), &d.callTiles[index], sizeof(tile));
            ImGui::PushID(int(i));
            if (debugger.openSelection) {
                ImGui::SetNextItemOpen(int64_t(index) == debugger.selectedTileIndex);
            }
            const bool open = ImGui::TreeNode("Texture tile", "Texture tile #%d:", int(i));
            if (open) {
                if (debugger.openSelection && int64_t(index) == debugger.selectedTileIndex) {
                    ImGui::SetScrollHereY(0.0f);
                }
                ImGui::Indent();
                emit(callTileLines(tile));
                tileTools(call, tile);
                ImGui::Unindent();
                ImGui::TreePop();
            }
            ImGui::PopID();
        }
    }

    void callBody(const FramebufferPair& pair, const Projection& projection, const DrawCall& call) {
        // Clicking only records a request. The key is built from the call and the shared callTiles
        // list, and createRequest tells the caller to act on it.
        if (ImGui::Button("Create draw call mod")) {
            key = makeDrawCallKey(call, workload.drawData.callTiles);
            createRequest = true;
        }
        emit(drawAttributeLines(call.attributes));
        if (projection.type == Projection::Rectangle) {
            ImGui::NewLine();
            const QuarterPixelRect& r = call.rect;
            // Rect coordinates are in quarter pixels, so a ulx of 40 prints as 10.00.
            ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry, r.ulx / 4.0,
                        r.uly / 4.0, r.lrx / 4.0, r.lry / 4.0);
            // Dsdx and Dtdy are printed raw and also divided by 1024, so a raw value of 1024 reads
            // as 1.000000.
            ImGui::Text("Dsdx: %u (%0.6f)", uint32_t(int32_t(call.rectDsdx)), call.rectDsdx / 1024.0);
            ImGui::Text("Dtdy: %u (%0.6f)", uint32_t(int32_t(call.rectDtdy)), call.rectDtdy / 1024.0);
        }
        ImGui::NewLine();
        ImGui::Text("Triangle count: %u", call.triangleCount);
        // Transformed projections show per-vertex data reached through the face index list; all
        // other projections show raw triangle corners.
        if (projection.usesTransforms()) {
            ImGui::Text("Face Indices Start: %u", call.faceIndexStart);
            if (ImGui::TreeNode("Vertex contents")) {
                emit(vertexContentLines(workload, call));
                ImGui::TreePop();
            }
            if (ImGui::TreeNode("Min/Max model matrix", "Min/Max model matrix: %u/%u", uint32_t(call.minWorldIndex),
                                uint32_t(call.maxWorldIndex))) {
                ImGui::Indent();
                modelMatrix("Min", call.minWorldIndex);
                modelMatrix("Max", call.maxWorldIndex);
                ImGui::Unindent();
                ImGui::TreePop();
            }
            ImGui::NewLine();
        } else if (ImGui::TreeNode("Triangle contents")) {
            emit(triangleContentLines(workload, call));
            ImGui::TreePop();
        }
        callLoads(call);
        callTiles(call);
        // The 64-bit combine word is split into its low and high halves, which the combiner text
        // functions decode per cycle. Both cycles are listed even for a one-cycle call.
        const uint32_t combineL = uint32_t(call.combine);
        const uint32_t combineH = uint32_t(call.combine >> 32);
        if (ImGui::TreeNode("Combine", "Combine: %u %u", combineL, combineH)) {
            for (uint32_t cycle = 0; cycle < 2; cycle++) {
                ImGui::Text("Cycle #%u:", cycle);
                ImGui::Indent();
                ImGui::Text("Color: %s", colorCombinerText(combineL, combineH, cycle).c_str());
                ImGui::Text("Alpha: %s", alphaCombinerText(combineL, combineH, cycle).c_str());
                ImGui::Unindent();
            }
            ImGui::TreePop();
        }
        // Other mode is split the same way. The low-word view also receives the high word because
        // the blender analysis reads the cycle type from it.
        const uint32_t omL = uint32_t(call.otherMode);
        const uint32_t omH = uint32_t(call.otherMode >> 32);
        if (ImGui::TreeNode("Other mode low", "Other mode low: %u", omL)) {
            ImGui::Indent();
            emit(otherModeLowLines(omL, omH));
            ImGui::Unindent();
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Other mode high", "Other mode high: %u", omH)) {
            ImGui::Indent();
            emit(otherModeHighLines(omH));
            ImGui::Unindent();
            ImGui::TreePop();
        }
        if (ImGui::TreeNode("Geometry mode", "Geometry mode: %u", call.geometryMode)) {
            ImGui::Indent();
            emit(geometryModeLines(call));
            ImGui::Unindent();
            ImGui::TreePop();
        }
        emit(callParameterLines(pair, call));
        if (ImGui::Button("Dump Pixel Shader")) {
            dumpShaderText(call.shaderDescription, true);
        }
        ImGui::SameLine();
        if (ImGui::Button("Dump Vertex Shader")) {
            dumpShaderText(call.shaderDescription, false);
        }
    }

    // Each draw call gets a collapsing header labelled by its index. forcedOpen is true only when
    // the pair and projection both match the selection in a selection-opening frame, so forceCall
    // picks out the selected call, forces it open and scrolls to it. A call is highlighted when
    // any enclosing header or its own header is hovered.
    void projectionBody(uint32_t j, FramebufferPair& pair, bool hovered, bool forcedOpen) {
        Projection& projection = pair.projections[j];
        const QuarterPixelRect& s = projection.scissor;
        ImGui::Text("Scissor: %d %d %d %d", s.ulx, s.uly, s.lrx, s.lry);
        ImGui::NewLine();
        if (projection.usesTransforms()) {
            projectionTransforms(projection);
        }
        for (uint32_t c = 0; c < projection.drawCallCount && c < projection.drawCalls.size(); c++) {
            DrawCall& call = projection.drawCalls[c];
            ImGui::PushID(int(c));
            const bool forceCall = forcedOpen && c == debugger.selectedCall;
            if (debugger.openSelection) {
                ImGui::SetNextItemOpen(forceCall);
            }
            const std::string label = "Call #" + std::to_string(c);
            const bool open = ImGui::CollapsingHeader(label.c_str());
            if (forceCall) {
                ImGui::SetScrollHereY(0.0f);
            }
            if (hovered || ImGui::IsItemHovered()) {
                call.highlightColor = HoverHighlightColor;
            }
            if (open) {
                ImGui::Indent();
                callBody(pair, projection, call);
                ImGui::Unindent();
            }
            ImGui::PopID();
        }
    }

    // Lists the pair's own fields and its start and end operations, then one header per
    // projection. Hovering the pair header or a projection header highlights that projection's
    // calls: through colorCalls when the header is closed, and through projectionBody when it is
    // open.
    void pairBody(uint32_t p, FramebufferPair& pair, bool pairHovered, bool pairForced) {
        ImGui::Indent();
        emit(framebufferPairLines(pair));
        operations("Framebuffer Operations(Start)", pair.startOperations);
        operations("Framebuffer Operations(End)", pair.endOperations);
        for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
            ImGui::PushID(int(j));
            const bool forced = pairForced && j == debugger.selectedProjection;
            if (debugger.openSelection) {
                ImGui::SetNextItemOpen(forced);
            }
            const bool open = ImGui::CollapsingHeader(projectionLabel(workload, p, j).c_str());
            const bool hovered = pairHovered || ImGui::IsItemHovered();
            if (open) {
                ImGui::Indent();
                projectionBody(j, pair, hovered, forced);
                ImGui::Unindent();
            } else if (hovered) {
                colorCalls(pair.projections[j]);
            }
            ImGui::PopID();
        }
        ImGui::Unindent();
    }

    // Top level of the framebuffer tree, with one header per pair up to both pairCount and the
    // vector size. Each pair index is pushed as an ID, so identical labels in different pairs do
    // not collide. Hovering a closed pair header highlights the calls of all its projections.
    void pairs() {
        for (uint32_t p = 0; p < workload.pairCount && p < workload.framebufferPairs.size(); p++) {
            FramebufferPair& pair = workload.framebufferPairs[p];
            ImGui::PushID(int(p));
            // Forced open (and scrolled to) only in the frame that asks for the selection.
            const bool forced = debugger.openSelection && p == debugger.selectedPair;
            // SetNextItemOpen runs only while a selection is being opened. In that frame every
            // other header is closed; in other frames the user's own open state is kept.
            if (debugger.openSelection) {
                ImGui::SetNextItemOpen(forced);
            }
            const bool open = ImGui::CollapsingHeader(framebufferPairLabel(p).c_str());
            const bool hovered = ImGui::IsItemHovered();
            if (open) {
                pairBody(p, pair, hovered, forced);
            } else if (hovered) {
                for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
                    colorCalls(pair.projections[j]);
                }
            }
            ImGui::PopID();
        }
    }

    // Highlights the draw calls one S2D command produced, given as a pair, a projection and a
    // range of calls. An out-of-range pair or projection does nothing. The end is computed in 64
    // bits, so callIndex 0xFFFFFFFF with callCount 2 gives 0x100000001 instead of wrapping to 1,
    // and the loop also stops at the vector size.
    void colorCommandCalls(const S2DCommand& command) {
        if (command.pairIndex >= workload.framebufferPairs.size()) {
            return;
        }
        FramebufferPair& pair = workload.framebufferPairs[command.pairIndex];
        if (command.projectionIndex >= pair.projections.size()) {
            return;
        }
        std::vector<DrawCall>& calls = pair.projections[command.projectionIndex].drawCalls;
        const uint64_t end = uint64_t(command.callIndex) + command.callCount;
        for (uint64_t c = command.callIndex; c < end && c < calls.size(); c++) {
            calls[c].highlightColor = HoverHighlightColor;
        }
    }

    // Skipped when there are no commands. Hovering the section header highlights the calls of
    // every command, while hovering one command's header highlights only its range. An open
    // command offers replacement tools for its texture hash with Auto shift when a texture cache
    // exists.
    void s2dCommands() {
        if (workload.s2dCommands.empty()) {
            return;
        }
        const bool open = ImGui::CollapsingHeader("S2D Commands");
        if (ImGui::IsItemHovered()) {
            for (const S2DCommand& command : workload.s2dCommands) {
                colorCommandCalls(command);
            }
        }
        if (!open) {
            return;
        }
        ImGui::Indent();
        for (size_t i = 0; i < workload.s2dCommands.size(); i++) {
            const S2DCommand& command = workload.s2dCommands[i];
            ImGui::PushID(int(i));
            const std::string label = "Command #" + std::to_string(i);
            const bool commandOpen = ImGui::CollapsingHeader(label.c_str());
            if (ImGui::IsItemHovered()) {
                colorCommandCalls(command);
            }
            if (commandOpen && textureCache != nullptr) {
                drawTextureReplacementTools(*textureCache, popups, command.textureHash, ReplacementShift::Auto);
            }
            ImGui::PopID();
        }
        ImGui::Unindent();
    }

    void records() {
        const DrawData& d = workload.drawData;
        // Each record section appears only when its data is non-empty.
        if (!workload.warnings.empty() && ImGui::CollapsingHeader("Warnings")) {
            ImGui::Indent();
            for (size_t i = 0; i < workload.warnings.size(); i++) {
                ImGui::PushID(int(i));
                // A clicked warning becomes a selection through selectWarning. Because records
                // runs before pairs, the selected headers can open later in this same frame.
                if (ImGui::Selectable(workload.warnings[i].message.c_str())) {
                    selectWarning(debugger, workload, workload.warnings[i]);
                }
                ImGui::PopID();
            }
            ImGui::Unindent();
        }
        s2dCommands();
        if (!d.rspFog.empty() && ImGui::CollapsingHeader("Fog")) {
            for (size_t i = 0; i < d.rspFog.size(); i++) {
                ImGui::Text("Fog #%zu: Mul %f Offset %f", i, double(d.rspFog[i].mul), double(d.rspFog[i].offset));
            }
        }
        if (!d.rspLights.empty() && ImGui::CollapsingHeader("Lights")) {
            for (size_t i = 0; i < d.rspLights.size(); i++) {
                const RSPLight& l = d.rspLights[i];
                ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", i,
                            double(l.posDir.x), double(l.posDir.y), double(l.posDir.z), double(l.col.x),
                            double(l.col.y), double(l.col.z), double(l.colc.x), double(l.colc.y), double(l.colc.z),
                            l.kc, l.kl, l.kq);
            }
        }
        if (!d.rspLookAt.empty() && ImGui::CollapsingHeader("LookAt")) {
            for (size_t i = 0; i < d.rspLookAt.size(); i++) {
                const RSPLookAt& l = d.rspLookAt[i];
                ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", i, double(l.x.x), double(l.x.y), double(l.x.z),
                            double(l.y.x), double(l.y.y), double(l.y.z));
            }
        }
        // modifyPosUints holds word pairs. In the first word, the low bit picks Z or XY and the
        // remaining bits are the index; the second word is the raw value. A first word of 7 prints
        // Modify Z #3, and a trailing unpaired word is ignored.
        if (d.modifyPosUints.size() >= 2 && ImGui::CollapsingHeader("Modify")) {
            for (size_t i = 0; i + 1 < d.modifyPosUints.size(); i += 2) {
                const uint32_t word = d.modifyPosUints[i];
                ImGui::TextUnformatted((word & 1) ? "Modify Z" : "Modify XY");
                ImGui::SameLine();
                ImGui::Text("#%u: %u (Raw value)", word >> 1, d.modifyPosUints[i + 1]);
            }
        }
        ImGui::NewLine();
    }
};

} // namespace

// The TreeWalk is rebuilt on every call with a default ReplacementPopups. key and createRequest
// are written only when a draw call mod button is pressed.
void drawFrameTree(DebuggerState& debugger, const VI& vi, Workload& workload,
                   const FramebufferManager* framebuffers, TextureCache* textureCache, DrawCallKey& key,
                   bool& createRequest) {
    if (ImGui::CollapsingHeader("VI")) {
        ImGui::Indent();
        emit(viLines(vi));
        ImGui::Unindent();
    }
    TreeWalk walk{debugger, workload, framebuffers, textureCache, key, createRequest, ReplacementPopups{}};
    walk.records();
    walk.pairs();
}

} // namespace Kova
