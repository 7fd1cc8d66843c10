// The frame debugger on a headless Dear ImGui context: picking of draw calls and the
// call-index popup, the colouring and statistics pass, the controls, the free camera, and
// the pause's hand-over of the debugger's settings to the workloads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <imgui.h>

#include <SDL_scancode.h>

#include <kova/application.h>
#include <kova/debugger.h>
#include <kova/rdp.h>
#include <kova/testing/headless_imgui.h>
#include <kova/workload.h>

namespace debugger_test {

using Kova::CallIndices;
using Kova::DebuggerState;
using Kova::DrawCall;
using Kova::Projection;
using Kova::Workload;

// A Dear ImGui context with a display, a built font atlas and input set on its IO.
class ImGuiFixture : public testing::Test {
protected:
    // Building the font atlas here is what lets `ImGui::NewFrame` run without a backend. A null
    // `IniFilename` keeps Dear ImGui from reading or writing a settings file, and a `DeltaTime` of
    // 1/60 makes 60 frames one second of input time.
    void SetUp() override {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(640, 480);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    // Destroying the context also drops any popup or hover state left from the test.
    void TearDown() override { ImGui::DestroyContext(context); }

    void frame(const std::function<void()>& contents) {
        ImGui::NewFrame();
        contents();
        ImGui::Render();
    }

    // The debugger's controls in a window, as the inspector's "Debugger" tab shows them.
    void debuggerFrame(Workload& workload) {
        // The window is pinned at the origin with a fixed size, so a point found by `findControl`
        // lands on the same control in later frames.
        frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("Game editor");
            Kova::VI vi;
            Kova::FramebufferManager framebuffers;
            Kova::DrawCallKey key;
            bool createRequest = true;
            // `createRequest` goes in true and must come out false after the call.
            Kova::drawDebuggerWindow(debugger, vi, workload, framebuffers, nullptr, key, createRequest);
            EXPECT_FALSE(createRequest);
            ImGui::End();
        });
    }

    // A click at a point of the debugger's controls: the pointer moves there in one frame,
    // presses in the next and releases in the third.
    void clickAt(Workload& workload, float x, float y) {
        kova_testing::click(ImVec2(x, y), [&] { debuggerFrame(workload); });
    }

    // The first point, top to bottom and left to right, where a click on a fresh state makes
    // the predicate true; the debugger state is fresh again afterwards.
    bool findControl(Workload& workload, const std::function<void(DebuggerState&)>& prepare,
                     const std::function<bool(const DebuggerState&)> clicked, ImVec2& point) {
        // The scan steps 3 pixels down and 12 across inside the 600 × 400 window. Resetting the
        // state before each click keeps a click that toggled something on an earlier point from
        // hiding the one that counts.
        for (float y = 2.0f; y < 400.0f; y += 3.0f) {
            for (float x = 10.0f; x < 600.0f; x += 12.0f) {
                debugger = DebuggerState{};
                prepare(debugger);
                clickAt(workload, x, y);
                if (clicked(debugger)) {
                    debugger = DebuggerState{};
                    point = ImVec2(x, y);
                    return true;
                }
            }
        }
        debugger = DebuggerState{};
        return false;
    }

    ImGuiContext* context = nullptr;
    DebuggerState debugger;
};

// Workloads built by hand: pairs, projections and calls through the workload's own calls.
uint32_t addPair(Workload& workload, uint32_t color = 0x100000, uint32_t depth = 0x200000) {
    // The middle arguments are passed as they stand; the new pair becomes the current one, and its
    // index is `pairCount - 1`.
    workload.addFramebufferPair(color, 0, 2, 320, depth);
    return workload.pairCount - 1;
}

void addProjection(Workload& workload, uint32_t type, uint32_t transformsIndex = 0) {
    // Projections and calls always go to the most recently added pair.
    workload.currentFramebufferPair().addProjection(transformsIndex, type);
}

void addCall(Workload& workload, const DrawCall& call) {
    workload.currentFramebufferPair().addDrawCall(call);
    // The pair stores the call; the workload-wide call count is raised here alongside it.
    workload.drawCallCount++;
}

// A call of one screen-space triangle at a constant depth, covering (0, 0)-(100, 100).
DrawCall triangleCall(Workload& workload, float depth, float size = 100.0f) {
    // Each vertex is appended to `screenPosFloats`, and its index to `faceIndices`, and
    // `faceIndexStart` points at the first of the three indices. The triangle covers x + y ≤ size,
    // so the picking point (50, 50) lies on its edge for size 100 and outside it for size 60.
    Kova::DrawData& data = workload.drawData;
    DrawCall call;
    call.triangleCount = 1;
    call.faceIndexStart = uint32_t(data.faceIndices.size());
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, std::pair{size, 0.0f}, std::pair{0.0f, size}}) {
        data.faceIndices.push_back(uint32_t(data.screenPosFloats.size()));
        data.screenPosFloats.push_back({x, y, depth, 1.0f});
    }
    return call;
}

// Rectangle coordinates are in quarter pixels: 400 reaches pixel 100.
DrawCall rectangleCall(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry) {
    DrawCall call;
    call.rect = {ulx, uly, lrx, lry};
    return call;
}

TEST_F(ImGuiFixture, PickingListsTheCallsUnderThePointNearestFirst) {
    struct Case {
        const char* name;
        std::function<void(Workload&)> build;
        std::vector<CallIndices> expected;
    };
    // Every case picks at (50, 50). `CallIndices` are {pair, projection, call}, and the expected
    // list is in order of increasing depth.
    const Case cases[] = {
        {"overlapping triangles: the nearer first, then rectangles by drawing order",
         [](Workload& w) {
             addPair(w);
             addProjection(w, Projection::Perspective);
             addCall(w, triangleCall(w, 0.6f));
             addCall(w, triangleCall(w, 0.3f));
             addPair(w);
             addProjection(w, Projection::Rectangle);
             // By the depths in these comments, call k of 4 gets depth (4 − k) / 4, so the
             // rectangles merge with the triangles: 0.25 for (1,0,1), 0.3 for (0,0,1), 0.5 for
             // (1,0,0), 0.6 for (0,0,0).
             addCall(w, rectangleCall(0, 0, 400, 400)); // ordinal 2 of 4: depth 0.5
             addCall(w, rectangleCall(0, 0, 400, 400)); // ordinal 3 of 4: depth 0.25
         },
         {{1, 0, 1}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}}},
        {"rectangle edges are inclusive in quarter pixels",
         [](Workload& w) {
             addPair(w);
             addProjection(w, Projection::Rectangle);
             // 200 quarter pixels is exactly 50, and the edge counts. 201 is 50.25, past the
             // point, so the second rectangle misses.
             addCall(w, rectangleCall(200, 200, 400, 400));
             addCall(w, rectangleCall(201, 0, 400, 400));
         },
         {{0, 0, 0}}},
        {"an inverted rectangle contains nothing",
         [](Workload& w) {
             addPair(w);
             addProjection(w, Projection::Rectangle);
             addCall(w, rectangleCall(400, 400, 0, 0));
         },
         {}},
        {"a degenerate triangle adds nothing",
         [](Workload& w) {
             addPair(w);
             addProjection(w, Projection::Perspective);
             DrawCall call = triangleCall(w, 0.5f);
             // All three vertices are set to one point, so the triangle has no area.
             for (uint32_t v = 0; v < 3; v++) {
                 w.drawData.screenPosFloats[w.drawData.faceIndices[call.faceIndexStart + v]] = {50, 50, 0.5f, 1};
             }
             addCall(w, call);
         },
         {}},
        {"a point outside the triangle, and a depth beyond 1",
         [](Workload& w) {
             addPair(w);
             addProjection(w, Projection::Perspective);
             addCall(w, triangleCall(w, 0.5f, 60.0f));
             // The first triangle, of size 60, misses because 50 + 50 > 60; the second covers the
             // point but lies at depth 1.5.
             addCall(w, triangleCall(w, 1.5f));
         },
         {}},
        {"non-transform triangles use the call's own vertices; one entry per call",
         [](Workload& w) {
             addPair(w);
             // These vertices are four floats each, read from `triPosRaw` starting at
             // `rawIndexStart`. Both triangles cover the point, yet the call is listed once.
             addProjection(w, Projection::Triangle);
             DrawCall call;
             call.triangleCount = 2;
             call.rawIndexStart = 0;
             for (int t = 0; t < 2; t++) {
                 w.drawData.triPosRaw.insert(w.drawData.triPosRaw.end(),
                                             {0, 0, 0.2f, 1, 100, 0, 0.2f, 1, 0, 100, 0.2f, 1});
             }
             addCall(w, call);
         },
         {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        // A fresh context: no popup left open by the case before.
        TearDown();
        SetUp();
        Workload workload;
        workload.reset();
        c.build(workload);
        // This sentinel shows that a pick hitting nothing leaves the earlier candidates in place.
        debugger.callCandidates = {{9, 9, 9}};
        bool open = false;
        frame([&] {
            Kova::pickDrawCalls(debugger, workload, 50.0f, 50.0f);
            // The popup opens in the same frame as the pick, and only when something was found.
            open = ImGui::IsPopupOpen(Kova::CallIndicesPopupName);
        });
        if (c.expected.empty()) {
            EXPECT_EQ(debugger.callCandidates, (std::vector<CallIndices>{{9, 9, 9}})) << c.name << ": left alone";
        } else {
            EXPECT_EQ(debugger.callCandidates, c.expected) << c.name;
        }
        EXPECT_EQ(open, !c.expected.empty()) << c.name;
    }
}

TEST_F(ImGuiFixture, LabelsNameThePairAndTheProjection) {
    Workload workload;
    workload.reset();
    addPair(workload);
    addProjection(workload, Projection::Orthographic);
    addCall(workload, DrawCall{});
    addPair(workload);
    // The test maps these types to Perspective, Orthographic, Rectangle, Triangle, and 7 to
    // Unknown; the label's number is the projection's index within its pair.
    for (uint32_t type : {1u, 2u, 3u, 4u, 7u}) {
        addProjection(workload, type);
    }
    EXPECT_EQ(Kova::framebufferPairLabel(1), "Framebuffers #1");
    EXPECT_EQ(Kova::projectionLabel(workload, 0, 0), "Orthographic #0");
    const char* expected[] = {"Perspective #0", "Orthographic #1", "Rectangle #2", "Triangle #3", "Unknown #4"};
    for (uint32_t j = 0; j < 5; j++) {
        EXPECT_EQ(Kova::projectionLabel(workload, 1, j), expected[j]);
    }
}

TEST_F(ImGuiFixture, ThePopupHoversAndSelectsItsEntries) {
    Workload workload;
    workload.reset();
    addPair(workload);
    addProjection(workload, Projection::Perspective);
    addCall(workload, triangleCall(workload, 0.6f));
    addCall(workload, triangleCall(workload, 0.3f));
    addCall(workload, triangleCall(workload, 0.4f));
    ImGuiIO& io = ImGui::GetIO();
    // The popup opens at the cursor, so this position fixes where its entries are later found.
    io.MousePos = ImVec2(200, 200);
    frame([&] {
        Kova::pickDrawCalls(debugger, workload, 50.0f, 50.0f);
        // The popup returns true only in the frame a selection is made.
        EXPECT_FALSE(Kova::drawCallIndexPopup(debugger, workload));
    });
    // Ordered by depth: 0.3 (call 1), 0.4 (call 2), 0.6 (call 0).
    ASSERT_EQ(debugger.callCandidates, (std::vector<CallIndices>{{0, 0, 1}, {0, 0, 2}, {0, 0, 0}}));

    // The nearest call went away: the first entry is now the next one.
    workload.framebufferPairs[0].projections[0].drawCallCount = 1;
    workload.framebufferPairs[0].projections[0].drawCalls[0].highlightColor = 0;
    // The popup opened at the cursor: its first entry lies just inside its corner.
    io.MousePos = ImVec2(215, 212);
    // The first frame lays the popup out at its position; the second sees the cursor over its
    // first entry.
    frame([&] { Kova::drawCallIndexPopup(debugger, workload); });
    frame([&] { EXPECT_FALSE(Kova::drawCallIndexPopup(debugger, workload)); });
    EXPECT_EQ((CallIndices{debugger.hoveredPair, debugger.hoveredProjection, debugger.hoveredCall}),
              (CallIndices{0, 0, 0}));
    EXPECT_EQ(workload.framebufferPairs[0].projections[0].drawCalls[0].highlightColor, Kova::HoverHighlightColor);

    // With all three calls back, the first entry under the cursor is (0,0,1) again.
    workload.framebufferPairs[0].projections[0].drawCallCount = 3;
    frame([&] { Kova::drawCallIndexPopup(debugger, workload); });
    EXPECT_EQ(debugger.hoveredCall, 1u);
    // A press in one frame and a release in the next make the click; the selection happens in the
    // release frame.
    io.MouseDown[0] = true;
    frame([&] { Kova::drawCallIndexPopup(debugger, workload); });
    io.MouseDown[0] = false;
    bool opened = false;
    frame([&] { opened = Kova::drawCallIndexPopup(debugger, workload); });
    EXPECT_TRUE(opened);
    EXPECT_EQ((CallIndices{debugger.selectedPair, debugger.selectedProjection, debugger.selectedCall}),
              (CallIndices{0, 0, 1}));
    // A selection resets the chosen load and tile to -1.
    EXPECT_EQ(debugger.selectedLoadIndex, -1);
    EXPECT_EQ(debugger.selectedTileIndex, -1);
    // In the frame after the selection the popup is closed and the candidates are cleared.
    frame([&] {
        Kova::drawCallIndexPopup(debugger, workload);
        EXPECT_FALSE(ImGui::IsPopupOpen(Kova::CallIndicesPopupName));
    });
    EXPECT_TRUE(debugger.callCandidates.empty());
}

void setNativeSampler(Workload& workload, uint32_t tile, float value) {
    // Tiles are stored as raw bytes in the `RDPTile` layout, so the float is copied in at the
    // field's offset rather than written through a typed pointer.
    std::memcpy(workload.drawData.rdpTiles[tile].bytes + offsetof(Kova::RDPTile, nativeSampler), &value, sizeof(value));
}

TEST_F(ImGuiFixture, ColouringByNativeSamplersAndTransformGroups) {
    // Channels pack R, G, B, A from the high byte down, each clamped to [0, 1]: 2.0 becomes 0xFF
    // and -1.0 becomes 0x00.
    EXPECT_EQ(Kova::packHighlightColor(1.0f, 0.0f, 1.0f, 0.5f), 0xFF00FF7Fu);
    EXPECT_EQ(Kova::packHighlightColor(0.5f, 0.25f, 2.0f, -1.0f), 0x7F40FF00u);

    Workload workload;
    workload.reset();
    workload.drawData.rdpTiles.resize(5);
    setNativeSampler(workload, 0, 1.0f);
    setNativeSampler(workload, 1, 4.0f);
    setNativeSampler(workload, 2, 1.0f);
    workload.drawData.transformGroups.resize(3);
    workload.drawData.transformGroups[0].id = 0;
    workload.drawData.transformGroups[1].id = 0xFFFFFFFFu;
    workload.drawData.transformGroups[2].id = 7;
    workload.drawData.worldTransformGroups = {0, 2, 2, 1};
    const auto call = [](uint32_t tileIndex, uint32_t tileCount, uint16_t minWorldIndex) {
        DrawCall c;
        c.tileIndex = tileIndex;
        c.tileCount = tileCount;
        c.minWorldIndex = minWorldIndex;
        c.highlightColor = 0x12345678u;
        return c;
    };
    addPair(workload);
    addProjection(workload, Projection::Perspective);
    // The tiles' native values are 1, 4, 1, 0, 0. Tiles 0 and 1 are both nonzero, tiles 2 and 3
    // are mixed, and tiles 3 and 4 are both zero. `minWorldIndex` indexes `worldTransformGroups`
    // to choose a group.
    addCall(workload, call(0, 2, 0));      // first call: never coloured while nothing is hovered
    addCall(workload, call(0, 2, 0));      // all tiles native; group 0
    addCall(workload, call(2, 2, 3));      // some; group 0xFFFFFFFF seeded by index 3
    addCall(workload, call(3, 2, 1));      // none; group 7
    addCall(workload, call(0, 0, 0xFFFF)); // no tiles; no model matrix
    addProjection(workload, Projection::Rectangle);
    addCall(workload, call(0, 2, 1)); // native samplers colour every kind of projection, groups do not

    const auto colours = [&] {
        std::vector<uint32_t> result;
        for (const Projection& projection : workload.framebufferPairs[0].projections) {
            for (uint32_t k = 0; k < projection.drawCallCount; k++) {
                result.push_back(projection.drawCalls[k].highlightColor);
            }
        }
        return result;
    };
    struct Case {
        const char* name;
        bool nativeSamplers;
        bool transformGroups;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"native samplers",
         true,
         false,
         {0x12345678u, 0x40BF407Fu, 0x4040BF7Fu, 0xBF40407Fu, 0x4040407Fu, 0x40BF407Fu}},
        {"transform groups", false, true, {0x12345678u, 0x4040407Fu, 0x003ECC7Fu, 0xE308007Fu, 0, 0}},
        {"both: native samplers win",
         true,
         true,
         {0x12345678u, 0x40BF407Fu, 0x4040BF7Fu, 0xBF40407Fu, 0x4040407Fu, 0x40BF407Fu}},
        {"neither", false, false, {0x12345678u, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        debugger.viewNativeSamplers = c.nativeSamplers;
        debugger.viewTransformGroups = c.transformGroups;
        // Run twice to show that a second pass over already coloured calls gives the same result.
        Kova::colorDrawCallsAndCount(debugger, workload);
        EXPECT_EQ(colours(), c.expected) << c.name;
        // The same colours in the next frame.
        Kova::colorDrawCallsAndCount(debugger, workload);
        EXPECT_EQ(colours(), c.expected) << c.name << ", second frame";
    }
}

TEST_F(ImGuiFixture, StatisticsCountTheFrameAndTheViewedPairGivesItsAddress) {
    Workload workload;
    workload.reset();
    addPair(workload, 0x1000, 0x2000);
    addProjection(workload, Projection::Perspective);
    DrawCall call;
    call.triangleCount = 3;
    addCall(workload, call);
    addCall(workload, call);
    workload.currentFramebufferPair().needsFramebuffer = 1;
    addPair(workload, 0x3000, 0x4000);
    addProjection(workload, Projection::Rectangle);
    call.triangleCount = 2;
    addCall(workload, call);
    addPair(workload, 0x5000, 0x6000);
    addProjection(workload, Projection::Rectangle);
    addCall(workload, call);

    debugger.viewFramebufferIndex = 1;
    // Two calls of 3 triangles plus two of 2 make 4 calls and 10 triangles. The viewed pair 1
    // gives its colour address, and its depth address once the depth buffer is viewed.
    Kova::DebuggerFrameStats stats = Kova::colorDrawCallsAndCount(debugger, workload);
    EXPECT_EQ(stats.drawCalls, 4u);
    EXPECT_EQ(stats.triangles, 10u);
    EXPECT_EQ(stats.framebufferPairs, 3u);
    EXPECT_EQ(stats.rdramSynchronizations, 2u) << "the synchronising pair and the last";
    EXPECT_EQ(debugger.viewedFramebufferAddress, 0x3000u);
    debugger.viewDepthBuffer = true;
    Kova::colorDrawCallsAndCount(debugger, workload);
    EXPECT_EQ(debugger.viewedFramebufferAddress, 0x4000u);
}

TEST_F(ImGuiFixture, ControlsClampToTheWorkloadAndF4TogglesThePause) {
    Workload workload;
    workload.reset();
    debugger.viewFramebufferIndex = 2;
    debugger.viewDrawCall = 5;
    debugger.openSelection = true;
    // With no pairs, the view index falls to -1, the call index to 0, and a pending
    // `openSelection` is dropped.
    debuggerFrame(workload);
    EXPECT_EQ(debugger.viewFramebufferIndex, -1) << "no pairs";
    EXPECT_EQ(debugger.viewDrawCall, 0);
    EXPECT_FALSE(debugger.openSelection);

    addPair(workload);
    addProjection(workload, Projection::Rectangle);
    addCall(workload, DrawCall{});
    debugger.viewFramebufferIndex = 4;
    debugger.viewDrawCall = 7;
    // With one pair of one call, index 4 clamps to 0 and call 7 clamps to 1, the call count
    // itself.
    debuggerFrame(workload);
    EXPECT_EQ(debugger.viewFramebufferIndex, 0);
    EXPECT_EQ(debugger.viewDrawCall, 1);

    // F4 held for a second toggles at the key-repeat rate.
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[SDL_SCANCODE_F4] = true;
    int toggles = 0;
    for (int f = 0; f < 60; f++) {
        const bool before = debugger.paused;
        debuggerFrame(workload);
        toggles += debugger.paused != before ? 1 : 0;
    }
    // Sixty frames at 1/60 s make one second held: a toggle on the press, then one every
    // `KeyRepeatRate` after `KeyRepeatDelay`. The upper bound allows the press and one frame of
    // rounding.
    const int repeats = int((1.0f - io.KeyRepeatDelay) / io.KeyRepeatRate);
    EXPECT_GE(toggles, repeats);
    EXPECT_LE(toggles, repeats + 2);
    io.KeysDown[SDL_SCANCODE_F4] = false;
    const bool paused = debugger.paused;
    // Two frames with the key up must leave the pause as it is.
    debuggerFrame(workload);
    debuggerFrame(workload);
    EXPECT_EQ(debugger.paused, paused) << "released";
}

TEST_F(ImGuiFixture, ViewDepthBufferIsDisabledWithoutAViewedPair) {
    Workload workload;
    workload.reset();
    addPair(workload);
    addProjection(workload, Projection::Rectangle);
    addCall(workload, DrawCall{});
    ImVec2 checkbox;
    // The checkbox is found while a pair is viewed; clicking the same point with index -1 must not
    // turn it on.
    ASSERT_TRUE(findControl(
        workload, [](DebuggerState& d) { d.viewFramebufferIndex = 0; },
        [](const DebuggerState& d) { return d.viewDepthBuffer; }, checkbox));
    debugger.viewFramebufferIndex = -1;
    clickAt(workload, checkbox.x, checkbox.y);
    EXPECT_FALSE(debugger.viewDepthBuffer);
    debugger.viewFramebufferIndex = 0;
    clickAt(workload, checkbox.x, checkbox.y);
    EXPECT_TRUE(debugger.viewDepthBuffer);
}

// A perspective matrix in the row-vector convention.
Kova::float4x4 perspective(float fov, float aspect, float nearPlane, float farPlane) {
    // In the row-vector convention the translation and the `-1` sit in the last row and column, as
    // in the view matrices below. Near and far can be read back from the two z terms, (n + f) / (n
    // − f) and 2nf / (n − f).
    const float f = 1.0f / std::tan(fov / 2.0f);
    return {{f / aspect, 0, 0, 0},
            {0, f, 0, 0},
            {0, 0, (nearPlane + farPlane) / (nearPlane - farPlane), -1},
            {0, 0, 2 * nearPlane * farPlane / (nearPlane - farPlane), 0}};
}

void expectMatrixNear(const Kova::float4x4& actual, const Kova::float4x4& expected, const char* name) {
    for (int r = 0; r < 4; r++) {
        EXPECT_NEAR(actual[r].x, expected[r].x, 1e-4f) << name << " row " << r;
        EXPECT_NEAR(actual[r].y, expected[r].y, 1e-4f) << name << " row " << r;
        EXPECT_NEAR(actual[r].z, expected[r].z, 1e-4f) << name << " row " << r;
        EXPECT_NEAR(actual[r].w, expected[r].w, 1e-4f) << name << " row " << r;
    }
}

TEST_F(ImGuiFixture, EnablingTheFreeCameraTakesTheProjectionsPlanesAndFieldOfView) {
    Workload workload;
    workload.reset();
    const Kova::float4x4 view = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}};
    workload.drawData.viewTransforms = {view, Kova::float4x4::zero()};
    workload.drawData.projTransforms = {perspective(0.8f, 4.0f / 3.0f, 10.0f, 5000.0f), perspective(1, 1, 1, 2)};
    addPair(workload);
    addProjection(workload, Projection::Perspective, 0);
    addProjection(workload, Projection::Perspective, 1);

    // The arguments are pair 0 and projection 0, which uses transforms index 0. The far plane has
    // a loose tolerance because 5000 is read back from float matrix terms.
    EXPECT_NEAR(debugger.enableFreeCamera(workload, 0, 0), 0.8f, 1e-5f);
    EXPECT_EQ(debugger.camera.enabled, 1u);
    EXPECT_NEAR(debugger.camera.nearPlane, 10.0f, 1e-3f);
    EXPECT_NEAR(debugger.camera.farPlane, 5000.0f, 1.0f);
    expectMatrixNear(debugger.camera.viewMatrix, view, "view");
    expectMatrixNear(debugger.camera.invViewMatrix, Kova::inverse(view), "inverse view");

    // A singular view keeps the camera as it was, only enabled.
    const Kova::DebuggerCamera before = debugger.camera;
    debugger.camera.enabled = 0;
    // Projection 1 uses the zero view matrix, which cannot be inverted. The call still returns
    // 0.8, the field of view kept from before, rather than projection 1's 1.0.
    EXPECT_NEAR(debugger.enableFreeCamera(workload, 0, 1), 0.8f, 1e-5f);
    EXPECT_EQ(debugger.camera.enabled, 1u);
    expectMatrixNear(debugger.camera.invViewMatrix, before.invViewMatrix, "kept inverse");
    expectMatrixNear(debugger.camera.projMatrix, before.projMatrix, "kept projection");
}

TEST_F(ImGuiFixture, FreeCameraCheckboxTakesTheLastPairsFirstPerspectiveProjection) {
    const Kova::float4x4 firstView = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    const Kova::float4x4 lastView = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 5, 6, 1}};
    Workload workload;
    workload.reset();
    workload.drawData.viewTransforms = {firstView, lastView, Kova::float4x4::identity()};
    workload.drawData.projTransforms = {perspective(0.5f, 1, 1, 100), perspective(0.7f, 1, 2, 200),
                                        perspective(0.9f, 1, 3, 300)};
    addPair(workload);
    addProjection(workload, Projection::Rectangle);
    addCall(workload, DrawCall{});
    ImVec2 checkbox;
    ASSERT_TRUE(findControl(
        workload, [](DebuggerState&) {}, [](const DebuggerState& d) { return d.camera.enabled != 0; }, checkbox));
    // No perspective projection: enabled, matrices as they were.
    debugger.camera.viewMatrix = firstView;
    // With only a rectangle projection, the checkbox enables the camera and leaves its matrices as
    // set: the view stays `firstView` and the projection stays zero.
    clickAt(workload, checkbox.x, checkbox.y);
    EXPECT_EQ(debugger.camera.enabled, 1u);
    EXPECT_EQ(debugger.camera.viewMatrix, firstView);
    EXPECT_EQ(debugger.camera.projMatrix, Kova::float4x4::zero());
    clickAt(workload, checkbox.x, checkbox.y);
    EXPECT_EQ(debugger.camera.enabled, 0u) << "off again";

    addProjection(workload, Projection::Perspective, 0);
    addCall(workload, DrawCall{});
    addPair(workload);
    addProjection(workload, Projection::Orthographic, 2);
    addCall(workload, DrawCall{});
    addProjection(workload, Projection::Perspective, 1);
    addCall(workload, DrawCall{});
    addProjection(workload, Projection::Perspective, 2);
    addCall(workload, DrawCall{});
    // Now pair 0 has a perspective using transforms 0, and pair 1 has an orthographic projection
    // and then perspectives using 1 and 2. The camera takes pair 1's first perspective: `lastView`
    // and 0.7, not pair 0's nor pair 1's last.
    clickAt(workload, checkbox.x, checkbox.y);
    EXPECT_EQ(debugger.camera.enabled, 1u);
    EXPECT_EQ(debugger.camera.viewMatrix, lastView);
    EXPECT_NEAR(debugger.camera.fovRadians, 0.7f, 1e-5f);
}

TEST_F(ImGuiFixture, TheMiddleButtonPansDolliesAndRotatesTheFreeCamera) {
    const float c05 = std::cos(0.5f), s05 = std::sin(0.5f), c1 = std::cos(1.0f), s1 = std::sin(1.0f);
    // R2 (about X by 1) times R1 (about Y by 0.5), row-vector products.
    const Kova::float4x4 rotation =
        Kova::mul(Kova::float4x4{{1, 0, 0, 0}, {0, c1, -s1, 0}, {0, s1, c1, 0}, {0, 0, 0, 1}},
                  Kova::float4x4{{c05, 0, s05, 0}, {0, 1, 0, 0}, {-s05, 0, c05, 0}, {0, 0, 0, 1}});
    struct Case {
        const char* name;
        SDL_Scancode key;
        int32_t displaySize[2];
        Kova::float4x4 expectedInverse;
    };
    // Far - near = 50: speed 10; the cursor moves (10, 20) over a 100 x 100 display.
    const Case cases[] = {
        {"pan", SDL_SCANCODE_UNKNOWN, {100, 100}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, 2, 0, 1}}},
        {"dolly with Ctrl", SDL_SCANCODE_LCTRL, {100, 100}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -3, 1}}},
        {"rotate with Alt", SDL_SCANCODE_LALT, {100, 100}, rotation},
        {"a minimised window changes nothing", SDL_SCANCODE_UNKNOWN, {0, 0}, Kova::float4x4::identity()},
    };
    ImGuiIO& io = ImGui::GetIO();
    for (const Case& c : cases) {
        Kova::DebuggerCamera camera;
        camera.enabled = 1;
        camera.nearPlane = 0.0f;
        camera.farPlane = 50.0f;
        camera.invViewMatrix = Kova::float4x4::identity();
        // `last` holds the previous cursor; only its first two entries are checked.
        int32_t last[4] = {0, 0, 0, 0};
        const int32_t cursor[2] = {10, 20};
        // Keys are cleared so a modifier from the previous case does not carry over.
        std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
        if (c.key != SDL_SCANCODE_UNKNOWN) {
            io.KeysDown[c.key] = true;
        }
        io.MouseDown[2] = true;
        io.MousePos = ImVec2(10, 20);
        frame([&] { Kova::updateFreeCamera(last, camera, cursor, c.displaySize); });
        io.MouseDown[2] = false;
        expectMatrixNear(camera.invViewMatrix, c.expectedInverse, c.name);
        // The view matrix must stay the inverse of `invViewMatrix` after each move.
        expectMatrixNear(Kova::mul(camera.viewMatrix, camera.invViewMatrix), Kova::float4x4::identity(), c.name);
        EXPECT_EQ(last[0], 10) << c.name;
        EXPECT_EQ(last[1], 20) << c.name;
    }
    // Without the middle button only the cursor is remembered.
    Kova::DebuggerCamera camera;
    camera.enabled = 1;
    int32_t last[4] = {};
    const int32_t cursor[2] = {5, 6};
    const int32_t size[2] = {100, 100};
    frame([&] { Kova::updateFreeCamera(last, camera, cursor, size); });
    EXPECT_EQ(camera.viewMatrix, Kova::float4x4::identity());
    EXPECT_EQ(last[0], 5);
}

// An empty interrupt check for the core and the state.
void noInterrupts() {}

TEST(DebuggerPauseTest, FlushedWorkloadsCarryTheSettingsAndPausedUpdatesResendTheLastWorkload) {
    std::vector<uint8_t> rdram(0x800000);
    uint32_t interruptRegister = 0;
    std::array<uint32_t, 14> registers{};
    Kova::Application::Core core;
    core.rdram = rdram.data();
    core.interruptRegister = &interruptRegister;
    // Each of the 14 VI register pointers is aimed at a local slot.
    for (size_t i = 0; i < registers.size(); i++) {
        core.viRegisters[i] = &registers[i];
    }
    core.checkInterrupts = &noInterrupts;
    Kova::ApplicationConfiguration configuration;
    // No user path and no configuration file, so the application reads nothing from disk.
    configuration.useDefaultUserPath = false;
    configuration.useConfigurationFile = false;
    Kova::Application app(core, configuration);
    // The parts of a renderer the pause uses, with queues that nobody consumes.
    app.state = std::make_unique<Kova::State>(rdram.data(), &interruptRegister, &noInterrupts);
    app.appWindow = std::make_unique<Kova::ApplicationWindow>();
    app.presentQueue = std::make_unique<Kova::PresentQueue>();
    app.state->developerMode = true;
    app.state->context.presentQueue = app.presentQueue.get();
    Kova::DebuggerState& debugger = app.state->debugger;
    debugger.viewFramebufferIndex = 0;
    debugger.viewedFramebufferAddress = 0x1234;
    debugger.viewDrawCall = 3;
    debugger.interpolationWeight = 0.25f;
    debugger.camera.enabled = 1;
    debugger.camera.fovRadians = 0.5f;

    Kova::WorkloadQueue& queue = *app.state->workloadQueue;
    // A full sync flushes a workload that copies the debugger's settings: the viewed address, the
    // draw call, the interpolation weight and the camera.
    app.state->fullSync();
    const Workload& flushed = queue.workloads[queue.lastWorkloadIndex()];
    EXPECT_EQ(flushed.paused, 0);
    EXPECT_EQ(flushed.debuggerView.viewedFramebufferAddress, 0x1234u);
    EXPECT_EQ(flushed.debuggerView.viewDrawCall, 3);
    EXPECT_EQ(flushed.interpolationWeight, 0.25f);
    EXPECT_EQ(flushed.debuggerCamera.fovRadians, 0.5f);
    const uint64_t flushedId = flushed.workloadId;

    // The present takes the viewed framebuffer's address, and `viewSelected` because index 0 is
    // viewed.
    app.updateScreen(true);
    const uint32_t lastPresent = app.presentQueue->lastPresentIndex();
    EXPECT_FALSE(app.presentQueue->presents[lastPresent].paused);
    EXPECT_EQ(app.presentQueue->presents[lastPresent].viewAddress, 0x1234u) << "the viewed framebuffer";
    EXPECT_TRUE(app.presentQueue->presents[lastPresent].viewSelected);

    debugger.paused = true;
    debugger.interpolationWeight = 0.75f;
    debugger.viewFramebufferIndex = -1;
    const uint32_t writeCursor = queue.writeCursor;
    // Paused, `updateScreen` records nothing new. It reuses the last workload's slot, rewinds the
    // read cursor to it, raises its id by one, and copies the current weight and view index into
    // it.
    app.updateScreen();
    const Workload& resent = queue.workloads[queue.lastWorkloadIndex()];
    EXPECT_EQ(&resent, &flushed);
    EXPECT_EQ(queue.writeCursor, writeCursor) << "nothing new was recorded";
    EXPECT_EQ(queue.readCursor, queue.lastWorkloadIndex()) << "the last workload is processed again";
    EXPECT_EQ(resent.paused, 1);
    EXPECT_EQ(resent.workloadId, flushedId + 1);
    EXPECT_EQ(resent.interpolationWeight, 0.75f);
    EXPECT_EQ(resent.debuggerView.viewFramebufferIndex, -1);
    const Kova::Present& present = app.presentQueue->presents[app.presentQueue->lastPresentIndex()];
    // The present is rewritten in the same slot, paused, with no view selected since the index is
    // now -1, and it carries the resent workload's id.
    EXPECT_EQ(app.presentQueue->lastPresentIndex(), lastPresent);
    EXPECT_EQ(app.presentQueue->readCursor, lastPresent);
    EXPECT_TRUE(present.paused);
    EXPECT_FALSE(present.viewSelected);
    EXPECT_EQ(present.workloadId, resent.workloadId);
    // The pointer set by hand above is taken away again before the application is torn down.
    app.state->context.presentQueue = nullptr;
}

TEST(GameImagePoint, MapsTheViewportToN64PixelsAndRefusesEmptyAreas) {
    // The viewport is x, y, width, height: it starts at (100, 50) and is 640 × 480.
    const float viewport[4] = {100.0f, 50.0f, 640.0f, 480.0f};
    float x = -1.0f;
    float y = -1.0f;
    // The viewport's centre and corners land on the VI output's centre and corners.
    ASSERT_TRUE(Kova::gameImagePoint(viewport, 320, 240, 1.0f, 420.0f, 290.0f, x, y));
    EXPECT_FLOAT_EQ(x, 160.0f);
    EXPECT_FLOAT_EQ(y, 120.0f);
    ASSERT_TRUE(Kova::gameImagePoint(viewport, 320, 240, 1.0f, 740.0f, 50.0f, x, y));
    EXPECT_FLOAT_EQ(x, 320.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
    // A minimised window or a VI output of 0 has no point to pick.
    const float empty[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    x = y = -1.0f;
    EXPECT_FALSE(Kova::gameImagePoint(empty, 320, 240, 1.0f, 10.0f, 10.0f, x, y));
    EXPECT_FALSE(Kova::gameImagePoint(viewport, 0, 240, 1.0f, 420.0f, 290.0f, x, y));
    EXPECT_FALSE(Kova::gameImagePoint(viewport, 320, 0, 1.0f, 420.0f, 290.0f, x, y));
    // A refused point leaves the outputs untouched.
    EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(y, -1.0f);
}

} // namespace debugger_test
