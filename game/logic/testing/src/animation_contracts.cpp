/*
 * Contract checks for animation, collision, hit and flow routines. Each one builds its objects and
 * animation data with ObjectBuilder and AnimationData, writes the record fields the routine reads,
 * calls whatever get_function returns for the routine's address with integer or double arguments,
 * and compares the written fields and return values with gtest expectations. Most contracts build
 * their own data. model_point_contract is the exception: it takes objects prepared by its caller.
 */
#include <game/logic/testing/animation.h>

#include <game/kit.h>
#include <game/logic/animation.h>
#include <game/logic/objects.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/testing/objects.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <cmath>

namespace game::logic::testing {

using test_support::CallArgs;
namespace a = obj::anim;
namespace s = obj::shape;

namespace {

// Passes integer arguments only and returns the low 32 bits of v0.
uint32_t call_at(uint8_t* rdram, MipsContext& ctx, uint32_t addr, std::vector<uint32_t> ints) {
    return test_support::call_function(rdram, ctx, get_function(addr), CallArgs{std::move(ints), {}, {}, {}, {}})
        .v0_32();
}

// An animated object (animation, shape, pose) with a table of the given animations.
struct Animated {
    // `record` is the animation record. `streams` holds the stream addresses in the order the
    // animations were given.
    uint32_t object, record;
    std::vector<uint32_t> streams;
};

// Works like AnimationData::give but keeps each stream's address, so tests can compare the cursor
// against it. The object gets animation and pose records, plus a shape by default.
Animated animated(uint8_t* rdram, ObjectBuilder& objects, AnimationData& data, uint8_t kind, uint8_t type,
                  const std::vector<std::pair<uint8_t, Stream>>& animations) {
    Animated r;
    r.object = objects.add({.kind = kind, .type = type, .anim = true, .pose = true});
    r.record = MEM_WU(r.object + obj::kAnim);
    std::vector<TableEntry> entries;
    for (const auto& [number, stream] : animations) {
        r.streams.push_back(data.put(stream));
        entries.push_back({number, r.streams.back()});
    }
    data.attach(r.object, data.model(data.table(entries)));
    return r;
}

} // namespace

void animation_start_contract(uint8_t* rdram, MipsContext& ctx) {
    ObjectBuilder objects(rdram);
    AnimationData data(rdram);
    const Animated o =
        animated(rdram, objects, data, 6, 0,
                 {{2, Stream().key(3, 2)}, {5, Stream().key(7, 4).key(8, 4)}, {6, Stream().event(1002).key(11, 4)}});
    // The starting state has current 2, next pose 9, phase 300, nonzero blend targets and request
    // 5. Switching to 5 must clear phase and blends and shift 9 into pose and 7, the first key of
    // stream 5, into next pose.
    const uint32_t r = o.record;
    MEM_BU(r + a::kCurrent) = 2;
    MEM_H(r + a::kNextPose) = 9;
    MEM_W(r + a::kPhase) = 300;
    MEM_H(r + a::kBlendTarget) = 5;
    MEM_H(r + a::kBlendTarget + 4) = 7;
    MEM_BU(r + a::kRequested) = 5;
    call_at(rdram, ctx, anim::kStart, {o.object, 0});
    EXPECT_EQ(MEM_BU(r + a::kCurrent), 5u);
    EXPECT_EQ(MEM_BU(r + a::kPrevious), 2u);
    EXPECT_EQ(MEM_WU(r + a::kCursor), o.streams[1]);
    EXPECT_EQ(MEM_W(r + a::kPhase), 0) << "a change clears the phase";
    EXPECT_EQ(MEM_H(r + a::kBlendTarget), 0);
    EXPECT_EQ(MEM_H(r + a::kBlendTarget + 4), 0);
    EXPECT_EQ(MEM_H(r + a::kPose), 9) << "current pose := old next pose";
    EXPECT_EQ(MEM_H(r + a::kNextPose), 7) << "next pose := the stream's first halfword";
    EXPECT_EQ(MEM_BU(r + a::kPackedFlag), 1u);

    // Head events run at once.
    MEM_BU(r + a::kRequested) = 6;
    // Stream 6 opens with event 1002, which takes no arguments. The event routine runs it, so the
    // cursor ends two bytes in and the rate mode is 1.
    call_at(rdram, ctx, anim::kStart, {o.object, 1});
    EXPECT_EQ(MEM_W(r + a::kRateMode), 1);
    EXPECT_EQ(MEM_WU(r + a::kCursor), o.streams[2] + 2);

    // A missing animation falls back to 2.
    MEM_BU(r + a::kRequested) = 40;
    // Animation 40 is not in the table, so start falls back to 2 and the cursor points at stream
    // 0.
    call_at(rdram, ctx, anim::kStart, {o.object, 1});
    EXPECT_EQ(MEM_BU(r + a::kCurrent), 2u);
    EXPECT_EQ(MEM_WU(r + a::kCursor), o.streams[0]);

    // Animation 23 keeps a request pending unless it restarts into 2.
    MEM_BU(r + a::kCurrent) = 23;
    MEM_BU(r + a::kRequested) = 5;
    // With current 23 the request for 5 stays pending. Only the following restart requesting 2
    // gets through.
    call_at(rdram, ctx, anim::kStart, {o.object, 1});
    EXPECT_EQ(MEM_BU(r + a::kCurrent), 23u);
    MEM_BU(r + a::kRequested) = 2;
    call_at(rdram, ctx, anim::kStart, {o.object, 1});
    EXPECT_EQ(MEM_BU(r + a::kCurrent), 2u);
}

void event_loop_contract(uint8_t* rdram, MipsContext& ctx) {
    ObjectBuilder objects(rdram);
    AnimationData data(rdram);
    const uint32_t object = objects.add({.kind = 6, .anim = true, .pose = true});
    const uint32_t r = MEM_WU(object + obj::kAnim);
    struct Case {
        Stream stream;
        uint32_t result, advance, rate_mode;
        bool dead;
    };
    // The advance is in bytes, two per halfword consumed. In the hold case the cursor stops on
    // 1017 after running 1002. In the death case 1002 is never run, so the rate mode stays 0.
    const Case cases[] = {
        {Stream().event(1002).event(999).key(4, 2), 0, 4, 1, false},    // events up to the keyframe
        {Stream().key(4, 2), 0, 0, 0, false},                           // no event: result 0
        {Stream().event(1002).event(1017).event(1003), 1, 2, 1, false}, // a hold stops the loop
        {Stream().event(1000).event(1002), 0, 2, 0, true},              // death stops it
        {Stream().event(1019).packed(3, 4), 0, 2, 2, false},            // a packed pair is no event
    };
    for (const Case& c : cases) {
        // The flags and rate mode are reset before each case, so each expectation sees only that
        // case's events.
        MEM_WU(object + obj::kFlags) = 0;
        MEM_W(r + a::kRateMode) = 0;
        const uint32_t stream = data.put(c.stream);
        MEM_WU(r + a::kCursor) = stream;
        // Each failure message shows the stream's first halfword to name the case.
        EXPECT_EQ(call_at(rdram, ctx, 0x80067A9C, {object}), c.result) << c.stream.halves()[0];
        EXPECT_EQ(MEM_WU(r + a::kCursor), stream + c.advance) << c.stream.halves()[0];
        EXPECT_EQ(MEM_W(r + a::kRateMode), static_cast<int32_t>(c.rate_mode)) << c.stream.halves()[0];
        EXPECT_EQ((MEM_WU(object + obj::kFlags) & obj::flag::kDead) != 0, c.dead) << c.stream.halves()[0];
    }
}

void default_animation_contract(uint8_t* rdram, MipsContext& ctx) {
    ObjectBuilder objects(rdram);
    AnimationData data(rdram);
    const Animated o = animated(rdram, objects, data, 2, 17, {{2, Stream().key(4, 8).key(5, 8)}});
    MEM_BU(o.record + a::kMinSpeed) = 99;
    MEM_W(o.record + a::kPhase) = 500;
    // Both pose fields come from the first key (4), not from the second key's 5, and the phase of
    // 500 is cleared.
    call_at(rdram, ctx, 0x80066EA0, {o.object});
    EXPECT_EQ(MEM_BU(o.record + a::kCurrent), 2u);
    EXPECT_EQ(MEM_H(o.record + a::kPose), 4);
    EXPECT_EQ(MEM_H(o.record + a::kNextPose), 4);
    EXPECT_EQ(MEM_W(o.record + a::kPhase), 0);
    EXPECT_EQ(MEM_H(o.record + a::kStep), 128);
    EXPECT_EQ(MEM_BU(o.record + a::kRateDivisor), 12u);
    EXPECT_EQ(MEM_BU(o.record + a::kMinSpeed), 99u) << "type 17 keeps its minimum";
}

// The caller prepares `with_point` with point (5, 6, 7) for code 3 and no point for code 4, and
// gives `without_pose` no pose record.
void model_point_contract(uint8_t* rdram, MipsContext& ctx, uint32_t with_point, uint32_t without_pose) {
    const uint32_t buffer = 0x80380000;
    EXPECT_EQ(call_at(rdram, ctx, anim::kModelPoint, {with_point, 3, buffer}), 3u);
    EXPECT_EQ(MEM_W(buffer), 5);
    EXPECT_EQ(MEM_W(buffer + 4), 6);
    EXPECT_EQ(MEM_W(buffer + 8), 7);
    EXPECT_EQ(static_cast<int32_t>(call_at(rdram, ctx, anim::kModelPoint, {with_point, 4, buffer})), -1);
    const uint32_t shape = MEM_WU(without_pose + obj::kShape);
    // Without a pose the result is still -1, but the buffer gets the shape position in whole
    // units.
    EXPECT_EQ(static_cast<int32_t>(call_at(rdram, ctx, anim::kModelPoint, {without_pose, 3, buffer})), -1);
    EXPECT_EQ(MEM_W(buffer), MEM_W(shape + s::kX) >> 10);
    EXPECT_EQ(MEM_W(buffer + 8), MEM_W(shape + s::kZ) >> 10);
}

void target_distance_contract(uint8_t* rdram, MipsContext& ctx) {
    ObjectBuilder objects(rdram);
    // The target is offset by (3, 4, 0) whole units from the hunter, giving 5. Moving it 12 units
    // in z gives (3, 4, 12), whose square root of 169 is 13.
    const uint32_t target = objects.add({.x = (100 + 3) << 10, .y = (50 + 4) << 10, .z = 7 << 10});
    const uint32_t hunter = objects.add({.kind = 2, .x = 100 << 10, .y = 50 << 10, .z = 7 << 10, .creature = true});
    const uint32_t ai = MEM_WU(hunter + obj::kCreature);
    MEM_WU(ai + obj::creature::kTarget) = target;
    EXPECT_EQ(call_at(rdram, ctx, anim::kTargetDistance, {MEM_WU(hunter + obj::kShape), ai}), 5u);
    MEM_W(MEM_WU(target + obj::kShape) + s::kZ) = (7 + 12) << 10;
    EXPECT_EQ(call_at(rdram, ctx, anim::kTargetDistance, {MEM_WU(hunter + obj::kShape), ai}), 13u);
}

void knock_down_contract(uint8_t* rdram, MipsContext& ctx) {
    ObjectBuilder objects(rdram);
    AnimationData data(rdram);
    const Animated o = animated(rdram, objects, data, 1, 0, {{2, Stream().key(1, 4)}, {23, Stream().key(2, 4)}});
    MEM_BU(o.record + a::kCurrent) = 2;
    MEM_BU(o.record + a::kRequested) = 2;
    call_at(rdram, ctx, anim::kKnockDown, {0, o.object});
    // The check passes whether the routine only requests 23 or also starts it.
    EXPECT_TRUE(MEM_BU(o.record + a::kRequested) == 23 || MEM_BU(o.record + a::kCurrent) == 23);
    MEM_BU(o.record + a::kCurrent) = 74;
    MEM_BU(o.record + a::kRequested) = 74;
    call_at(rdram, ctx, anim::kKnockDown, {0, o.object});
    EXPECT_EQ(MEM_BU(o.record + a::kRequested), 74u) << "a player down already stays down";
}

void particles_contract(uint8_t* rdram, MipsContext& ctx) {
    ObjectBuilder objects(rdram);
    // CreateObjectFake records each creation, and its `fail` switch makes creation return 0.
    CreateObjectFake create(objects);
    const uint32_t object = objects.add({.kind = 2, .x = 10 << 10, .y = 20 << 10, .z = 30 << 10, .region = 3});
    MEM_H(MEM_WU(object + obj::kShape) + s::kCentre) = 5;
    call_at(rdram, ctx, anim::kParticles, {0, 0, object});
    EXPECT_TRUE(create.calls.empty()) << "nothing for a count of 0";
    call_at(rdram, ctx, anim::kParticles, {0, 3, object});
    ASSERT_EQ(create.calls.size(), 3u);
    // The kind is compared on its low byte, 7. z 35 is the object's 30 plus the centre of 5.
    EXPECT_EQ(create.calls[0].kind & 0xFF, 7u);
    EXPECT_EQ(create.calls[0].type, 26u);
    EXPECT_EQ(create.calls[0].z, 35) << "at the centre";
    EXPECT_EQ(create.calls[0].region, 3);
    create.calls.clear();
    call_at(rdram, ctx, anim::kParticles, {0, 14, object});
    EXPECT_EQ(create.calls.size(), 10u) << "at most 10";
    create.calls.clear();
    create.fail = true;
    // 40 is clamped through the particles-of path, but the failing first creation stops it after
    // one call.
    call_at(rdram, ctx, anim::kParticlesOf, {object, 40});
    EXPECT_EQ(create.calls.size(), 1u) << "the first failure ends the burst";
}

void solid_response_contract(uint8_t* rdram, MipsContext& ctx) {
    ObjectBuilder objects(rdram);
    const uint32_t object = objects.add({.kind = 2, .pose = true});
    const uint32_t shape = MEM_WU(object + obj::kShape);
    // Both fields are given nonzero values so that clearing them is visible.
    MEM_BU(shape + s::k0x5A) = 1;
    MEM_WU(shape + s::k0x40) = 0x80400000;
    call_at(rdram, ctx, anim::kSolidResponse, {object, shape, MEM_WU(object + obj::kPose)});
    EXPECT_EQ(MEM_BU(shape + s::k0x5A), 0u);
    EXPECT_EQ(MEM_WU(shape + s::k0x40), 0u);
}

void normal_reset_contract(uint8_t* rdram, MipsContext& ctx) {
    // Nonzero starting values, so the reset shows.
    MEM_WU(0x801C3CC8) = 5;
    MEM_WU(0x801C3CD0) = 6;
    call_at(rdram, ctx, anim::kNormalReset, {});
    EXPECT_EQ(MEM_WU(0x801C3CC8), 0u);
    EXPECT_EQ(MEM_WU(0x801C3CD0), 0u);
}

// Below its floor a shape with the floor rule is lifted onto it and lands; within 10 units
// above it lands where it is; new objects and objects without the rule are left alone.
void ground_check_contract(uint8_t* rdram, MipsContext& ctx) {
    ObjectBuilder objects(rdram, 0x80400000);
    struct Case {
        const char* what;
        int32_t z;
        uint16_t lists;
        uint32_t flags;
        int32_t z_after;
        uint8_t landed;
    };
    // The floor is 100000 and landing needs less than 10240 above it. "just above" is 5000 above
    // and lands. "high above" is 20000 above and does not.
    for (const Case c : {Case{"below", 95000, 0x401, 0, 100000, 1}, Case{"just above", 105000, 0x401, 0, 105000, 1},
                         Case{"high above", 120000, 0x401, 0, 120000, 0},
                         Case{"new", 95000, 0x401, obj::flag::kNew, 95000, 0},
                         Case{"without the rule", 95000, 0x001, 0, 95000, 0}}) {
        const uint32_t o = objects.add({.kind = 2, .z = c.z, .lists = c.lists, .flags = c.flags});
        const uint32_t shape = MEM_WU(o + obj::kShape);
        MEM_W(shape + s::kFloor) = 100000;
        MEM_BU(shape + s::kSlope) = 1;
        call_at(rdram, ctx, anim::kGroundCheck, {o});
        EXPECT_EQ(MEM_W(shape + s::kZ), c.z_after) << c.what;
        EXPECT_EQ(MEM_BU(shape + s::k0x5A), c.landed) << c.what;
    }
}

void wall_search_nothing_contract(uint8_t* rdram, MipsContext& ctx) {
    const uint32_t point = 0x80380000, result = 0x80380020;
    // No wall data is prepared. Only the distance word at +0x0C is checked, and it must read 9999.
    call_at(rdram, ctx, anim::kWallSearch, {point, 100, result});
    EXPECT_EQ(MEM_W(result + 0x0C), 9999);
}

void square_root_contract(uint8_t* rdram, MipsContext& ctx) {
    for (const double value : {16.0, 2.0, 0.0}) {
        // The value goes in the fourth CallArgs slot as a double, and the result is read back as
        // d0.
        const auto r =
            test_support::call_function(rdram, ctx, get_function(anim::kSquareRoot), CallArgs{{}, {}, {}, value, {}});
        // The tolerance is relative to the root, so the 0 case must come back exactly 0.
        EXPECT_NEAR(r.d0, std::sqrt(value), 1e-3 * std::sqrt(value)) << value;
    }
}

void scene_start_contract(uint8_t* rdram, MipsContext& ctx) {
    call_at(rdram, ctx, anim::kStartScene, {11, 0x102});
    EXPECT_EQ(MEM_WU(0x8009AD50), 11u);
    EXPECT_EQ(MEM_BU(0x801D2170), 2u) << "the flow byte keeps the low byte";
}

} // namespace game::logic::testing
