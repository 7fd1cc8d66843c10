// Frame matching: grouping of projections, the id join of world transforms with their vertex
// velocities and texture-coordinate deltas, rectangle matching and the rectangle trace; and
// two whole frames matched end to end.
#include "frame_matching_fixture.h"

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace frame_matching_testing;
using Kova::Projection;

// Grouping.

struct GroupingCase {
    // Each case varies only the second pair's colour width, depth address, use of depth and view
    // translation against a fixed first pair.
    const char* name;
    uint16_t secondWidth;
    uint32_t secondDepth;
    bool secondUsesDepth;
    float viewDifference;
    uint32_t expectedGroups;
};

// Both pairs use colour address 0x100000; their perspective projections should join into one group
// only when the colour widths agree, the depth addresses agree (when both pairs use depth), and
// the view transforms differ by at most 1e-6.
TEST(FrameMatchGrouping, PerspectiveProjectionsOfTwoPairsJoinOnlyWhenImagesAndTransformsAgree) {
    const GroupingCase cases[] = {
        {"same images and transforms", 320, 0x200000, true, 0.0f, 1},
        {"different colour widths", 640, 0x200000, true, 0.0f, 2},
        {"different depth addresses, both using depth", 320, 0x300000, true, 0.0f, 2},
        {"different depth addresses, one without depth", 320, 0x300000, false, 0.0f, 1},
        {"view off by exactly 1e-6", 320, 0x200000, true, 1e-6f, 1},
        {"view off by slightly more", 320, 0x200000, true, 1.1e-6f, 2},
    };
    for (const GroupingCase& c : cases) {
        MatchFixture f;
        FrameBuilder b(f.current());
        const uint32_t v0 = b.view(float4x4::identity());
        float4x4 turned = float4x4::identity();
        // Row 3 holds the translation, so this moves the second view along x by the case's
        // difference.
        turned[3].x = c.viewDifference;
        const uint32_t v1 = b.view(turned);
        b.pair(0x100000, 320, 0x200000, true);
        b.projection(Projection::Perspective, v0);
        b.call(0, 0);
        b.pair(0x100000, c.secondWidth, c.secondDepth, c.secondUsesDepth);
        b.projection(Projection::Perspective, v1);
        b.call(0, 0);
        const uint32_t slot = 1;
        // Grouping alone is enough to count the perspective groups; no previous frame is needed.
        f.currentState.groupProjections(*f.ring, &slot, 1);
        EXPECT_EQ(f.currentState.perspectiveGroups.size(), c.expectedGroups) << c.name;
    }
}

TEST(FrameMatchGrouping, KindsGoToTheirOwnListsAndPresetLightsAreHandedOnOnce) {
    MatchFixture f;
    FrameBuilder b(f.current());
    b.pair();
    b.projection(Projection::Perspective, b.view(float4x4::identity()));
    b.call(0, 0);
    b.projection(Projection::Orthographic, b.view(translation(1, 0, 0)));
    b.call(0, 0);
    b.projection(Projection::Rectangle);
    b.rect(0, 0, 4, 4);
    // Lights on the workload are handed to the perspective projection when grouping runs.
    f.current().lights.resize(2);
    f.current().lights[1].pointRadius = 7.0f;

    const uint32_t slot = 1;
    // Set beforehand to show that grouping resets it to 0.
    f.currentState.matched = 1;
    f.currentState.groupProjections(*f.ring, &slot, 1);
    // A paused re-submission groups the same workload again.
    f.currentState.groupProjections(*f.ring, &slot, 1);
    EXPECT_EQ(f.currentState.matched, 0);
    ASSERT_EQ(f.currentState.perspectiveGroups.size(), 1u);
    ASSERT_EQ(f.currentState.orthographicGroups.size(), 1u);
    EXPECT_EQ(f.currentState.orthographicGroups[0][0], (Kova::ProjectionRef{1, 0, 1}));
    const Projection& perspective = f.current().framebufferPairs[0].projections[0];
    // Both lights reach the perspective projection, with their fields, and the orthographic one
    // gets none.
    ASSERT_EQ(perspective.sceneLightCount, 2u);
    EXPECT_EQ(perspective.sceneLights[1].pointRadius, 7.0f);
    EXPECT_EQ(f.current().framebufferPairs[0].projections[1].sceneLightCount, 0u);
}

// World transforms by id.

TEST(FrameMatchIds, TheNthTransformOfAnIdPairsWithTheNthOfThePreviousFrame) {
    // Id 5 has three transforms in the previous frame and two in the current one, so the third
    // previous transform stays unpaired; both frames also have one transform with id 0.
    MatchFixture f;
    FrameBuilder p(f.previous());
    const uint32_t prevFive = p.group(groupWithId(5));
    const uint32_t prevZero = p.group(groupWithId(0));
    const uint32_t p1 = p.world(translation(1, 0, 0), prevFive);
    const uint32_t p2 = p.world(translation(2, 0, 0), prevFive);
    const uint32_t p3 = p.world(translation(3, 0, 0), prevFive);
    p.world(translation(9, 0, 0), prevZero);
    FrameBuilder c(f.current());
    const uint32_t curFive = c.group(groupWithId(5));
    const uint32_t curZero = c.group(groupWithId(0));
    const uint32_t c1 = c.world(translation(1, 1, 0), curFive);
    const uint32_t c2 = c.world(translation(2, 1, 0), curFive);
    const uint32_t c3 = c.world(translation(9, 0, 0), curZero);
    // match() groups the previous workload, builds its id map, then groups the current one and
    // matches it against the previous state.
    f.match();

    const Kova::WorkloadMatch& rec = f.rec();
    EXPECT_EQ(rec.valid, 1);
    EXPECT_EQ(rec.prevWorkloadIndex, 0u);
    ASSERT_EQ(rec.worldTransforms.size(), 4u);
    EXPECT_EQ(rec.worldTransforms[c1].matched, 1);
    EXPECT_EQ(rec.worldTransforms[c1].prevIndex, p1);
    EXPECT_EQ(rec.worldTransforms[c2].matched, 1);
    EXPECT_EQ(rec.worldTransforms[c2].prevIndex, p2);
    // usedPrevWorldTransforms marks each previous transform taken by a pair; p3 had no partner.
    EXPECT_FALSE(rec.usedPrevWorldTransforms.test(p3));
    // Id 0 is never interpolated, identical as it is.
    EXPECT_EQ(rec.worldTransforms[c3].matched, 0);
    EXPECT_EQ(f.current().ungroupedTransforms, std::vector<uint32_t>{c3});
    // Ascending by id, then by index; call-matched transforms (index 0) stay out.
    const std::vector<std::pair<uint32_t, uint32_t>> map = {{5, c1}, {5, c2}};
    EXPECT_EQ(f.current().groupMap, map);
}

// The previous state was never grouped, so matching records nothing valid, produces no
// world-transform records and submits no uploads, though matched is still set.
TEST(FrameMatchIds, AStateWithoutAPreviousWorkloadPositionMatchesNothing) {
    MatchFixture f;
    FrameBuilder c(f.current());
    c.world(translation(1, 0, 0), c.group(groupWithId(5)));
    const uint32_t slot = 1;
    f.currentState.groupProjections(*f.ring, &slot, 1);
    f.currentState.matchPrevious(nullptr, *f.ring, f.previousState, nullptr, f.uploadsSubmitted, f.tilesChanged,
                                 f.lookAtsMatched);
    EXPECT_EQ(f.currentState.matched, 1);
    EXPECT_EQ(f.rec().valid, 0);
    EXPECT_TRUE(f.rec().worldTransforms.empty());
    EXPECT_FALSE(f.uploadsSubmitted);
}

// Vertex velocities and texture-coordinate deltas.

struct VertexCase {
    const char* name;
    uint8_t vertices;
    uint8_t texcoords;
    std::vector<float> previousPositions;
    std::vector<float> currentPositions;
    std::vector<float> previousTexcoords;
    std::vector<float> currentTexcoords;
    std::vector<float> velocities;
    std::vector<float> texcoordDeltas;
    bool velocityUpload;
    bool texcoordUpload;
};

// Per the table, vertex mode 1 gives velocities = current − previous positions, for example (2, 2,
// 3, 4, 5, 9) − (1, 2, 3, 4, 5, 6) = (1, 0, 0, 0, 0, 3); mode 0 or different vertex counts give
// zeros and no upload.
TEST(FrameMatchVertices, VelocitiesAndTexcoordDeltasFollowTheGroupModes) {
    const std::vector<float> at = {1, 2, 3, 4, 5, 6};
    const std::vector<float> moved = {2, 2, 3, 4, 5, 9};
    const std::vector<float> tc = {0, 0, 10, 10};
    // Texcoords one texel on from tc; no velocities; no texcoord deltas.
    const std::vector<float> stepped = {1, 1, 11, 11};
    const std::vector<float> still = {0, 0, 0, 0, 0, 0};
    const std::vector<float> noDeltas = {0, 0, 0, 0};
    // Texcoord mode 1 gives wrapped deltas (8010 − 10 = 8000, which becomes −92); mode 2 gives
    // deltas only while the vertices stay still, yet expects a texcoord upload in both mode 2
    // cases.
    const VertexCase cases[] = {
        {"moved vertices", 1, 0, at, moved, tc, tc, {1, 0, 0, 0, 0, 3}, noDeltas, true, false},
        {"unmoved vertices", 1, 0, at, at, tc, tc, still, noDeltas, false, false},
        {"vertices off", 0, 0, at, moved, tc, tc, still, noDeltas, false, false},
        {"different counts", 1, 1, at, {1, 2, 3}, tc, {5, 5}, {0, 0, 0}, {0, 0}, false, false},
        // A difference of 8000 is one of -92 over the wrap period 8092.
        {"texcoords scrolled", 0, 1, at, at, tc, {1, 0.5f, 8010, 10}, still, {1, 0.5f, -92, 0}, false, true},
        {"texcoords mode 2 with moved vertices", 0, 2, at, moved, tc, stepped, still, noDeltas, false, true},
        {"texcoords mode 2 with still vertices", 0, 2, at, at, tc, stepped, still, {1, 1, 1, 1}, false, true},
    };
    for (const VertexCase& v : cases) {
        MatchFixture f;
        Kova::TransformGroup g = groupWithId(7);
        g.vertex = v.vertices;
        g.texcoord = v.texcoords;
        FrameBuilder p(f.previous());
        p.world(translation(0, 0, 0), p.group(g), v.previousPositions, v.previousTexcoords);
        FrameBuilder c(f.current());
        c.world(translation(0, 0, 0), c.group(g), v.currentPositions, v.currentTexcoords);
        // With no uploader and no worker passed in, the test reads the queued uploads from the
        // current state.
        f.match();

        const Kova::DrawData& d = f.current().drawData;
        EXPECT_EQ(d.velFloats, v.velocities) << v.name;
        EXPECT_EQ(d.tcVelFloats, v.texcoordDeltas) << v.name;
        const std::vector<Kova::BufferUpload>& uploads = f.currentState.uploads;
        const bool any = v.velocityUpload || v.texcoordUpload;
        EXPECT_EQ(f.uploadsSubmitted, any) << v.name;
        ASSERT_EQ(uploads.size(), size_t(v.velocityUpload) + size_t(v.texcoordUpload)) << v.name;
        for (const Kova::BufferUpload& upload : uploads) {
            // Velocities go to draw buffer 1 and texture-coordinate deltas to draw buffer 3; any
            // other target fails the check.
            const bool velocities = upload.target == &f.current().drawBuffers[1];
            EXPECT_TRUE(velocities || upload.target == &f.current().drawBuffers[3]) << v.name;
            EXPECT_EQ(upload.data, velocities ? static_cast<const void*>(d.velFloats.data()) : d.tcVelFloats.data());
            EXPECT_EQ(upload.end, velocities ? d.velFloats.size() : d.tcVelFloats.size());
            // A stride of 4 bytes per R32_FLOAT value, as formatted buffers of single floats.
            EXPECT_EQ(upload.stride, 4u);
            EXPECT_EQ(upload.bufferFlags, uint32_t(nerith::RenderBufferFlag::FORMATTED));
            EXPECT_EQ(upload.formats, std::vector<nerith::RenderFormat>{nerith::RenderFormat::R32_FLOAT});
        }
    }
}

// Rectangles.

struct RectCase {
    const char* name;
    Kova::QuarterPixelRect previous;
    Kova::QuarterPixelRect current;
    uint32_t currentShader;
    int32_t dx;
    int32_t dy;
};

// A rectangle with the same shader matches a predecessor moved up to 256 quarter pixels on each
// axis (257 is out of reach), and the delta points back: previous − current.
TEST(FrameMatchRectangles, ARectangleMatchesItsPredecessorWithinReachAndGetsTheOffsetBack) {
    const RectCase cases[] = {
        {"moved 256 right", {0, 0, 40, 40}, {256, 0, 296, 40}, 0, -256, 0},
        {"moved 257 right", {0, 0, 40, 40}, {257, 0, 297, 40}, 0, 0, 0},
        {"moved 256 down and 16 left", {64, 0, 104, 40}, {48, 256, 88, 296}, 0, 16, -256},
        {"full width at 0 growing right", {0, 0, 400, 40}, {0, 0, 480, 40}, 0, -80, 0},
        {"growing right away from 0", {4, 0, 400, 40}, {4, 0, 480, 40}, 0, 0, 0},
        {"growing down from 0", {8, 0, 48, 40}, {8, 0, 48, 60}, 0, 0, -20},
        {"other shader", {0, 0, 40, 40}, {4, 0, 44, 40}, 1, 0, 0},
    };
    for (const RectCase& r : cases) {
        MatchFixture f;
        FrameBuilder p(f.previous());
        p.pair();
        p.projection(Projection::Rectangle);
        p.rect(r.previous.ulx, r.previous.uly, r.previous.lrx, r.previous.lry);
        FrameBuilder c(f.current());
        c.pair();
        c.projection(Projection::Rectangle);
        Kova::DrawCall& call = c.rect(r.current.ulx, r.current.uly, r.current.lrx, r.current.lry, r.currentShader);
        // Preset to 99 to show matching writes the delta even when nothing matches.
        call.rectDeltaX = 99;
        f.match();
        EXPECT_EQ(call.rectDeltaX, r.dx) << r.name;
        EXPECT_EQ(call.rectDeltaY, r.dy) << r.name;
    }
}

TEST(FrameMatchRectangles, TexturesMustAgreeTileByTile) {
    // A tile hash equal to the previous one (0xAB) lets the 8-quarter-pixel shift match, giving
    // −8; 0xAC gives no match.
    for (const uint64_t currentHash : {uint64_t(0xAB), uint64_t(0xAC)}) {
        MatchFixture f;
        FrameBuilder p(f.previous());
        p.pair();
        p.projection(Projection::Rectangle);
        p.rect(0, 0, 40, 40);
        p.tile({}, 0xAB);
        FrameBuilder c(f.current());
        c.pair();
        c.projection(Projection::Rectangle);
        Kova::DrawCall& call = c.rect(8, 0, 48, 40);
        c.tile({}, currentHash);
        f.match();
        EXPECT_EQ(call.rectDeltaX, currentHash == 0xAB ? -8 : 0) << currentHash;
    }
    // Tile count first, then h x 0x100000001B3 XOR each hash.
    Kova::Workload w;
    FrameBuilder b(w);
    b.pair();
    b.projection(Projection::Rectangle);
    b.rect(0, 0, 4, 4);
    // With no tiles, the hash is just the tile count, 0.
    EXPECT_EQ(Kova::callTextureHash(w, b.lastCall()), 0u);
    b.tile({}, 0x11);
    b.tile({}, 0x22);
    EXPECT_EQ(Kova::callTextureHash(w, b.lastCall()), ((2 * 0x100000001B3ull) ^ 0x11) * 0x100000001B3ull ^ 0x22);
}

// The previous frame holds `leading` rectangles of another shader before the one that matches;
// the current frame one rectangle, then a second one that matches the rectangle after it.
TEST(FrameMatchRectangles, CandidatesAreSearchedEightFromTheRunningStart) {
    // With 7 leading rectangles, the matching one sits at index 7, inside the eight candidates
    // searched from the start; with 8 it sits at index 8, outside, and neither current rectangle
    // finds a partner.
    for (const uint32_t leading : {7u, 8u}) {
        MatchFixture f;
        FrameBuilder p(f.previous());
        p.pair();
        p.projection(Projection::Rectangle);
        for (uint32_t i = 0; i < leading; i++) {
            p.rect(0, 0, 40, 40, 5);
        }
        p.projection(Projection::Rectangle);
        p.rect(4, 0, 44, 40);
        p.rect(100, 0, 140, 40);
        FrameBuilder c(f.current());
        c.pair();
        c.projection(Projection::Rectangle);
        Kova::DrawCall& first = c.rect(0, 0, 40, 40);
        c.projection(Projection::Rectangle);
        Kova::DrawCall& second = c.rect(96, 0, 136, 40);
        f.match();
        if (leading == 7) {
            EXPECT_EQ(first.rectDeltaX, 4);
            // Searched from the candidate after the first match.
            EXPECT_EQ(second.rectDeltaX, 4);
        } else {
            EXPECT_EQ(first.rectDeltaX, 0);
            EXPECT_EQ(second.rectDeltaX, 0);
        }
    }
}

// The rectangle sits in the current frame's second pair, which the previous frame lacks, so even a
// 4-quarter-pixel shift finds no candidate.
TEST(FrameMatchRectangles, APairTheOtherFrameDoesNotHaveGetsNoCandidates) {
    MatchFixture f;
    FrameBuilder p(f.previous());
    p.pair();
    p.projection(Projection::Rectangle);
    p.rect(0, 0, 40, 40);
    FrameBuilder c(f.current());
    c.pair();
    c.projection(Projection::Perspective, c.view(float4x4::identity()));
    c.call(0, 0);
    c.pair(0x300000);
    c.projection(Projection::Rectangle);
    Kova::DrawCall& call = c.rect(4, 0, 44, 40);
    f.match();
    EXPECT_EQ(call.rectDeltaX, 0);
}

// The rectangle trace.

class RectTraceTest : public ::testing::Test {
protected:
    // A per-process folder becomes the working directory, so rect_trace.txt is created there and
    // removed with it.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("kova_rect_trace_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        // The process-wide opening has happened (without the variable) before any test sets it.
        unsetenv("TAMSEL_RECT_TRACE");
        Kova::openRectTraceOnce();
    }
    // The working directory is restored before the folder is removed.
    void TearDown() override {
        unsetenv("TAMSEL_RECT_TRACE");
        std::filesystem::current_path(previousFolder);
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::filesystem::path previousFolder;
};

TEST_F(RectTraceTest, TheFileExistsOnlyWithTheVariableAndStartsEmpty) {
    // Without the variable, no file is opened or created.
    EXPECT_EQ(Kova::openRectTrace(), nullptr);
    EXPECT_FALSE(std::filesystem::exists("rect_trace.txt"));

    // An existing file must be emptied when the trace opens.
    std::ofstream("rect_trace.txt") << "left over";
    setenv("TAMSEL_RECT_TRACE", "", 1);
    std::FILE* file = Kova::openRectTrace();
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(std::filesystem::file_size("rect_trace.txt"), 0u);
}

// Once the file position passes RectTraceLimit, beginRectTraceFrame writes no header, returns
// false and leaves the frame counter alone; a null file also returns false.
TEST_F(RectTraceTest, HeadersStopOnceTheFileHoldsMoreThan200MiB) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const uint32_t counter = Kova::rectTraceFrameCounter;
    // Seeking, without writing, puts the position just below the limit, so the first header still
    // goes in and carries the position past the limit.
    ASSERT_EQ(std::fseek(file, Kova::RectTraceLimit - 1, SEEK_SET), 0);
    EXPECT_TRUE(Kova::beginRectTraceFrame(file));
    EXPECT_EQ(Kova::rectTraceFrameCounter, counter + 1);
    EXPECT_FALSE(Kova::beginRectTraceFrame(file));
    EXPECT_EQ(Kova::rectTraceFrameCounter, counter + 1);
    EXPECT_FALSE(Kova::beginRectTraceFrame(nullptr));
    std::fclose(file);
}

// Reads the whole file from its start in 256-byte chunks.
std::string readAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        text.append(buffer, n);
    }
    return text;
}

// The trace lists each pair's projections in order, including a rectangle projection with no
// calls, and each rectangle call with its matched delta: previous (0, 0) against current (64, 0)
// gives d (−64, 0).
TEST_F(RectTraceTest, AMatchedWorkloadListsItsPairsProjectionsAndCalls) {
    MatchFixture f;
    FrameBuilder p(f.previous());
    p.pair();
    p.projection(Projection::Rectangle);
    p.rect(0, 0, 40, 40);
    FrameBuilder c(f.current());
    c.pair(0x00123450, 320);
    c.projection(Projection::Perspective, c.view(float4x4::identity()));
    c.call(0, 0, 5);
    c.call(900, 900, 1);
    c.projection(Projection::Rectangle);
    c.rect(64, 0, 104, 40);
    c.projection(Projection::Rectangle);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The global trace file is set only around match() and cleared afterwards, so nothing writes
    // to this file after it is closed.
    Kova::rectTraceFile = file;
    // The header carries the counter's value before this match.
    const uint32_t frame = Kova::rectTraceFrameCounter;
    f.match();
    Kova::rectTraceFile = nullptr;
    const std::string shader =
        Kova::formatString("%016llX", static_cast<unsigned long long>(Kova::ShaderDescription{}.hash()));
    const std::string expected = Kova::formatString("==== frame %u\n", frame) +
                                 "fb 0 (addr 00123450 width 320) proj 0 persp calls 2\n" +
                                 "  call 0 tris 5 mtx 0-0 group FFFFFFFF tex 0000000000000000 shader " + shader + "\n" +
                                 "  call 1 tris 1 mtx 900-900 group DEADDEAD tex 0000000000000000 shader " + shader +
                                 "\n" + "fb 0 (addr 00123450 width 320) proj 1 rect calls 1\n" +
                                 "  call 0 rect (64,0)-(104,40) tex 0000000000000000 shader " + shader +
                                 " -> d (-64,0)\n" + "fb 0 (addr 00123450 width 320) proj 2 rect calls 0\n";
    EXPECT_EQ(readAll(file), expected);
    std::fclose(file);
}

// Two whole frames: an object of group 5 that moved and turned, a view that turned, a
// rectangle that scrolled 64 quarter pixels right, a tile that scrolled and a look-at pair.
TEST(FrameMatchEndToEnd, TwoFramesMatchTransformByTransformTileByTileAndRectangleByRectangle) {
    MatchFixture f;
    // A null device whose buffers keep their bytes in memory, so the uploaded velocities can be
    // compared below.
    nerith_null::NullDevice device;
    Kova::RenderWorker worker(&device, "Matching", nerith::RenderCommandListType::DIRECT);
    Kova::BufferUploader uploader(&device);

    Kova::TransformGroup object = groupWithId(5);
    object.vertex = 1;
    Kova::RDPTile tile;
    tile.masks = 32;
    tile.maskt = 32;
    tile.lrs = 124;
    tile.lrt = 124;
    // Builds one frame: group 5's world transform with three vertices, a view and look-at, a
    // perspective call with one tile, and a rectangle.
    const auto record = [&](Kova::Workload& w, float angle, float x, float viewAngle, int32_t rectX, float tileS,
                            float lookAtX) {
        FrameBuilder b(w);
        const uint32_t g = b.group(object);
        const uint32_t v = b.view(rotationZ(viewAngle), float4x4::identity());
        b.useLookAt(b.lookAt({lookAtX, 0, 1}, {0, 1, 0}));
        const float vertexX = 10.0f + x;
        // The three vertices sit at x = 10 + x, so moving from x = 0 to x = 3 gives each one a
        // velocity of 3 along x.
        b.world(rotationZ(angle, x, 0, 0), g, {vertexX, 0, 0, vertexX, 1, 0, vertexX, 0, 1});
        b.pair();
        b.projection(Projection::Perspective, v);
        Kova::DrawCall& call = b.call(1, 1, 1, 0);
        call.geometryMode = 0x60000;
        Kova::RDPTile scrolled = tile;
        scrolled.uls += tileS;
        scrolled.lrs += tileS;
        b.tile(scrolled, 0x77);
        b.projection(Projection::Rectangle);
        b.rect(rectX, 16, rectX + 128, 48);
    };
    record(f.previous(), 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f);
    // Against the previous frame: turned 0.2, moved 3, view turned 0.1, rectangle 64 right, tile 8
    // along s, look-at x 0.5.
    record(f.current(), 0.2f, 3.0f, 0.1f, 64, 8.0f, 0.5f);
    f.match(&uploader, &worker);
    // The uploads are waited for before the null buffer's memory is read.
    uploader.waitForUploads();

    const Kova::WorkloadMatch& rec = f.rec();
    ASSERT_EQ(rec.valid, 1);
    // The world transform paired by its id, its steps filled from the group's modes.
    const Kova::TransformInterpolation& world = rec.worldTransforms[1];
    EXPECT_EQ(world.matched, 1);
    EXPECT_EQ(world.prevIndex, 1u);
    EXPECT_TRUE(world.interpolateRotation);
    EXPECT_TRUE(world.decompositions[world.newestSlot].valid);
    // The view paired through its group, every component on.
    const Kova::TransformInterpolation& view = rec.viewTransforms[1];
    EXPECT_EQ(view.matched, 1);
    EXPECT_EQ(view.prevIndex, 1u);
    EXPECT_TRUE(view.interpolatePosition);
    EXPECT_TRUE(view.interpolateRotation);
    // Velocities are the vertex movements, and were uploaded.
    const std::vector<float> velocities = {3, 0, 0, 3, 0, 0, 3, 0, 0};
    EXPECT_EQ(f.current().drawData.velFloats, velocities);
    EXPECT_TRUE(f.uploadsSubmitted);
    // Draw buffer 1 holds the velocities; its upload buffer's bytes must equal the velocity
    // floats.
    const auto& uploaded = static_cast<nerith_null::NullBuffer&>(*f.current().drawBuffers[1].uploadBuffer);
    ASSERT_GE(uploaded.memory.size(), velocities.size() * sizeof(float));
    EXPECT_EQ(std::memcmp(uploaded.memory.data(), velocities.data(), velocities.size() * sizeof(float)), 0);
    // The rectangle moved 64 quarter pixels right: its offset points back.
    const Kova::DrawCall& rect = f.current().framebufferPairs[0].projections[1].drawCalls[0];
    // Current rectangle at x 64 against previous at x 0 gives −64.
    EXPECT_EQ(rect.rectDeltaX, -64);
    EXPECT_EQ(rect.rectDeltaY, 0);
    // The tile scrolled 8 along s: first paired, it starts from its current place.
    ASSERT_EQ(rec.tiles.size(), 1u);
    const Kova::TileMatch& tileMatch = rec.tiles[0];
    EXPECT_EQ(tileMatch.matched, 1);
    // uls and lrs moved 8 each (indices 0 and 2) and t did not; the origins are current: 0 + 8 = 8
    // and 124 + 8 = 132.
    EXPECT_EQ(tileMatch.delta[0], 8.0f);
    EXPECT_EQ(tileMatch.delta[1], 0.0f);
    EXPECT_EQ(tileMatch.delta[2], 8.0f);
    EXPECT_EQ(tileMatch.origin[0], 8.0f);
    EXPECT_EQ(tileMatch.origin[2], 132.0f);
    EXPECT_TRUE(f.tilesChanged);
    // The look-at pair.
    ASSERT_EQ(rec.lookAts.size(), 1u);
    EXPECT_EQ(rec.lookAts[0].matched, 1);
    // The look-at x moved from 0 to 0.5.
    EXPECT_EQ(rec.lookAts[0].xDelta[0], 0.5f);
    EXPECT_TRUE(f.lookAtsMatched);
}

} // namespace
