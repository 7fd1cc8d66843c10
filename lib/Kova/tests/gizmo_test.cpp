// The inspector's 3D gizmo context: frame start (keys, cull planes, view direction),
// layers, and the back-to-front merge of sorted primitives into draw lists.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <kova/gizmo.h>

namespace gizmo_test {

using Kova::GizmoContext;

// A vertex on the x axis at that squared distance from the origin.
GizmoContext::Vertex at(float squaredDistance, uint32_t tag) {
    // Taking the square root puts the vertex at a distance whose square is the argument, so a case
    // can be written in squared distances and its tags compared with those numbers directly; w is
    // 1.
    return {{std::sqrt(squaredDistance), 0.0f, 0.0f, 1.0f}, tag};
}

// A line is two vertices pushed onto the layer's sorted Lines list, both with the same tag, so one
// line shows up in a draw list as a pair such as 9, 9.
void addLine(GizmoContext& context, uint32_t layer, float squaredDistance, uint32_t tag) {
    context.sortedList(layer, GizmoContext::Lines).push_back(at(squaredDistance, tag));
    context.sortedList(layer, GizmoContext::Lines).push_back(at(squaredDistance, tag));
}

// Three vertices with equal tags make one triangle, which shows up in a draw list as, for example,
// 5, 5, 5.
void addTriangle(GizmoContext& context, uint32_t layer, float squaredDistance, uint32_t tag) {
    for (int v = 0; v < 3; v++) {
        context.sortedList(layer, GizmoContext::Triangles).push_back(at(squaredDistance, tag));
    }
}

// Only the first vertexCount vertices belong to the entry, so the loop stops there rather than at
// the end of the vertex storage; each tag is read back from the vertex's value field.
std::vector<uint32_t> tagsOf(const GizmoContext::DrawList& list) {
    std::vector<uint32_t> tags;
    for (uint32_t i = 0; i < list.vertexCount; i++) {
        tags.push_back(list.vertices[i].value);
    }
    return tags;
}

// A new context holds one entry on every stack and a single layer with id 0, which owns three
// unsorted lists, three sorted lists and one text list.
TEST(GizmoContextTest, ConstructionSetsTheFirstEntriesAndLayerZero) {
    GizmoContext context;
    // The hot depth starts at the largest float, the same value beginFrame restores when it clears
    // the identifiers.
    EXPECT_EQ(context.hotDepth, std::numeric_limits<float>::max());
    ASSERT_EQ(context.matrixStack.size(), 1u);
    EXPECT_EQ(context.matrixStack[0].m[0], 1.0f);
    EXPECT_EQ(context.matrixStack[0].m[1], 0.0f);
    EXPECT_EQ(context.matrixStack[0].m[15], 1.0f);
    EXPECT_EQ(context.wordStack, std::vector<uint32_t>{0xFFFFFFFFu});
    EXPECT_EQ(context.firstFloatStack, std::vector<float>{1.0f});
    EXPECT_EQ(context.secondFloatStack, std::vector<float>{1.0f});
    EXPECT_EQ(context.sortingStack, std::vector<bool>{false});
    EXPECT_EQ(context.layerIdStack, std::vector<uint32_t>{0});
    EXPECT_EQ(context.identifierStack, std::vector<uint32_t>{0x811C9DC5u});
    EXPECT_EQ(context.layerIds, std::vector<uint32_t>{0});
    EXPECT_EQ(context.unsortedLists.size(), 3u);
    EXPECT_EQ(context.sortedLists.size(), 3u);
    EXPECT_EQ(context.textLists.size(), 1u);
    // Cull plane 5 starts with an infinite distance, so no plane from the constructor becomes
    // active (see the first case of the cull-plane test).
    EXPECT_TRUE(std::isinf(context.cullPlanes[5][3]));
}

// Every pushLayerId call appends to layerIdStack, but a new layer with its seven lists is added
// only for an id not seen before; currentLayer is that id's index in creation order.
TEST(GizmoContextTest, PushLayerIdCreatesListsOnlyForNewIds) {
    GizmoContext context;
    context.pushLayerId(7);
    context.pushLayerId(9);
    EXPECT_EQ(context.currentLayer, 2u);
    // Id 7 already exists as layer 1, so the list counts stay at three layers and only the current
    // layer and the stack change.
    context.pushLayerId(7);
    EXPECT_EQ(context.currentLayer, 1u);
    context.pushLayerId(0);
    EXPECT_EQ(context.currentLayer, 0u);
    EXPECT_EQ(context.layerIds, (std::vector<uint32_t>{0, 7, 9}));
    EXPECT_EQ(context.unsortedLists.size(), 9u);
    EXPECT_EQ(context.sortedLists.size(), 9u);
    EXPECT_EQ(context.textLists.size(), 3u);
    EXPECT_EQ(context.layerIdStack, (std::vector<uint32_t>{0, 7, 9, 7, 0}));
}

// Even a frame with nothing in it is marked sorted and ended by endFrame.
TEST(GizmoContextTest, EmptyFrameHasNoDrawListsAndIsSorted) {
    GizmoContext context;
    context.beginFrame();
    context.endFrame();
    EXPECT_TRUE(context.drawLists.empty());
    EXPECT_TRUE(context.textDrawLists.empty());
    EXPECT_TRUE(context.sorted);
    EXPECT_TRUE(context.ended);
}

// Each plane's distance is set to its own index, so the list of active distances shows which
// planes survived and in what order; infinite distances of either sign are left out, and
// skipFirstPlane drops plane 0.
TEST(GizmoContextTest, CullPlanesWithAFiniteDistanceBecomeActive) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<int> finitePlanes;
        bool skipFirstPlane;
        float lastDistance;
        std::vector<float> expectedDistances;
    };
    const Case cases[] = {
        {"constructor input", {}, false, inf, {}},
        {"planes 0 and 3", {0, 3}, false, inf, {0.0f, 3.0f}},
        {"plane 0 skipped", {0, 3}, true, inf, {3.0f}},
        {"minus infinity is skipped", {1}, false, -inf, {1.0f}},
    };
    // A fresh context for each case keeps planes set by an earlier case from staying active.
    for (const Case& c : cases) {
        GizmoContext context;
        for (int plane : c.finitePlanes) {
            context.cullPlanes[plane] = {0.0f, 1.0f, 0.0f, float(plane)};
        }
        // Plane 5 always gets the case's infinite distance, so it never turns active.
        context.cullPlanes[5][3] = c.lastDistance;
        context.skipFirstPlane = c.skipFirstPlane;
        context.beginFrame();
        std::vector<float> distances;
        for (uint32_t i = 0; i < context.activeCullPlaneCount; i++) {
            distances.push_back(context.activeCullPlanes[i][3]);
        }
        EXPECT_EQ(distances, c.expectedDistances) << c.name;
    }
}

// Mode and local change only on a frame where a key goes from up to down: key 4 held for three
// frames sets the mode once. Keys 2 and 3 together win over key 3 alone. Only frames with such a
// change clear the identifiers and hot depth, and key 0 changes nothing.
TEST(GizmoContextTest, ModeAndLocalChangeOnKeyPressEdges) {
    // No case expects mode 5, so it marks a mode that no key press has touched.
    constexpr uint32_t unchanged = 5;
    struct Case {
        const char* name;
        std::vector<std::vector<int>> keysPerFrame;
        uint32_t expectedMode;
        bool expectedLocal;
        int framesThatCleared; // frames whose start cleared the identifiers and hot depth
    };
    const Case cases[] = {
        {"key 4 held over three frames sets mode 0 once", {{4}, {4}, {4}}, 0, false, 1},
        {"keys 2 and 3 together set mode 1", {{2, 3}}, 1, false, 1},
        {"key 3 alone sets mode 2", {{3}}, 2, false, 1},
        {"key 3 held, then key 2 pressed", {{3}, {3, 2}}, 1, false, 2},
        {"key 1 toggles local on each press", {{1}, {}, {1}, {}, {1}}, unchanged, true, 3},
        {"key 0 is not read", {{0}, {}, {0}}, unchanged, false, 0},
    };
    for (const Case& c : cases) {
        GizmoContext context;
        context.mode = unchanged;
        int cleared = 0;
        for (const std::vector<int>& keys : c.keysPerFrame) {
            // Releasing every key each frame makes a key missing from that frame's list read as
            // up, so the next frame that lists it is a new press.
            context.keyDown.fill(false);
            for (int key : keys) {
                context.keyDown[key] = true;
            }
            // Setting nonzero identifiers and a hot depth of 1 before each frame lets the check
            // below see whether this beginFrame reset them.
            context.identifiers = {1, 2, 3, 4};
            context.hotDepth = 1.0f;
            context.beginFrame();
            if (context.identifiers == std::array<uint32_t, 4>{} &&
                context.hotDepth == std::numeric_limits<float>::max()) {
                cleared++;
            }
        }
        EXPECT_EQ(context.mode, c.expectedMode) << c.name;
        EXPECT_EQ(context.local, c.expectedLocal) << c.name;
        EXPECT_EQ(cleared, c.framesThatCleared) << c.name;
    }
}

// beginFrame divides the view direction by its length: (0, 3, 4) has length 5 and becomes (0, 0.6,
// 0.8).
TEST(GizmoContextTest, ViewDirectionIsNormalised) {
    GizmoContext context;
    context.viewDirection = {0.0f, 3.0f, 4.0f};
    context.beginFrame();
    EXPECT_FLOAT_EQ(context.viewDirection[1], 0.6f);
    EXPECT_FLOAT_EQ(context.viewDirection[2], 0.8f);

    // A zero vector has length zero, so each component becomes 0/0, and the test expects NaN in
    // all three.
    context.viewDirection = {0.0f, 0.0f, 0.0f};
    context.beginFrame();
    for (float component : context.viewDirection) {
        EXPECT_TRUE(std::isnan(component));
    }
}

// Within a layer, endFrame walks the sorted primitives farthest first and starts a new entry
// whenever the kind changes. That is why triangles at 8 and 2 around a line at 5 give three
// entries. Layers follow in creation order and are never merged with each other.
TEST(GizmoContextTest, SortedPrimitivesMergeBackToFront) {
    struct Primitive {
        uint32_t kind;
        uint32_t layer;
        float squaredDistance;
    };
    struct Entry {
        uint32_t layerId;
        uint32_t kind;
        std::vector<uint32_t> tags;
    };
    struct Case {
        const char* name;
        std::vector<Primitive> primitives;
        std::vector<Entry> expected;
    };
    // Tags are the squared distances.
    const Case cases[] = {
        {"three lines in one entry, farthest first",
         {{GizmoContext::Lines, 0, 1}, {GizmoContext::Lines, 0, 9}, {GizmoContext::Lines, 0, 4}},
         {{0, GizmoContext::Lines, {9, 9, 4, 4, 1, 1}}}},
        {"a farther line goes before a nearer triangle",
         {{GizmoContext::Triangles, 0, 5}, {GizmoContext::Lines, 0, 7}},
         {{0, GizmoContext::Lines, {7, 7}}, {0, GizmoContext::Triangles, {5, 5, 5}}}},
        {"kinds interleave by distance",
         {{GizmoContext::Triangles, 0, 8}, {GizmoContext::Triangles, 0, 2}, {GizmoContext::Lines, 0, 5}},
         {{0, GizmoContext::Triangles, {8, 8, 8}},
          {0, GizmoContext::Lines, {5, 5}},
          {0, GizmoContext::Triangles, {2, 2, 2}}}},
        {"layers stay in creation order and never merge",
         {{GizmoContext::Lines, 1, 1}, {GizmoContext::Lines, 0, 3}},
         {{0, GizmoContext::Lines, {3, 3}}, {42, GizmoContext::Lines, {1, 1}}}},
    };
    for (const Case& c : cases) {
        GizmoContext context;
        // Pushing 42 before the frame creates layer 1, which the cases address by index 1; its
        // entries report layerId 42.
        context.pushLayerId(42);
        context.beginFrame();
        for (const Primitive& p : c.primitives) {
            if (p.kind == GizmoContext::Lines) {
                // The tag is the squared distance cut to an integer; every case uses whole
                // numbers, so the tag equals the distance value in the expectations.
                addLine(context, p.layer, p.squaredDistance, uint32_t(p.squaredDistance));
            } else {
                addTriangle(context, p.layer, p.squaredDistance, uint32_t(p.squaredDistance));
            }
        }
        context.endFrame();
        // The entry count is asserted first so that the loop below never indexes past the draw
        // lists.
        ASSERT_EQ(context.drawLists.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < c.expected.size(); i++) {
            EXPECT_EQ(context.drawLists[i].layerId, c.expected[i].layerId) << c.name << " entry " << i;
            EXPECT_EQ(context.drawLists[i].kind, c.expected[i].kind) << c.name << " entry " << i;
            EXPECT_EQ(tagsOf(context.drawLists[i]), c.expected[i].tags) << c.name << " entry " << i;
        }
        EXPECT_TRUE(context.sorted);
    }
}

// Unsorted lists come before the sorted merge and keep insertion order: the point at squared
// distance 1 stays ahead of the one at 9, although 9 is farther.
TEST(GizmoContextTest, UnsortedListsComeFirstAsTheyAreAndFramesStartEmpty) {
    GizmoContext context;
    context.beginFrame();
    context.unsortedList(0, GizmoContext::Points).push_back(at(1, 100));
    context.unsortedList(0, GizmoContext::Points).push_back(at(9, 101));
    addLine(context, 0, 4, 4);
    context.endFrame();
    ASSERT_EQ(context.drawLists.size(), 2u);
    EXPECT_EQ(context.drawLists[0].kind, uint32_t(GizmoContext::Points));
    EXPECT_EQ(tagsOf(context.drawLists[0]), (std::vector<uint32_t>{100, 101}));
    EXPECT_EQ(context.drawLists[1].kind, uint32_t(GizmoContext::Lines));

    // A second endFrame of the same frame does not sort again.
    context.drawLists.clear();
    // After clearing, a repeated endFrame adds one entry where the first call added two, so the
    // sorted line entry is not produced again.
    context.endFrame();
    EXPECT_EQ(context.drawLists.size(), 1u);

    // beginFrame empties the unsorted and sorted lists and the draw lists, and clears both the
    // sorted and ended flags for the new frame.
    context.beginFrame();
    EXPECT_TRUE(context.unsortedList(0, GizmoContext::Points).empty());
    EXPECT_TRUE(context.sortedList(0, GizmoContext::Lines).empty());
    EXPECT_TRUE(context.drawLists.empty());
    EXPECT_FALSE(context.sorted);
    EXPECT_FALSE(context.ended);
}

} // namespace gizmo_test
