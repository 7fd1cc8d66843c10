#pragma once
// The immediate-mode context of the inspector's 3D tool graphics: stacks of drawing state
// and, per layer, vertex lists of triangles, lines and points and a list of texts. Each
// frame the lists start empty; at the frame's end they become draw lists, the unsorted
// ones as they are and the sorted ones back to front from the viewer.
#include <array>
#include <cstdint>
#include <vector>

namespace Kova {

class GizmoContext {
public:
    enum PrimitiveKind : uint32_t { Triangles = 0, Lines = 1, Points = 2, NoPrimitive = 3 };
    static constexpr uint32_t KindCount = 3;
    static constexpr uint32_t KeyCount = 5;
    static constexpr uint32_t CullPlaneCount = 6;
    // The 32-bit FNV-1a offset basis: the identifier stack's first entry.
    static constexpr uint32_t IdentifierBasis = 0x811C9DC5u;

    struct Vertex {
        float position[4];
        uint32_t value;
    };
    using VertexList = std::vector<Vertex>;

    struct TextItem {
        float position[4];
        uint32_t color;
        uint32_t textOffset;
        uint32_t textLength;
    };

    struct DrawList {
        uint32_t layerId;
        uint32_t kind;
        const Vertex* vertices;
        uint32_t vertexCount;
    };

    struct TextDrawList {
        uint32_t layerId;
        const TextItem* items;
        uint32_t itemCount;
        const char* text;
    };

    struct Matrix {
        float m[16];
    };

    GizmoContext();
    ~GizmoContext();
    GizmoContext(const GizmoContext&) = delete;
    GizmoContext& operator=(const GizmoContext&) = delete;

    // Makes the layer of that id current, creating its lists first when the id is new.
    void pushLayerId(uint32_t layerId);
    void beginFrame();
    void endFrame();
    // Orders each layer's sorted primitives back to front and appends them to the draw lists.
    void sortPrimitives();

    // The vertex list of a layer's primitives of a kind.
    VertexList& unsortedList(uint32_t layer, uint32_t kind) { return unsortedLists[layer * KindCount + kind]; }
    VertexList& sortedList(uint32_t layer, uint32_t kind) { return sortedLists[layer * KindCount + kind]; }

    // Gizmo state.
    bool local = false;
    uint32_t mode = 0;
    std::array<uint32_t, 4> identifiers{};
    float hotDepth = 0.0f;

    // Stacks of drawing state.
    std::vector<Matrix> matrixStack;
    std::vector<uint32_t> wordStack;
    std::vector<float> firstFloatStack;
    std::vector<float> secondFloatStack;
    std::vector<bool> sortingStack;
    std::vector<uint32_t> layerIdStack;
    std::vector<uint32_t> identifierStack;

    // Layers: the index of a layer is its position in layerIds.
    std::vector<uint32_t> layerIds;
    std::vector<VertexList> unsortedLists;
    std::vector<VertexList> sortedLists;
    std::vector<std::vector<TextItem>> textLists;
    std::vector<char> textBuffer;
    uint32_t currentLayer = 0;
    uint32_t primitiveCount = 0;
    uint32_t primitiveKind = NoPrimitive;

    // Output.
    std::vector<DrawList> drawLists;
    std::vector<TextDrawList> textDrawLists;
    bool sorted = false;
    bool ended = false;

    // Input, set by the embedding code.
    std::array<bool, KeyCount> keyDown{};
    std::array<std::array<float, 4>, CullPlaneCount> cullPlanes{};
    std::array<float, 3> viewOrigin{};
    std::array<float, 3> viewDirection{};
    bool skipFirstPlane = false;

    // Per-frame copies.
    std::array<bool, KeyCount> keysThisFrame{};
    std::array<bool, KeyCount> keysLastFrame{};
    std::array<std::array<float, 4>, CullPlaneCount> activeCullPlanes{};
    uint32_t activeCullPlaneCount = 0;

private:
    bool keyPressed(uint32_t key) const { return keysThisFrame[key] && !keysLastFrame[key]; }
    void clearIdentifiers();
};

} // namespace Kova
