// Starting animations: the interruption rules, the hit animations, the table search with
// group markers, the player's expressions, the fallback to animation 2 and the list-6 pass.
#include "fixture.h"

#include <game/creatures/testing/animation.h>
#include <game/creatures/testing/contracts.h>
#include <game/creatures/testing/level.h>
#include <game/logic/testing/fakes.h>

#include <gtest/gtest.h>

namespace animation_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;
namespace an = game::obj::anim;

class Animation : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        anim_fakes = std::make_unique<AnimationFakes>();
        set = std::make_unique<AnimationSet>(rdram, world->objects());
        // Each animation n is stored with 100 + n as its frame value. That is why starting 11
        // later shows 111 as the next pose.
        for (uint8_t n : {2, 3, 7, 11, 12, 20, 23, 24, 25, 37, 41, 50, 52, 63, 69, 74}) {
            data[n] = set->add(n, static_cast<uint16_t>(100 + n));
        }
        // The marker opens a second set whose address is kept in other. Animation 90 exists only
        // there, so requesting it switches the instance's model.
        other = set->marker();
        data[90] = set->add(90, 190);
        set->put();
        c = body(2);
    }
    // Every body points its model at the shared set. A player also gets a 0xC0-byte record,
    // because the player rules read bytes from it.
    Body body(uint8_t kind) {
        const Body b_ = world->thing(kind, 0, 0, 0, 0);
        MEM_WU(b_.instance + obj::pose::kModel) = set->set();
        if (kind == obj::kind::kPlayer) {
            MEM_WU(b_.object + obj::kPlayer) = world->block(0xC0);
        }
        return b_;
    }
    void show(const Body& o, uint8_t current, uint8_t request) {
        MEM_BU(o.model + an::kCurrent) = current;
        MEM_BU(o.model + an::kRequested) = request;
    }
    // The second argument is 1 for a forced start and 0 otherwise.
    void start(const Body& o, bool force) { call(func_80067040, {o.object, force ? 1u : 0u}); }
    uint8_t current(const Body& o) const { return MEM_BU(o.model + an::kCurrent); }
    uint8_t requested(const Body& o) const { return MEM_BU(o.model + an::kRequested); }

    std::unique_ptr<AnimationFakes> anim_fakes;
    std::unique_ptr<AnimationSet> set;
    std::map<int, uint32_t> data;
    uint32_t other = 0;
    Body c{};
};

TEST_F(Animation, TheInterruptionRulesDecideUnforcedRequests) {
    struct Case {
        uint8_t current, request;
        bool starts;
    };
    // Numbers absent from the table, such as 21, 30 and 73, test the rules on both sides. For
    // example, {12, 41, false} leaves 12 showing and overwrites the request with 12.
    const std::vector<Case> cases = {
        {3, 3, false},  {3, 7, true},    {12, 25, true},  {12, 41, false}, {12, 2, true},   {20, 23, true},
        {20, 3, false}, {20, 21, false}, {25, 12, false}, {25, 11, true},  {30, 2, false},  {37, 2, false},
        {50, 52, true}, {50, 2, false},  {69, 7, true},   {69, 12, false}, {3, 20, true},   {73, 20, false},
        {41, 12, true}, {52, 2, false},  {24, 2, false},  {74, 20, false}, {23, 24, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.current) + " -> " + std::to_string(k.request));
        show(c, k.current, k.request);
        start(c, false);
        // A started animation moves the old current into previous and points the cursor at the
        // data added for the request.
        if (k.starts) {
            EXPECT_EQ(current(c), k.request);
            EXPECT_EQ(MEM_BU(c.model + an::kPrevious), k.current);
            EXPECT_EQ(w(c.model + an::kCursor), data[k.request]);
        } else if (k.current == 23 || k.current == 24 || k.current == 74) {
            EXPECT_EQ(current(c), k.current);
            EXPECT_EQ(requested(c), k.request) << "a hit animation keeps the request pending";
        } else {
            EXPECT_EQ(current(c), k.current);
            EXPECT_EQ(requested(c), k.current) << "cancelled";
        }
    }
}

TEST_F(Animation, ForcedRequestsAndHitAnimations) {
    // A forced 2 gets through a showing 24; unforced it stays pending.
    show(c, 24, 2);
    // With this shape byte at 1, an unforced start while showing 24 sets bit 0 of the flags and
    // leaves the request pending.
    MEM_BU(c.shape + sh::k0x5A) = 1;
    start(c, false);
    EXPECT_EQ(current(c), 24);
    EXPECT_EQ(requested(c), 2);
    EXPECT_EQ(w(c.object + obj::kFlags) & 1, 1u) << "a hit while showing 23 or 24";
    start(c, true);
    EXPECT_EQ(current(c), 2);

    // Showing 74: thrown up, marks set.
    MEM_WU(c.object + obj::kFlags) = obj::flag::k0x8 | 0x700000;
    MEM_WU(c.object + obj::kFlags2) = 0;
    // The forced request 3 still does not replace 74. Instead the shape is thrown upward with
    // vertical velocity -5120 and the second flag word gets 0x102000.
    show(c, 74, 3);
    start(c, true);
    EXPECT_EQ(sw(c.shape + sh::kVelZ), -5120);
    EXPECT_EQ(w(c.object + obj::kFlags), 0u) << "0x8 and 0x700000 cleared, no hit";
    EXPECT_EQ(w(c.object + obj::kFlags2), 0x102000u);
    EXPECT_EQ(current(c), 74) << "forced, but not 2";

    // Requesting a hit animation sets the same marks; the touch countdown is kept only for
    // requests 20-22 and 73.
    MEM_WU(c.object + obj::kFlags2) = 0;
    // Shape byte 0x6C starts at 24, and the check after the loop shows it zeroed by the requests.
    MEM_BU(c.shape + sh::k0x6C) = 24;
    for (const auto& [request, kept] : {std::pair<uint8_t, bool>{23, false}, {20, true}, {7, false}}) {
        show(c, 3, request);
        MEM_BU(c.shape + sh::k0x5D) = 29;
        start(c, false);
        EXPECT_EQ(current(c), request);
        EXPECT_EQ(b(c.shape + sh::k0x5D), kept ? 29u : 0u) << int(request);
    }
    EXPECT_EQ(w(c.object + obj::kFlags2), 0x102000u);
    EXPECT_EQ(b(c.shape + sh::k0x6C), 0u);
}

TEST_F(Animation, Animation41AcceptsAllAndARequestOf2ResetsTheBody) {
    show(c, 41, 2);
    // The velocity is given non-zero values so that the reset to zeros is visible.
    set_point(c.shape + sh::kVelX, 1, 2, 3);
    start(c, false);
    EXPECT_EQ(current(c), 2);
    EXPECT_EQ(anim_fakes->collisions, (std::vector<uint32_t>{c.object}));
    EXPECT_EQ(point(c.shape + sh::kVelX), (std::array<int32_t, 3>{0, 0, 0}));
}

TEST_F(Animation, PlayerRules) {
    const Body p = body(obj::kind::kPlayer);
    const uint32_t q = w(p.object + obj::kPlayer);
    // 63-65 accept everything while the player's byte +0xA4 is below 5.
    for (const auto& [a4, request, starts] :
         {std::tuple<uint8_t, uint8_t, bool>{4, 7, true}, {5, 7, false}, {5, 37, true}, {9, 63, false}}) {
        MEM_BU(q + obj::player::kByteA4) = a4;
        show(p, 63, request);
        start(p, false);
        EXPECT_EQ(current(p), starts ? request : 63) << int(a4) << " " << int(request);
    }
    // Leaving 37 stops the player's sounds with parameter 32.
    logic::testing::SoundStarterFake sounds;
    const uint32_t slot = 0x801D2460 + 32 * 2;
    MEM_BU(slot + 2) = 1;
    MEM_WU(slot + 0x1C) = p.object;
    // The slot's byte +2 holds 1 and its word +0x1C holds the player. Leaving 37 for 23 sets the
    // byte to 3 and byte +4 to 32.
    show(p, 37, 23);
    start(p, false);
    EXPECT_EQ(current(p), 23);
    EXPECT_EQ(b(slot + 2), 3u);
    EXPECT_EQ(b(slot + 4), 32u);
    // Starting 36 from another animation marks the player record.
    set->put();
    MEM_H(q + obj::player::kHalf98) = 0;
    show(p, 3, 36);
    start(p, true); // 36 is not in the table: falls back to 2
    // The start fell back to 2 rather than 36, so the player record's halfword stays 0.
    EXPECT_EQ(h(q + obj::player::kHalf98), 0);
}

TEST_F(Animation, TheExpressionRowsDrawTwiceExceptRow12) {
    const Body p = body(obj::kind::kPlayer);
    // Request 7 maps to row 2 and request 11 to row 12. Request 12 is not listed and is expected
    // on row 5.
    put_expressions(rdram, {{7, 2}, {11, 12}}, 5);
    struct Case {
        uint8_t request;
        uint32_t row;
    };
    for (const Case k : {Case{7, 2}, Case{11, 12}, Case{12, 5}}) {
        MEM_BU(p.instance + 0x9A) = 1;
        MEM_BU(p.instance + 0x9B) = 1;
        MEM_BU(p.instance + 0x9E) = 0;
        MEM_H(p.instance + 0x9C) = 0;
        // The random word is seeded per case, and draws_below predicts the next two draws below 3
        // from that seed. For request 7 on row 2, byte +0x9B becomes 106 + the first draw and byte
        // +0x9A becomes 206 + the second.
        seed(0x1234567u * k.request, 99);
        const std::vector<int32_t> draws = draws_below({3, 3});
        show(p, 3, k.request);
        start(p, false);
        ASSERT_EQ(current(p), k.request);
        if (k.row == 12) {
            EXPECT_EQ(b(p.instance + 0x9A), 1u);
            EXPECT_EQ(b(p.instance + 0x9E), 0u);
            // Row 12 draws nothing, so the random word still holds the seeded value.
            EXPECT_EQ(w(0x8009E170), 0x1234567u * k.request) << "no draw";
        } else {
            EXPECT_EQ(b(p.instance + 0x9B), 100 + 3 * k.row + static_cast<uint32_t>(draws[0]));
            EXPECT_EQ(b(p.instance + 0x9A), 200 + 3 * k.row + static_cast<uint32_t>(draws[1]));
            EXPECT_EQ(b(p.instance + 0x9E), 1u);
            EXPECT_EQ(h(p.instance + 0x9C), 5);
        }
    }
}

TEST_F(Animation, GroupMarkersSwitchTheSetAndTheEventResultSetsTheFrames) {
    // The next pose is set to 55 so it is visible that the set switch overwrites it rather than
    // copying it into the pose.
    MEM_HU(c.model + an::kNextPose) = 55;
    show(c, 3, 90);
    anim_fakes->events = 0;
    start(c, false);
    EXPECT_EQ(w(c.instance + obj::pose::kModel), other);
    EXPECT_EQ(current(c), 90);
    EXPECT_EQ(MEM_HU(c.model + an::kPose), 190) << "set changed: both frames from the data, then e = 0 copies";
    EXPECT_EQ(MEM_HU(c.model + an::kNextPose), 190);
    EXPECT_EQ(b(c.model + an::kPackedFlag), 1u);
    EXPECT_EQ(anim_fakes->event_calls.size(), 1u);

    // Same set, events handled: frames untouched.
    MEM_WU(c.instance + obj::pose::kModel) = set->set();
    MEM_HU(c.model + an::kPose) = 1;
    MEM_HU(c.model + an::kNextPose) = 2;
    MEM_BU(c.model + an::kPackedFlag) = 0;
    MEM_WU(c.model + an::kPhase) = 9;
    // A non-zero event count means the events handled the frames, so the pose, next pose and
    // packed flag keep their planted values.
    anim_fakes->events = 4;
    show(c, 3, 7);
    start(c, false);
    EXPECT_EQ(MEM_HU(c.model + an::kPose), 1);
    EXPECT_EQ(MEM_HU(c.model + an::kNextPose), 2);
    EXPECT_EQ(b(c.model + an::kPackedFlag), 0u);
    EXPECT_EQ(w(c.model + an::kPhase), 0u) << "a new animation clears the frame word";
    // Same set, no events: +0x08 takes the old +0x0A, +0x0A the data's frames.
    anim_fakes->events = 0;
    show(c, 7, 11);
    start(c, false);
    EXPECT_EQ(MEM_HU(c.model + an::kPose), 2);
    EXPECT_EQ(MEM_HU(c.model + an::kNextPose), 111);
}

TEST_F(Animation, AMissingAnimationFallsBackTo2OnceAndATableWithoutItCancels) {
    // 99 is missing, so 2 starts in its place and the old current 3 becomes previous.
    show(c, 3, 99);
    start(c, false);
    EXPECT_EQ(current(c), 2);
    EXPECT_EQ(MEM_BU(c.model + an::kPrevious), 3);

    // This table lacks both 99 and 2, so the fallback also fails and the request is cancelled back
    // to 3.
    AnimationSet bare(rdram, world->objects());
    bare.add(3, 1);
    MEM_WU(c.instance + obj::pose::kModel) = bare.put();
    show(c, 3, 99);
    start(c, false);
    EXPECT_EQ(current(c), 3);
    EXPECT_EQ(requested(c), 3) << "the request is cancelled";
    // The one event call came from the fallback start above, so the count still being 1 shows the
    // second start did nothing.
    EXPECT_TRUE(anim_fakes->event_calls.size() == 1u) << "nothing started the second time";
}

TEST_F(Animation, TheDefaultStartRunsThroughTheModelSetUp) {
    MEM_WU(c.object + obj::kFlags) = obj::flag::kAnimated;
    show(c, 0, 0);
    // The default start goes through the faked model set-up, which logs the object. It then starts
    // animation 2 and leaves the X scale at 1024.
    call(func_8005D10C, {c.object});
    EXPECT_EQ(anim_fakes->default_starts, (std::vector<uint32_t>{c.object}));
    EXPECT_EQ(current(c), 2);
    EXPECT_EQ(w(c.model + an::kCursor), data[2]);
    EXPECT_EQ(h(c.instance + obj::pose::kScaleX), 1024);
}

TEST_F(Animation, TheList6PassPutsEveryoneInto23OrRemovesThem) {
    LevelBuilder level(world->objects());
    const Body a = c;
    // b2 gets a table without 23 and a placement record whose halfword 0x1E is 7.
    const Body b2 = body(6);
    AnimationSet without(rdram, world->objects());
    without.add(2, 1);
    without.add(3, 1);
    MEM_WU(b2.instance + obj::pose::kModel) = without.put();
    const uint32_t record = level.placement(rdram, b2.object, {});
    MEM_HU(record + placement::kHalf1E) = 7;
    const Body bare = world->thing(6, 0, 0, 0, 0); // no animation set
    show(a, 3, 3);
    show(b2, 3, 3);
    // The pass moves a into 23. b2 cannot start 23, so it is marked dead, keeps showing 3 and has
    // halfword 0x1E zeroed. The body without any animation set is left alone.
    call(func_800464A4);
    EXPECT_EQ(current(a), 23);
    EXPECT_EQ(w(b2.object + obj::kFlags) & obj::flag::kDead, obj::flag::kDead);
    EXPECT_EQ(current(b2), 3);
    EXPECT_EQ(MEM_HU(record + placement::kHalf1E), 0u);
    EXPECT_EQ(w(bare.object + obj::kFlags) & obj::flag::kDead, 0u);
}

TEST_F(Animation, TheDefaultStartFakeKeepsItsContract) {
    show(c, 12, 12);
    // The contract helper is given the object currently showing 12 and the data address the fake
    // must point the cursor at for animation 2.
    default_start_contract(rdram, ctx, c.object, data[2]);
}

} // namespace animation_test
