// Projection group matching: groups paired by distance, view transforms, world transforms
// matched through draw calls, tiles and look-at records.
#include "frame_matching_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace frame_matching_testing;
using Kova::Projection;

// Previous frame: one perspective projection with view `previousView`. Current frame: one
// perspective projection per view in `currentViews`, each in a pair of its own colour image
// so that each forms its own group.
void recordViews(MatchFixture& f, const float4x4& previousView, const std::vector<float4x4>& currentViews,
                 std::vector<uint32_t>& currentIndices) {
    FrameBuilder p(f.previous());
    p.pair();
    p.projection(Projection::Perspective, p.view(previousView));
    p.call(0, 0);
    FrameBuilder c(f.current());
    for (size_t i = 0; i < currentViews.size(); i++) {
        const uint32_t v = c.view(currentViews[i]);
        currentIndices.push_back(v);
        c.pair(0x100000 + uint32_t(i) * 0x10000);
        c.projection(Projection::Perspective, v);
        c.call(0, 0);
    }
}

// Views 0 and 1 each sit 1 unit from the previous view at the origin. The tie goes to views[0].
// With only one previous group there is nothing left for views[1] or for views[2], which is 5
// units away, so both stay unmatched.
TEST(GroupPairing, EqualDistancesGoToTheLowerIndexAndSurplusGroupsStayUnpaired) {
    MatchFixture f;
    std::vector<uint32_t> views;
    // Two current groups equally far from the one previous group, then a farther one.
    recordViews(f, translation(0, 0, 0), {translation(1, 0, 0), translation(-1, 0, 0), translation(5, 0, 0)}, views);
    f.match();
    // ASSERT stops the test here if the distinct pair arguments did not yield three current
    // groups, because the checks below index viewTransforms through those groups' views.
    ASSERT_EQ(f.currentState.perspectiveGroups.size(), 3u);
    const Kova::WorkloadMatch& rec = f.rec();
    EXPECT_EQ(rec.viewTransforms[views[0]].matched, 1);
    // The expected previous index is the literal 1u, not an index captured from the previous
    // FrameBuilder.
    EXPECT_EQ(rec.viewTransforms[views[0]].prevIndex, 1u);
    EXPECT_EQ(rec.viewTransforms[views[1]].matched, 0);
    EXPECT_EQ(rec.viewTransforms[views[2]].matched, 0);
}

TEST(GroupPairing, TheNearestPairsComeFirst) {
    MatchFixture f;
    FrameBuilder p(f.previous());
    p.pair();
    // `far` is recorded before `near`, so index order runs opposite to distance order, and the
    // result cannot come from index order alone.
    const uint32_t far = p.view(translation(10, 0, 0));
    const uint32_t near = p.view(translation(0, 0, 0));
    p.projection(Projection::Perspective, far);
    p.call(0, 0);
    // A second pair argument, 0x300000, puts `near` in a previous group of its own, separate from
    // `far`.
    p.pair(0x300000);
    p.projection(Projection::Perspective, near);
    p.call(0, 0);
    std::vector<uint32_t> views;
    FrameBuilder c(f.current());
    // Candidate distances: view 9 to far is 1, to near is 9; view 0.5 to near is 0.5, to far is
    // 9.5. Taken nearest first, the pairs are (0.5, near) and then (9, far).
    views.push_back(c.view(translation(9, 0, 0)));
    views.push_back(c.view(translation(0.5f, 0, 0)));
    for (size_t i = 0; i < 2; i++) {
        c.pair(0x100000 + uint32_t(i) * 0x10000);
        c.projection(Projection::Perspective, views[i]);
        c.call(0, 0);
    }
    f.match();
    EXPECT_EQ(f.rec().viewTransforms[views[0]].prevIndex, far);
    EXPECT_EQ(f.rec().viewTransforms[views[1]].prevIndex, near);
}

TEST(GroupPairing, ViewGroupsPairByIdOrThroughCalls) {
    // Each case sets the id of the current and the previous view's group and gives the expected
    // view match. The frames have projections but no calls.
    struct Case {
        uint32_t currentId;
        uint32_t previousId;
        bool matched;
    };
    // Equal ids (3, 3) match and different ids (3, 4) do not. A current id of 0xFFFFFFFF matches
    // previous id 3. Id 0 on both sides does not match.
    const Case cases[] = {{0xFFFFFFFF, 3, true}, {3, 3, true}, {3, 4, false}, {0, 0, false}};
    for (const Case& c : cases) {
        MatchFixture f;
        FrameBuilder p(f.previous());
        // The third argument places the view in a group made by groupWithId, so the view's pairing
        // depends on that group's id.
        const uint32_t pv = p.view(translation(0, 0, 0), float4x4::identity(), p.group(groupWithId(c.previousId)));
        p.pair();
        p.projection(Projection::Perspective, pv);
        FrameBuilder b(f.current());
        const uint32_t cv = b.view(translation(1, 0, 0), float4x4::identity(), b.group(groupWithId(c.currentId)));
        b.pair();
        b.projection(Projection::Perspective, cv);
        f.match();
        // The streamed ids label which case failed.
        EXPECT_EQ(f.rec().viewTransforms[cv].matched, c.matched ? 1 : 0) << c.currentId << " " << c.previousId;
    }
}

// A group of two members whose views are equal: the second member copies the first one's
// pairing.
TEST(GroupPairing, LaterMembersCopyTheFirstMembersViewPairing) {
    MatchFixture f;
    FrameBuilder p(f.previous());
    p.pair();
    p.projection(Projection::Perspective, p.view(translation(0, 0, 0)));
    p.call(0, 0);
    FrameBuilder c(f.current());
    const uint32_t v1 = c.view(translation(1, 0, 0));
    // Two separate view transforms with the same matrix, both drawn under one pair, so the fixture
    // forms a single group with two members.
    const uint32_t v2 = c.view(translation(1, 0, 0));
    c.pair();
    c.projection(Projection::Perspective, v1);
    c.call(0, 0);
    c.projection(Projection::Perspective, v2);
    c.call(0, 0);
    f.match();
    ASSERT_EQ(f.currentState.perspectiveGroups.size(), 1u);
    ASSERT_EQ(f.currentState.perspectiveGroups[0].size(), 2u);
    const Kova::TransformInterpolation& first = f.rec().viewTransforms[v1];
    const Kova::TransformInterpolation& second = f.rec().viewTransforms[v2];
    EXPECT_EQ(first.matched, 1);
    EXPECT_EQ(second.matched, 1);
    // Both prevIndex and positionDelta are compared, so the second member takes over the first
    // member's whole pairing, not just its index.
    EXPECT_EQ(second.prevIndex, first.prevIndex);
    EXPECT_EQ(second.positionDelta, first.positionDelta);
}

// Two current groups (two colour images) share one view transform: the first group pairs it,
// the second finds it paired and leaves it as it is.
TEST(GroupPairing, AViewTransformSharedByTwoGroupsIsPairedOnce) {
    MatchFixture f;
    FrameBuilder p(f.previous());
    const uint32_t u1 = p.view(translation(0, 0, 0));
    // u2 is offset by 0.5 in z, so u1 is the only exact fit for the current view at the origin.
    const uint32_t u2 = p.view(translation(0, 0, 0.5f));
    for (uint32_t i = 0; i < 2; i++) {
        p.pair(0x100000 + i * 0x10000);
        p.projection(Projection::Perspective, i == 0 ? u1 : u2);
        p.call(0, 0);
    }
    FrameBuilder c(f.current());
    const uint32_t v = c.view(translation(0, 0, 0));
    // One current view `v` is used in both pairs, so two current groups reach the same view
    // transform.
    for (uint32_t i = 0; i < 2; i++) {
        c.pair(0x100000 + i * 0x10000);
        c.projection(Projection::Perspective, v);
        c.call(0, 0);
    }
    f.match();
    ASSERT_EQ(f.currentState.perspectiveGroups.size(), 2u);
    EXPECT_EQ(f.rec().viewTransforms[v].matched, 1);
    // u1 lies at distance 0 from v and u2 at 0.5. The first group pairs v with u1, and the second
    // group does not overwrite that with u2.
    EXPECT_EQ(f.rec().viewTransforms[v].prevIndex, u1);
}

// World transforms through calls: the previous and the current frame both draw one call over
// world transforms `range` of the call-matched default group.
struct CallCase {
    // Labels the case in failure output.
    const char* name;
    // Triangle count of the previous call. The current call always uses 2, so only a count of 2
    // keeps the calls' keys equal.
    uint32_t previousTriangles;
    // Previous world matrix. The current one is always translation(2, 0, 0).
    float4x4 previousWorld;
    bool matched;
};

TEST(CallMatching, WorldTransformsPairThroughCallsOfEqualKeysUnlessMirrored) {
    // Negates the x axis, giving a determinant of −1.
    const float4x4 mirrored = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const CallCase cases[] = {
        {"equal calls", 2, translation(1, 0, 0), true},
        {"other triangle count", 3, translation(1, 0, 0), false},
        {"mirrored", 2, mirrored, false},
    };
    for (const CallCase& k : cases) {
        MatchFixture f;
        FrameBuilder p(f.previous());
        const uint32_t pv = p.view(float4x4::identity());
        const uint32_t pt = p.world(k.previousWorld, 0);
        p.pair();
        p.projection(Projection::Perspective, pv);
        // The call covers the single transform pt (first and last are both pt). Its triangle count
        // is part of what must agree with the current call.
        p.call(uint16_t(pt), uint16_t(pt), k.previousTriangles);
        FrameBuilder c(f.current());
        const uint32_t cv = c.view(float4x4::identity());
        const uint32_t ct = c.world(translation(2, 0, 0), 0);
        c.pair();
        c.projection(Projection::Perspective, cv);
        c.call(uint16_t(ct), uint16_t(ct), 2);
        f.match();
        // A 3-triangle previous call or a mirrored previous world leaves the current transform
        // unmatched. In the equal case it pairs with pt.
        EXPECT_EQ(f.rec().worldTransforms[ct].matched, k.matched ? 1 : 0) << k.name;
        if (k.matched) {
            EXPECT_EQ(f.rec().worldTransforms[ct].prevIndex, pt) << k.name;
        }
    }
}

TEST(CallMatching, TheNearestCandidateWinsAndEachPreviousTransformPairsOnce) {
    MatchFixture f;
    FrameBuilder p(f.previous());
    const uint32_t pv = p.view(float4x4::identity());
    p.pair();
    p.projection(Projection::Perspective, pv);
    // Previous transforms sit at x = 0 (pa) and x = 10 (pb), each drawn by its own call.
    const uint32_t pa = p.world(translation(0, 0, 0), 0);
    p.call(uint16_t(pa), uint16_t(pa));
    const uint32_t pb = p.world(translation(10, 0, 0), 0);
    p.call(uint16_t(pb), uint16_t(pb));
    FrameBuilder c(f.current());
    const uint32_t cv = c.view(float4x4::identity());
    c.pair();
    c.projection(Projection::Perspective, cv);
    // Current ca at x = 9 is recorded first but lies 1 from pb and 9 from pa. cb at x = 1 lies 1
    // from pa.
    const uint32_t ca = c.world(translation(9, 0, 0), 0);
    c.call(uint16_t(ca), uint16_t(ca));
    const uint32_t cb = c.world(translation(1, 0, 0), 0);
    c.call(uint16_t(cb), uint16_t(cb));
    f.match();
    // Each current transform gets a different previous one, so pb, taken by ca, is not offered to
    // cb as well.
    EXPECT_EQ(f.rec().worldTransforms[ca].prevIndex, pb);
    EXPECT_EQ(f.rec().worldTransforms[cb].prevIndex, pa);
}

// Current c1 (id 5, order 0) pairs by id with previous p1 (id 5, order 0). A call over c2, c3
// (id 5, order 1) against a call over p1, p2 proposes (c2, p1) and (c3, p2): p1 is taken.
TEST(CallMatching, PairingsByIdWinOverCallCandidates) {
    MatchFixture f;
    FrameBuilder p(f.previous());
    const uint32_t pv = p.view(float4x4::identity());
    const uint32_t pByIndex = p.group(groupWithId(5, 0));
    const uint32_t pByCall = p.group(groupWithId(5, 1));
    const uint32_t p1 = p.world(translation(0, 0, 0), pByIndex);
    const uint32_t p2 = p.world(translation(0, 1, 0), pByCall);
    p.pair();
    p.projection(Projection::Perspective, pv);
    // The previous call spans p1 through p2 and the current one spans c2 through c3, so member
    // order lines c2 up with p1 and c3 with p2.
    p.call(uint16_t(p1), uint16_t(p2));
    FrameBuilder c(f.current());
    const uint32_t cv = c.view(float4x4::identity());
    const uint32_t cByIndex = c.group(groupWithId(5, 0));
    const uint32_t cByCall = c.group(groupWithId(5, 1));
    const uint32_t c1 = c.world(translation(0, 0, 0), cByIndex);
    const uint32_t c2 = c.world(translation(0, 0, 0), cByCall);
    const uint32_t c3 = c.world(translation(0, 1, 0), cByCall);
    c.pair();
    c.projection(Projection::Perspective, cv);
    c.call(uint16_t(c2), uint16_t(c3));
    f.match();
    const Kova::WorkloadMatch& rec = f.rec();
    // c1 shares id 5 and order 0 with p1 and takes it by id before any call candidate is tried.
    EXPECT_EQ(rec.worldTransforms[c1].prevIndex, p1);
    // c2's only call candidate, p1, is already taken. c2 stays unmatched, but that does not stop
    // c3 from pairing with p2.
    EXPECT_EQ(rec.worldTransforms[c2].matched, 0);
    EXPECT_EQ(rec.worldTransforms[c3].matched, 1);
    EXPECT_EQ(rec.worldTransforms[c3].prevIndex, p2);
}

TEST(CallMatching, KeysKeepWholeIndicesAndTheGroupsFlags) {
    // A bare Workload, with no fixture, because only addDrawCallKeys is exercised.
    Kova::Workload w;
    FrameBuilder b(w);
    // Tile mode 2 and order 1, against the plain group's tile 0 and order 0. The flags below are
    // checked against these two settings.
    Kova::TransformGroup hashed = groupWithId(9, 1);
    hashed.tile = 2;
    Kova::TransformGroup plain = groupWithId(9, 0);
    plain.tile = 0;
    const uint32_t t1 = b.world(translation(0, 0, 0), b.group(plain));
    const uint32_t t2 = b.world(translation(0, 0, 0), b.group(hashed));
    b.pair();
    b.projection(Projection::Perspective, b.view(float4x4::identity()));
    b.call(uint16_t(t1), uint16_t(t1));
    b.call(uint16_t(t1), uint16_t(t2));
    // Last (4) below first (5): the third call covers no world transforms.
    b.call(5, 4);
    Kova::CallKeyMap keys;
    // A member index past 10 bits stays whole.
    Kova::addDrawCallKeys(1025, w, w.framebufferPairs[0].lastProjection(), keys);
    // The checks read entries in the order the three calls were recorded.
    const auto& list = keys.list();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].second.memberIndex, 1025u);
    EXPECT_EQ(list[1].second.callIndex, 1u);
    EXPECT_EQ(list[0].second.flags, 0u);
    // The second call, from t1 to t2, reaches the hashed group and expects OrderMatched,
    // TileMatched and TileHashRequired. The first call covers only the plain group and carries no
    // flags.
    EXPECT_EQ(list[1].second.flags, Kova::CallReference::OrderMatched | Kova::CallReference::TileMatched |
                                        Kova::CallReference::TileHashRequired);
    // An empty range: no flags, and a key over a group hash of 0.
    EXPECT_EQ(list[2].second.flags, 0u);
    // The two calls differ in range and flags, and their keys must differ too.
    EXPECT_NE(list[0].first, list[1].first);
}

TEST(CallMatching, MeasureRejectsMirrorsAndPredictsFromThePreviousStep) {
    const float4x4 mirrored = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const float4x4 identity = float4x4::identity();
    // A mirrored previous world against an identity current is rejected outright, with valid set
    // to 0.
    EXPECT_EQ(Kova::measureTransformPair(identity, identity, mirrored, identity, nullptr).valid, 0);

    Kova::TransformInterpolation previous;
    previous.positionDelta = {2, 0, 0, 0};
    // With the previous delta of 2, prediction gives 1 + 2 = 3, which meets the current x = 3, so
    // position and rotation come out as 0.
    const Kova::TransformDistance d =
        Kova::measureTransformPair(translation(3, 0, 0), identity, translation(1, 0, 0), identity, &previous);
    EXPECT_EQ(d.valid, 1);
    EXPECT_FLOAT_EQ(d.position, 0.0f);
    EXPECT_FLOAT_EQ(d.rotation, 0.0f);
    // projected is expected to be 2, the size of the raw gap 3 − 1.
    EXPECT_FLOAT_EQ(d.projected, 2.0f);
    // Projected through w: (2, 0, 0, 2) divides to (1, 0, 0).
    const float4x4 halving = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 2}};
    // The previous side projects to the origin, so the projected distance is the full 1.
    EXPECT_FLOAT_EQ(
        Kova::measureTransformPair(translation(2, 0, 0), halving, translation(0, 0, 0), identity, nullptr).projected,
        1.0f);
}

// Tiles: one call with one tile in each frame.
struct TileCase {
    const char* name;
    Kova::RDPTile previous;
    Kova::RDPTile current;
    bool matched;
    float delta0;
    bool changed;
};

// Builds a tile whose s range starts at `uls` and spans 124 units, with t running from 0 to 124.
// Both shifts are 1 and the t mask is 32.
Kova::RDPTile tileAt(float uls, uint32_t masks = 32, uint32_t cms = 0) {
    Kova::RDPTile tile;
    tile.masks = masks;
    tile.maskt = 32;
    tile.cms = cms;
    tile.shifts = 1.0f;
    tile.shiftt = 1.0f;
    tile.uls = uls;
    tile.lrs = uls + 124;
    tile.lrt = 124;
    return tile;
}

TEST(TileMatching, DeltasFollowScrollsWithinHalfTheWrapPeriod) {
    Kova::RDPTile otherShift = tileAt(8);
    otherShift.shifts = 0.5f;
    Kova::RDPTile otherAddress = tileAt(8);
    otherAddress.address = 0x800;
    otherAddress.palette = 3;
    // Expected s deltas: 8 for a scroll of 8 or 4, and 0 for scrolls of 128 or 64, for mask 0 and
    // for the clamped 128 case. A different address and palette still match, but a different shift
    // does not.
    const TileCase cases[] = {
        {"scrolled 8", tileAt(0), tileAt(8), true, 8, true},
        {"scrolled by the wrap period", tileAt(0), tileAt(128), true, 0, true},
        {"scrolled twice the mask", tileAt(0), tileAt(64), true, 0, true},
        {"still", tileAt(0), tileAt(0), true, 0, false},
        {"no mask", tileAt(0, 0), tileAt(8, 0), true, 0, true},
        {"clamped", tileAt(0, 32, 2), tileAt(128, 32, 2), true, 0, true},
        {"clamped small scroll", tileAt(0, 32, 2), tileAt(4, 32, 2), true, 4, true},
        {"other shift", tileAt(0), otherShift, false, 0, false},
        {"other address and palette", tileAt(0), otherAddress, true, 8, true},
    };
    for (const TileCase& t : cases) {
        MatchFixture f;
        for (int frame = 0; frame < 2; frame++) {
            FrameBuilder b(frame == 0 ? f.previous() : f.current());
            const uint32_t v = b.view(float4x4::identity());
            const uint32_t w = b.world(translation(0, 0, 0), 0);
            b.pair();
            b.projection(Projection::Perspective, v);
            b.call(uint16_t(w), uint16_t(w));
            // Both frames use the same hash, 0x99, so in these cases the tile hash never separates
            // the tiles.
            b.tile(frame == 0 ? t.previous : t.current, 0x99);
        }
        f.match();
        const Kova::TileMatch& m = f.rec().tiles[0];
        EXPECT_EQ(m.matched, t.matched ? 1 : 0) << t.name;
        EXPECT_EQ(m.delta[0], t.delta0) << t.name;
        // tilesChanged is expected in every case except "still" and "other shift".
        EXPECT_EQ(f.tilesChanged, t.changed) << t.name;
        if (t.matched) {
            // On a match, the s origin is the current tile's uls.
            EXPECT_EQ(m.origin[0], t.current.uls) << t.name;
        }
    }
}

// Three frames: the second pairing starts from the first one's delta.
TEST(TileMatching, AContinuingScrollCarriesItsDeltaAndMovesTheOrigin) {
    auto ring = std::make_unique<Kova::WorkloadRing>();
    // The two states alternate, frame % 2 for the frame being matched and the other for the frame
    // before. For frame 0, the other state has not yet been filled by this loop.
    Kova::FrameMatchState states[2];
    for (uint32_t frame = 0; frame < 3; frame++) {
        FrameBuilder b((*ring)[frame]);
        const uint32_t v = b.view(float4x4::identity());
        const uint32_t w = b.world(translation(0, 0, 0), 0);
        b.pair();
        b.projection(Projection::Perspective, v);
        b.call(uint16_t(w), uint16_t(w));
        // uls goes 0, 8, 16 across the three frames, a steady scroll of 8.
        b.tile(tileAt(8.0f * float(frame)), 0x99);
        Kova::FrameMatchState& state = states[frame % 2];
        // Projections are grouped for this frame before it is matched, so matchPrevious sees the
        // frame's groups.
        state.groupProjections(*ring, &frame, 1);
        bool uploads = false, tiles = false, lookAts = false;
        // The out flags for uploads, tiles and look-ats are not checked here.
        state.matchPrevious(nullptr, *ring, states[(frame + 1) % 2], nullptr, uploads, tiles, lookAts);
    }
    // Frame 2 went into states[0] (2 % 2) and its matches are read at workloadMatches[2].
    const Kova::TileMatch& m = states[0].workloadMatches[2].tiles[0];
    EXPECT_EQ(m.delta[0], 8.0f);
    // With uls 16 in the third frame, origin is expected to be 8, unlike the single-step case,
    // where origin equals the current uls.
    EXPECT_EQ(m.origin[0], 8.0f);
}

TEST(TileMatching, HashesDecideOnlyWhenBothCallsAskForThem) {
    for (const uint8_t tileMode : {uint8_t(1), uint8_t(2)}) {
        MatchFixture f;
        Kova::TransformGroup g = groupWithId(0xFFFFFFFF);
        // Tile mode 2 is the setting that gave TileHashRequired in the key test above. Mode 1 is
        // not.
        g.tile = tileMode;
        for (int frame = 0; frame < 2; frame++) {
            FrameBuilder b(frame == 0 ? f.previous() : f.current());
            const uint32_t v = b.view(float4x4::identity());
            const uint32_t w = b.world(translation(0, 0, 0), b.group(g));
            b.pair();
            b.projection(Projection::Perspective, v);
            b.call(uint16_t(w), uint16_t(w));
            // The hashes differ between frames (0x1, then 0x2) and uls moves by 4.
            b.tile(tileAt(float(frame) * 4), frame == 0 ? 0x1 : 0x2);
        }
        f.match();
        // Different hashes block the match only in mode 2. Mode 1 matches despite them.
        EXPECT_EQ(f.rec().tiles[0].matched, tileMode == 1 ? 1 : 0) << int(tileMode);
    }
}

TEST(LookAtMatching, LookAtsPairOnlyThroughCallsWithBothTextureGenerationBits) {
    // 0x60000 sets both bits and the other two modes set one bit each. Only 0x60000 is expected to
    // pair look-ats.
    for (const uint32_t mode : {0x60000u, 0x20000u, 0x40000u}) {
        MatchFixture f;
        for (int frame = 0; frame < 2; frame++) {
            FrameBuilder b(frame == 0 ? f.previous() : f.current());
            const uint32_t v = b.view(float4x4::identity());
            // Look-at 0 is recorded in both frames with equal vectors but is never used by a call,
            // so it is expected to stay unmatched.
            b.lookAt({0, 0, 1}, {0, 1, 0});
            // The used look-at's first vector has x equal to the frame number, 0 and then 1, so a
            // match carries an x delta of 1.
            b.useLookAt(b.lookAt({float(frame), 0, 1}, {0, 1, 0}));
            const uint32_t w = b.world(translation(0, 0, 0), 0, {0, 0, 0});
            b.pair();
            b.projection(Projection::Perspective, v);
            // The mode is set on the call that call() returns, after the call has been recorded.
            b.call(uint16_t(w), uint16_t(w), 1, 0).geometryMode = mode;
        }
        f.match();
        const bool expected = mode == 0x60000u;
        EXPECT_EQ(f.lookAtsMatched, expected) << mode;
        EXPECT_EQ(f.rec().lookAts[0].matched, 0) << mode;
        EXPECT_EQ(f.rec().lookAts[1].matched, expected ? 1 : 0) << mode;
        // xDelta[0] is 1 − 0 when matched and stays 0 otherwise.
        EXPECT_EQ(f.rec().lookAts[1].xDelta[0], expected ? 1.0f : 0.0f) << mode;
    }
}

} // namespace
