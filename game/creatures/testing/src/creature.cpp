/*
 * Writes the lookup tables, region records and creature, player and plain objects into game
 * memory, and installs fakes at the neighbour addresses that record their arguments. The
 * constructor fills both tables and the region pointer before any object is built. thing, creature
 * and player all go through ObjectBuilder::add and then patch the shape, pose and creature records
 * that body_of reads back from the object's pointer words.
 */
#include <game/creatures/testing/creature.h>

#include <game/creatures/functions.h>
#include <game/kit.h>
#include <game/logic/objects.h>
#include <game/logic/testing/fakes.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace game::creatures::testing {

using namespace mips_reg;
using logic::testing::ObjectSpec;
using test_support::FakeFunction;

namespace {
constexpr uint32_t kArcTangentTable = 0x801D2670; // 513 halfwords
constexpr uint32_t kMathErrorWord = 0x8012BFC0;
} // namespace

void CreatureWorld::put_sine_table(uint8_t* rdram) {
    // Entry k is the sine of k/4096 of a turn times 16384: k = 1024 gives 16384 and k = 3072 gives
    // -16384, both within int16.
    for (uint32_t k = 0; k < 4096; k++) {
        MEM_H(obj::kSineTable + 2 * k) =
            static_cast<int16_t>(std::lround(std::sin(k * 2.0 * std::numbers::pi / 4096.0) * 16384.0));
    }
}

void CreatureWorld::put_arc_tangent_table(uint8_t* rdram) {
    // q runs to 512 inclusive, giving 513 entries. q = 512 is atan(1), an eighth of a turn, which
    // is 512 in 4096-unit angles.
    for (uint32_t q = 0; q <= 512; q++) {
        MEM_H(kArcTangentTable + 2 * q) =
            static_cast<int16_t>(std::lround(std::atan(q / 512.0) * 4096.0 / (2.0 * std::numbers::pi)));
    }
}

CreatureWorld::CreatureWorld(uint8_t* rdram, uint32_t arena) : rdram_(rdram), objects_(rdram, arena) {
    put_sine_table(rdram);
    put_arc_tangent_table(rdram);
    // Room for four region records. Only byte +1 of the first is set, and the pointer word is
    // written once the block exists.
    const uint32_t regions = objects_.block(4 * obj::kRegionRecordSize);
    MEM_BU(regions + 1) = 1;
    MEM_WU(obj::kRegionRecords) = regions;
}

Body CreatureWorld::body_of(uint8_t* rdram, uint32_t object) {
    // Reads the record pointers back from the object's words, so it works for any object whose
    // pointer words are set.
    return {object, MEM_WU(object + obj::kShape), MEM_WU(object + obj::kAnim), MEM_WU(object + obj::kPose),
            MEM_WU(object + obj::kCreature)};
}

Body CreatureWorld::thing(uint8_t kind, uint8_t type, int32_t x, int32_t y, int32_t z, int16_t radius,
                          int16_t heading) {
    uint8_t* rdram = rdram_;
    ObjectSpec spec;
    spec.kind = kind;
    spec.type = type;
    spec.x = x;
    spec.y = y;
    spec.z = z;
    // Bits 0 and 6 enter the object in lists 0 and 6.
    spec.lists = 0x0041;
    spec.flags = obj::flag::kActive;
    spec.anim = true;
    spec.pose = true;
    const Body body = body_of(rdram, objects_.add(spec));
    MEM_H(body.shape + obj::shape::kRadius) = radius;
    MEM_H(body.instance + obj::pose::kHeading) = heading;
    return body;
}

Body CreatureWorld::creature(const CreatureSpec& c) {
    uint8_t* rdram = rdram_;
    ObjectSpec spec;
    spec.kind = obj::kind::kCreature;
    spec.type = c.type;
    spec.x = c.x;
    spec.y = c.y;
    spec.z = c.z;
    spec.lists = 0x0041;
    spec.flags = obj::flag::kActive | c.flags;
    spec.flags2 = c.flags2;
    spec.anim = true;
    spec.pose = true;
    spec.creature = true;
    const Body body = body_of(rdram, objects_.add(spec));
    MEM_H(body.shape + obj::shape::kRadius) = c.radius;
    MEM_H(body.shape + obj::shape::kCentre) = c.centre;
    MEM_H(body.instance + obj::pose::kHeading) = c.heading;
    namespace cr = obj::creature;
    const uint32_t d = body.creature;
    // Home, previous position, the +0x18 point and goal all start at the spawn position, so every
    // distance between them starts at zero.
    for (uint32_t offset : {cr::kHome, cr::kPrevPos, cr::k0x18, cr::kGoal}) {
        MEM_W(d + offset + 0) = c.x;
        MEM_W(d + offset + 4) = c.y;
        MEM_W(d + offset + 8) = c.z;
    }
    MEM_H(d + cr::kMoveState) = 2001;
    MEM_H(d + cr::kMode) = 1001;
    MEM_H(d + cr::kAttackChance) = 50;
    MEM_H(d + cr::kHalfAngle) = 512;
    MEM_H(d + cr::kAttackMode) = 3;
    MEM_BU(d + cr::kAttackAnim) = 25;
    MEM_BU(d + cr::kTargetKind) = obj::kind::kPlayer;
    MEM_BU(d + cr::kMoveCountdown) = 25;
    MEM_WU(d + cr::kScript) = c.script;
    MEM_WU(d + cr::kLoopA) = c.script;
    MEM_WU(d + cr::kLoopB) = c.script;
    return body;
}

Body CreatureWorld::player(int n, int32_t x, int32_t y, int32_t z, uint8_t type) {
    uint8_t* rdram = rdram_;
    // Players get radius 15 and are stored in the player word for n. Any n other than 0 is taken
    // as player 2.
    const Body body = thing(obj::kind::kPlayer, type, x, y, z, 15);
    MEM_WU(n == 0 ? obj::kPlayer1 : obj::kPlayer2) = body.object;
    return body;
}

CreatureFakes::CreatureFakes() : distance_(logic::testing::fake_distance_3d()) {
    auto fake = [this](uint32_t addr, FakeFunction::Body body) {
        fakes_.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    };
    // Throws, so the call never returns into the calling game code.
    fake(kEndlessStop, [](uint8_t*, MipsContext*) { throw test_support::GameStopped(); });
    fake(kSoundAtPoint, [this](uint8_t* rdram, MipsContext* ctx) {
        // a1 points at x, y and z words. They are copied at the time of the call, and the answer
        // is v0 = 0.
        const uint32_t point = reg32(ctx, a1);
        point_sounds.push_back({reg32(ctx, a0), {MEM_W(point), MEM_W(point + 4), MEM_W(point + 8)}});
        set_reg32(ctx, v0, 0);
    });
    fake(kRumble, [this](uint8_t*, MipsContext* ctx) {
        rumbles.push_back({reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2)});
    });
    fake(kSegmentTest, [this](uint8_t* rdram, MipsContext* ctx) {
        const uint32_t s = reg32(ctx, a0), v = reg32(ctx, a1), out = reg32(ctx, a2);
        Segment segment{{MEM_W(s), MEM_W(s + 4), MEM_W(s + 8)}, {MEM_W(v), MEM_W(v + 4), MEM_W(v + 8)}};
        segments.push_back(segment);
        // Only x is compared, and the end is summed in 64 bits so start plus vector cannot
        // overflow. With wall_x 5, a segment from 0 along 10 crosses. One from 0 along 5 does not,
        // because both ends are <= wall_x.
        const int64_t from = segment.start[0], to = from + int64_t(segment.vector[0]);
        const bool crosses = (from <= wall_x) != (to <= wall_x);
        MEM_W(out) = crosses ? 1 : 0;
        set_reg32(ctx, v0, 0);
    });
    fake(kSoftwareRoot, [this](uint8_t* rdram, MipsContext* ctx) {
        const double x = ctx->f[12].d;
        // Arguments are recorded before the sign check, so negative ones appear in roots too.
        roots.push_back(x);
        if (x < 0.0) {
            MEM_W(kMathErrorWord) = 33;
            ctx->f[0].d = 0.0;
        } else {
            ctx->f[0].d = std::sqrt(x);
        }
    });
}

void segment_test_contract(uint8_t* rdram, MipsContext& ctx, int32_t wall) {
    constexpr uint32_t kStart = 0x80380000, kVector = 0x80380010, kResult = 0x80380020;
    struct Case {
        int32_t start_x, vector_x;
        bool hit;
    };
    // The start is 100 units short of the wall: going 200 units crosses it and going 50 stops
    // short. Starting 100 units past it and going back 200 crosses again.
    for (const Case c : {Case{wall - 100 * 1024, 200 * 1024, true}, Case{wall - 100 * 1024, 50 * 1024, false},
                         Case{wall + 100 * 1024, -200 * 1024, true}}) {
        MEM_W(kStart) = c.start_x;
        MEM_W(kStart + 4) = 0;
        MEM_W(kStart + 8) = 0;
        MEM_W(kVector) = c.vector_x;
        MEM_W(kVector + 4) = 0;
        MEM_W(kVector + 8) = 0;
        // The result word starts at the opposite of the expected answer, so a routine that never
        // writes it fails every case.
        MEM_W(kResult) = c.hit ? 0 : 0x5A5A;
        set_reg32(&ctx, a0, kStart);
        set_reg32(&ctx, a1, kVector);
        set_reg32(&ctx, a2, kResult);
        call_function(rdram, &ctx, kSegmentTest);
        EXPECT_EQ(MEM_W(kResult) != 0, c.hit) << "segment from " << c.start_x << " along " << c.vector_x;
    }
}

} // namespace game::creatures::testing
