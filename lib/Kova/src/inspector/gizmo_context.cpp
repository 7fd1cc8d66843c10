/*
 * Collects gizmo geometry and text for one frame into vertex lists kept per layer and per
 * primitive kind, then turns them into draw lists. The constructor seeds every state stack with a
 * base entry and registers layer 0. beginFrame empties the lists but keeps their storage,
 * normalizes the view direction, compacts the active cull planes and applies the mode keys.
 * endFrame emits the unsorted lists, orders the sorted lists back to front through sortPrimitives,
 * and emits the text. The draw lists hold raw pointers into those lists and into textBuffer, so
 * they only describe the current frame.
 */
#include "kova/gizmo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace Kova {

namespace {

// Vertices per primitive for kinds 0, 1 and 2. The sort walks each list in steps of this count, so
// list sizes are expected to be multiples of it.
constexpr uint32_t verticesPerPrimitive[GizmoContext::KindCount] = {3, 2, 1};

// Pairs a primitive's mean squared distance from viewOrigin with a pointer to its first vertex.
struct SortEntry {
    float key;
    const GizmoContext::Vertex* primitive;
};

// Kept between frames, one per primitive kind, so that the sort allocates only while the
// scene grows.
std::vector<SortEntry> sortScratch[GizmoContext::KindCount];

// Sorts by descending key so the farthest primitives come first. std::qsort is not stable, so
// primitives with equal keys may end up in any order.
int compareFarthestFirst(const void* a, const void* b) {
    const float keyA = static_cast<const SortEntry*>(a)->key;
    const float keyB = static_cast<const SortEntry*>(b)->key;
    if (keyA < keyB) {
        return 1;
    }
    if (keyA > keyB) {
        return -1;
    }
    return 0;
}

constexpr GizmoContext::Matrix identityMatrix() {
    return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

} // namespace

// Infinite cull planes count as inactive in beginFrame, so no culling applies until a plane is
// set. Each stack starts with one base entry so its top is always defined.
GizmoContext::GizmoContext() {
    hotDepth = std::numeric_limits<float>::max();
    for (auto& plane : cullPlanes) {
        plane.fill(std::numeric_limits<float>::infinity());
    }
    matrixStack.push_back(identityMatrix());
    wordStack.push_back(0xFFFFFFFFu);
    firstFloatStack.push_back(1.0f);
    secondFloatStack.push_back(1.0f);
    sortingStack.push_back(false);
    pushLayerId(0);
    identifierStack.push_back(IdentifierBasis);
}

GizmoContext::~GizmoContext() = default;

// A linear search keeps the layers in first-use order. A new layer appends one unsorted and one
// sorted list per kind, plus one text list, so these stay in step with layerIds. currentLayer
// holds the position in layerIds, not the id.
void GizmoContext::pushLayerId(uint32_t layerId) {
    uint32_t index = 0;
    while (index < layerIds.size() && layerIds[index] != layerId) {
        index++;
    }
    if (index == layerIds.size()) {
        layerIds.push_back(layerId);
        for (uint32_t kind = 0; kind < KindCount; kind++) {
            unsortedLists.emplace_back();
            sortedLists.emplace_back();
        }
        textLists.emplace_back();
    }
    layerIdStack.push_back(layerId);
    currentLayer = index;
}

void GizmoContext::clearIdentifiers() {
    identifiers.fill(0);
    hotDepth = std::numeric_limits<float>::max();
}

void GizmoContext::beginFrame() {
    primitiveCount = 0;
    primitiveKind = NoPrimitive;
    // Counts go to zero; the storage stays for the next frame.
    for (VertexList& list : unsortedLists) {
        list.clear();
    }
    for (VertexList& list : sortedLists) {
        list.clear();
    }
    for (std::vector<TextItem>& list : textLists) {
        list.clear();
    }
    drawLists.clear();
    textDrawLists.clear();
    textBuffer.clear();
    sorted = false;
    ended = false;

    // A zero direction has no length: its components become not-a-number.
    const float length = std::sqrt(viewDirection[0] * viewDirection[0] + viewDirection[1] * viewDirection[1] +
                                   viewDirection[2] * viewDirection[2]);
    for (float& component : viewDirection) {
        component /= length;
    }

    // Keeps the previous frame's key state alongside this frame's for keyPressed.
    keysLastFrame = keysThisFrame;
    keysThisFrame = keyDown;

    activeCullPlaneCount = 0;
    // Moves the usable planes to the front. A plane whose fourth component is infinite is left
    // out, and so is plane 0 when skipFirstPlane is set.
    for (uint32_t i = 0; i < CullPlaneCount; i++) {
        if (i == 0 && skipFirstPlane) {
            continue;
        }
        if (std::isinf(cullPlanes[i][3])) {
            continue;
        }
        activeCullPlanes[activeCullPlaneCount++] = cullPlanes[i];
    }

    bool modeSet = true;
    // Keys 4, 2 and 3 select modes 0, 1 and 2, checked in that order. A mode change or a local
    // toggle clears the identifiers and resets hotDepth to its maximum.
    if (keyPressed(4)) {
        mode = 0;
    } else if (keyPressed(2)) {
        mode = 1;
    } else if (keyPressed(3)) {
        mode = 2;
    } else {
        modeSet = false;
    }
    if (modeSet) {
        clearIdentifiers();
    }
    if (keyPressed(1)) {
        local = !local;
        clearIdentifiers();
    }
}

void GizmoContext::endFrame() {
    ended = true;
    // Unsorted lists are emitted before any sorted geometry, layer by layer and kind by kind.
    for (uint32_t layer = 0; layer < layerIds.size(); layer++) {
        for (uint32_t kind = 0; kind < KindCount; kind++) {
            const VertexList& list = unsortedList(layer, kind);
            if (!list.empty()) {
                drawLists.push_back({layerIds[layer], kind, list.data(), uint32_t(list.size())});
            }
        }
    }
    // sortPrimitives may already have run this frame; its flag stops the sorted draws from being
    // appended twice.
    if (!sorted) {
        sortPrimitives();
    }
    for (uint32_t layer = 0; layer < layerIds.size(); layer++) {
        const std::vector<TextItem>& items = textLists[layer];
        if (!items.empty()) {
            // Every text entry points at the start of the same textBuffer.
            textDrawLists.push_back({layerIds[layer], items.data(), uint32_t(items.size()), textBuffer.data()});
        }
    }
}

void GizmoContext::sortPrimitives() {
    for (uint32_t layer = 0; layer < layerIds.size(); layer++) {
        for (uint32_t kind = 0; kind < KindCount; kind++) {
            std::vector<SortEntry>& scratch = sortScratch[kind];
            // Cleared before the empty check so that a previous layer's entries never reach this
            // layer's merge below.
            scratch.clear();
            VertexList& list = sortedList(layer, kind);
            if (list.empty()) {
                continue;
            }
            const uint32_t n = verticesPerPrimitive[kind];
            const size_t primitiveTotal = list.size() / n;
            scratch.reserve(std::max<size_t>(8, primitiveTotal));
            for (size_t p = 0; p < primitiveTotal; p++) {
                const Vertex* first = &list[p * n];
                // Example: a two-vertex primitive at squared distances 4 and 16 gets the key (4 +
                // 16) / 2 = 10.
                float key = 0.0f;
                for (uint32_t v = 0; v < n; v++) {
                    const float dx = first[v].position[0] - viewOrigin[0];
                    const float dy = first[v].position[1] - viewOrigin[1];
                    const float dz = first[v].position[2] - viewOrigin[2];
                    key += dx * dx + dy * dy + dz * dz;
                }
                scratch.push_back({key / float(n), first});
            }
            std::qsort(scratch.data(), scratch.size(), sizeof(SortEntry), &compareFarthestFirst);
            VertexList reordered;
            reordered.reserve(std::max<size_t>(8, list.size()));
            // Rebuilds the list in sorted order, so scratch entry i now describes the vertices
            // starting at i * n in the list.
            for (const SortEntry& entry : scratch) {
                reordered.insert(reordered.end(), entry.primitive, entry.primitive + n);
            }
            list.swap(reordered);
        }

        if (sortScratch[0].empty() && sortScratch[1].empty() && sortScratch[2].empty()) {
            continue;
        }
        // Merges the three sorted kinds by key and emits the farthest remaining primitive at each
        // step. Example: keys 9 and 4 for kind 0 and key 6 for kind 1 give kind 0, then kind 1,
        // then kind 0.
        size_t next[KindCount] = {0, 0, 0};
        const auto left = [&](uint32_t kind) { return next[kind] < sortScratch[kind].size(); };
        uint32_t current = 0;
        bool firstOfLayer = true;
        while (left(0) || left(1) || left(2)) {
            if (!left(current)) {
                current = (current + 1) % KindCount;
                continue;
            }
            uint32_t picked = current;
            for (uint32_t step = 1; step < KindCount; step++) {
                const uint32_t other = (current + step) % KindCount;
                // The strict greater-than keeps the current kind on ties, so runs of one kind stay
                // together and can be merged into one draw.
                if (left(other) && sortScratch[other][next[other]].key > sortScratch[picked][next[picked]].key) {
                    picked = other;
                }
            }
            current = picked;
            const uint32_t n = verticesPerPrimitive[picked];
            // Same-kind primitives taken one after another are contiguous in the reordered list,
            // so one draw just grows by n vertices. firstOfLayer stops a merge into a draw from
            // another layer, or into this layer's unsorted draw, whose vertices live in a
            // different list.
            if (!firstOfLayer && drawLists.back().layerId == layerIds[layer] && drawLists.back().kind == picked) {
                drawLists.back().vertexCount += n;
            } else {
                const Vertex* first = sortedList(layer, picked).data() + next[picked] * n;
                drawLists.push_back({layerIds[layer], picked, first, n});
            }
            firstOfLayer = false;
            next[picked]++;
        }
    }
    sorted = true;
}

} // namespace Kova
