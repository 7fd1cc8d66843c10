// The object-model collision against solid objects, and the query rotation.
#include <game/kit.h>
#include <game/lib/collision_query.h>
#include <game/lib/functions.h>

#include <test_support/collision_data.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/model_collision.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace collision_model_test {

namespace {

using namespace game;
using test_support::CollisionStream;
using test_support::FakeFunction;
using test_support::Solid;
using test_support::SolidBuilder;

// Fixed addresses for the mover object, its shape, the record that the mover's word +0x20 points
// to, and the instance passed as the third argument to the collision routine.
constexpr uint32_t kMover = 0x80400000, kMoverShape = 0x80400100, kRecord = 0x80400200, kInstance = 0x80400300;

// Runs func_80029600 with every routine it calls replaced by a FakeFunction, so only the collision
// walk itself is tested. Tests steer it through distance, push and heading, and read back posed,
// hits and game memory.
class ModelCollisionTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::lib::register_functions();
        // The mover's word +0x14 points at its shape and word +0x20 at its record; StandingCounter
        // reads the counter at record +0xB3 and the stood-on word at record +0x18.
        MEM_WU(kMover + 0x14) = kMoverShape;
        MEM_WU(kMover + 0x20) = kRecord;
        // StandingCounter changes this byte to 2 to show that only a mover with 1 here keeps the
        // standing counter.
        MEM_BU(kMover + 0xE5) = 1;
        MEM_H(kMoverShape + 0x26) = 5;  // radius
        MEM_H(kMoverShape + 0x24) = 10; // centre height
        // One triangle under the solid's origin.
        test_support::stage_vertex(rdram, 0, -50, -50, 0);
        test_support::stage_vertex(rdram, 1, 50, -50, 0);
        test_support::stage_vertex(rdram, 2, 0, 50, 0);
        // Each solid added with this stream walks the single triangle built from slots 0, 1 and 2.
        stream.slots({0, 1, 2}).triangles({{0, 1, 2}}).end();
    }
    // Positions are in 1/1024 units: APushIsWrittenBack's 3 × 1024 is 3 units.
    void move(int32_t x, int32_t y, int32_t z) {
        MEM_W(kMoverShape + 0) = x;
        MEM_W(kMoverShape + 4) = y;
        MEM_W(kMoverShape + 8) = z;
    }
    // The same argument order as in ModelNeighbourTest: mover, mover's shape, instance.
    void collide() { call(func_80029600, {kMover, kMoverShape, kInstance}); }
    CollisionStream stream;
    SolidBuilder solids{rdram_for_builder(), 0x80500000};
    uint8_t* rdram_for_builder() { return test_support::shared_memory_image(); }
    float distance = 0.0f;
    // The value returned in f0 is compared against the radii scaled by 1024: in WhatIsSkipped, 5 ×
    // 1024 passes for radii 5 and 0, and 5 × 1024 + 1 does not.
    FakeFunction approx{0x8000C38C, [this](uint8_t*, MipsContext* c) { set_freg(c, 0, distance); }};
    // Collects a0 of every pose call; the tests read it as the list of solid objects the collision
    // accepted.
    std::vector<uint32_t> posed;
    FakeFunction load{0x8001A5B4};
    FakeFunction pose{0x8001CB00, [this](uint8_t*, MipsContext* c) { posed.push_back(reg32(c, mips_reg::a0)); }};
    FakeFunction place{0x8001D438};
    FakeFunction transform{0x8001C2B4};
    FakeFunction plane{0x8000A214};
    // The resolution of the sphere against a triangle: when `push`, moves the centre 0.5 up
    // x, sets the velocity to (1, 0, 0) and the hit and contact bytes.
    bool push = true;
    int hits = 0;
    FakeFunction resolve{0x8002255C, [this](uint8_t* rdram, MipsContext*) {
                             if (!push) {
                                 return;
                             }
                             // hits counts only the calls that push.
                             hits++;
                             MEM_F32(query::kX) = MEM_F32(query::kX) + 0.5f;
                             MEM_F32(query::kVelX) = 1.0f;
                             MEM_F32(query::kVelY) = 0.0f;
                             MEM_F32(query::kVelZ) = 0.0f;
                             MEM_BU(query::kHit) = 1;
                             MEM_BU(query::kContact) = 1;
                             MEM_BU(query::kSteep) = 1;
                         }};
    // Returned in v0 by bearing; in StandingCounter a heading of ±511 still counts as standing,
    // while 512 resets the counter.
    int32_t heading = 0;
    FakeFunction bearing{
        0x80045A6C, [this](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, static_cast<uint32_t>(heading)); }};
};

// The solid's angles {1024, -1024, 4095} come out as 90, -90 and 359 degrees, so 1024 stands for
// 90 degrees; 4095 would be 359.91, so whole degrees are kept. The push of 0.5 in x returns as 512
// in position, and the velocity from resolve, (1, 0, 0), is written back as 1024 and 0. The push
// total is new minus old velocity: 1 - 2048/1024 = -1 in x and 0 - (-1024/1024) = 1 at +8.
TEST_F(ModelCollisionTest, APushIsWrittenBack) {
    const Solid h = solids.add(0, 0, 0, 0, 20, {1024, -1024, 4095}, stream);
    move(3 * 1024, 0, -8 * 1024); // the sphere's bottom 3 units below the triangle
    MEM_W(kMoverShape + 0x18) = 2048;
    MEM_W(kMoverShape + 0x20) = -1024;
    collide();
    ASSERT_EQ(posed, (std::vector<uint32_t>{h.object})) << "distance 0, radii 5 and 0: passes";
    EXPECT_EQ(MEM_F32(query::kAngleA), 90.0f);
    EXPECT_EQ(MEM_F32(query::kAngleB), -90.0f);
    EXPECT_EQ(MEM_F32(query::kAngleC), 359.0f);
    EXPECT_EQ(MEM_WU(kMoverShape + 0x40), h.object);
    EXPECT_EQ(MEM_BU(kMoverShape + 0x5A), 1u);
    EXPECT_EQ(MEM_H(kMoverShape + 0x2C), -1);
    EXPECT_EQ(MEM_BU(kMoverShape + 0x58), 1u);
    EXPECT_EQ(MEM_BU(kMoverShape + 0x56), 1u);
    EXPECT_EQ(MEM_W(kMoverShape + 0), 3 * 1024 + 512);
    EXPECT_EQ(MEM_W(kMoverShape + 8), -8 * 1024) << "the height offset comes off again";
    EXPECT_EQ(MEM_W(kMoverShape + 0x18), 1024);
    EXPECT_EQ(MEM_W(kMoverShape + 0x20), 0);
    EXPECT_EQ(MEM_F32(query::kPushTotal), -1.0f) << "1.0 - 2048 / 1024";
    EXPECT_EQ(MEM_F32(query::kPushTotal + 8), 1.0f);
}

// Both solids see the same distance, so 5 × 1024 + 1 rejects both. At exactly 5 × 1024 only far is
// posed, because dead carries flag 0x10.
TEST_F(ModelCollisionTest, WhatIsSkipped) {
    const Solid dead = solids.add(0, 0, 0, 0, 0, {0, 0, 0}, stream);
    MEM_WU(dead.object) = 0x10;
    const Solid far = solids.add(0, 0, 0, 0, 0, {0, 0, 0}, stream);
    (void)far;
    distance = 5.0f * 1024 + 1; // beyond the radii
    collide();
    EXPECT_TRUE(posed.empty());
    distance = 5.0f * 1024;
    collide();
    EXPECT_EQ(posed.size(), 1u) << "touching radii pass; the dead one is skipped";
    // The moving shape's own solid object.
    posed.clear();
    // A solid whose shape word is the mover's own shape is skipped, so nothing is posed and the
    // hit fields stay as cleared at the start of the call.
    MEM_WU(far.object + 0x14) = kMoverShape;
    collide();
    EXPECT_TRUE(posed.empty());
    EXPECT_EQ(MEM_BU(kMoverShape + 0x5A), 0u) << "cleared at the start";
    EXPECT_EQ(MEM_WU(kMoverShape + 0x40), 0u);
}

TEST_F(ModelCollisionTest, StandingCounter) {
    const Solid h = solids.add(0, 0, 0, 0, 20, {0, 0, 0}, stream);
    MEM_WU(h.object + 0x04) = 0x20; // standable
    move(0, 0, -8 * 1024);          // below the top (z < 0 + 1024 x 20)
    struct Frame {
        bool contact;
        int32_t heading;
        uint8_t counter; // after the frame
        bool stood;      // word +0x18 holds the object
    };
    // Below 15 the stood-on word is cleared after every contact, so a contact that does not
    // stand resets the counter; a frame without contact only counts down.
    const Frame frames[] = {{true, 0, 1, false}, {true, 511, 2, false}, {true, -511, 3, false}, {true, 512, 0, false},
                            {true, 0, 1, false}, {false, 0, 0, false},  {false, 0, 0, false}};
    // One call per frame, with contact controlled through push and the standing direction through
    // heading.
    for (const Frame& f : frames) {
        push = f.contact;
        heading = f.heading;
        collide();
        EXPECT_EQ(MEM_BU(kRecord + 0xB3), f.counter) << f.contact << " " << f.heading;
        EXPECT_EQ(MEM_WU(kRecord + 0x18) == h.object, f.stood);
    }
    push = true;
    heading = 0;
    // The counter starts this loop at 0, so 20 contacts would reach 20 without the cap at 15.
    for (int k = 0; k < 20; k++) {
        collide();
    }
    EXPECT_EQ(MEM_BU(kRecord + 0xB3), 15u) << "never above 15";
    EXPECT_EQ(MEM_WU(kRecord + 0x18), h.object) << "kept while the counter is 15";
    // Without contact the counter counts down; the word goes at the start of a call below 13.
    push = false;
    // Starting from 15 with the word held, the counts 15, 14 and 13 at the start of the next three
    // calls are all 13 or more, so the word survives them.
    for (const uint8_t counter : {14, 13, 12}) {
        collide();
        EXPECT_EQ(MEM_BU(kRecord + 0xB3), counter);
        EXPECT_EQ(MEM_WU(kRecord + 0x18), h.object) << int(counter);
    }
    // This call starts with the counter at 12, below 13, so the stood-on word is cleared as the
    // counter drops to 11.
    collide();
    EXPECT_EQ(MEM_BU(kRecord + 0xB3), 11u);
    EXPECT_EQ(MEM_WU(kRecord + 0x18), 0u);
    // Only the player counts.
    MEM_BU(kMover + 0xE5) = 2;
    push = true;
    collide();
    EXPECT_EQ(MEM_BU(kRecord + 0xB3), 11u);
}

// The solid's object has state byte +0xE2 at 26, with values at +0xE4 and +0x04. The loop shows
// that a solid velocity at shape +0x20 of exactly -4096 leaves the state unchanged, while -4097
// moves it to 25.
TEST_F(ModelCollisionTest, ToggleAndTouch) {
    const Solid h = solids.add(0, 0, 4096, 0, 0, {0, 0, 0}, stream);
    MEM_WU(h.object + 0xE4) = 0x00060300;
    MEM_WU(h.object + 0x04) = 0x100;
    MEM_BU(h.object + 0xE2) = 26;
    move(0, 0, -8 * 1024);
    struct Case {
        int32_t vz;
        uint8_t state;
    };
    // The toggle needs A +0x40 other than H: a hit sets it, so the mover's hit is held off.
    for (const Case c : {Case{-4096, 26}, Case{-4097, 25}}) {
        MEM_W(h.shape + 0x20) = c.vz;
        // Destroys resolve and rebuilds it in place with a lambda that sets only the contact byte,
        // so no hit is recorded; the fixture's destructor later destroys this replacement.
        resolve.~FakeFunction();
        new (&resolve) FakeFunction(0x8002255C, [](uint8_t* rdram, MipsContext*) { MEM_BU(query::kContact) = 1; });
        collide();
        EXPECT_EQ(MEM_BU(h.object + 0xE2), c.state) << c.vz;
    }
    // After the touch, mover shape byte +0x5D holds 77 and word +0x60 holds the touched object.
    EXPECT_EQ(MEM_BU(kMoverShape + 0x5D), 77u);
    EXPECT_EQ(MEM_WU(kMoverShape + 0x60), h.object);
    // With +0x5D now nonzero, clearing +0x60 and colliding again shows that it is not rewritten.
    MEM_WU(kMoverShape + 0x60) = 0;
    collide();
    EXPECT_EQ(MEM_WU(kMoverShape + 0x60), 0u) << "only while +0x5D is 0";
}

// The stand-ins of the model code and the push, held to the checks that the real ones
// (game/draw, game/world) pass too, then the collision through them: the solid's model is
// posed, placed and transformed before its stream is walked.
class ModelNeighbourTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::lib::register_functions();
    }
    test_support::collision::ModelCodeFake model;
    test_support::collision::SpherePushFake push;
};

TEST_F(ModelNeighbourTest, TheStandInsKeepTheContracts) {
    constexpr uint32_t kObject = 0x80450000, kInst = 0x80450100, kModel = 0x80450200;
    const std::vector<test_support::collision::Vertex> frame{{1, 2, 3}, {-40, 50, -6}, {700, -800, 9}};
    MEM_WU(kObject + 0x2C) = kInst;
    MEM_WU(kInst + 0x0C) = kModel;
    model.add(kModel, 0x80460000, frame);
    test_support::collision::model_code_contract(rdram, ctx, kObject, frame);
    test_support::collision::sphere_push_contract(rdram, ctx);
}

TEST_F(ModelNeighbourTest, TheStreamWalksThePlacedModel) {
    // A floor triangle at x 100..200 in the model, turned a quarter about z by the placement
    // (x' = -y, y' = x) to y 100..200, under the mover at (0, 150).
    CollisionStream stream;
    stream.slots({0, 1, 2}).triangles({{0, 1, 2}}).end();
    SolidBuilder solids{test_support::shared_memory_image(), 0x80500000};
    const Solid h = solids.add(0, 0, 0, 0, 20, {0, 0, 0}, stream);
    const uint32_t data = MEM_WU(h.model + 4);
    MEM_WU(h.model + 4) = 0; // loaded by the stand-in
    // In model space the triangle covers x 100..200 and y -50..50, while the mover stands at x 0,
    // y 150.
    model.add(h.model, data, {{100, -50, 0}, {200, -50, 0}, {150, 50, 0}});
    bool placed = true;
    FakeFunction place{0x8001D438, [&placed](uint8_t* rdram, MipsContext*) {
                           // A row-vector matrix: (x, y) times these rows gives x' = -y and y' =
                           // x, so the triangle moves to x -50..50, y 100..200, under the mover.
                           // When unplaced, k % 5 == 0 writes ones at 0, 5, 10 and 15, which is
                           // the identity.
                           const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
                           for (uint32_t k = 0; k < 16; k++) {
                               MEM_F32(test_support::collision::kPlacementMatrix + 4 * k) = placed ? m[k] : k % 5 == 0;
                           }
                       }};
    FakeFunction approx{0x8000C38C, [](uint8_t*, MipsContext* c) { set_freg(c, 0, 0.0f); }};
    FakeFunction plane{0x8000A214, [](uint8_t* rdram, MipsContext*) {
                           const float p[4] = {0, 0, 1, 0};
                           for (uint32_t k = 0; k < 4; k++) MEM_F32(query::kPlane + 4 * k) = p[k];
                       }};
    FakeFunction bearing{0x80045A6C};
    MEM_WU(kMover + 0x14) = kMoverShape;
    MEM_H(kMoverShape + 0x26) = 5;
    MEM_H(kMoverShape + 0x24) = 10;
    for (const bool turned : {false, true}) {
        placed = turned;
        MEM_W(kMoverShape + 0) = 0;
        MEM_W(kMoverShape + 4) = 150 * 1024;
        // z of -8 units plus the centre height of 10 puts the centre 2 above the floor at 0,
        // inside radius 5. The push lifts the centre to 5, so z becomes 5 - 10 = -5 units, and the
        // 3-unit rise shows up as 3 × 1024 in velocity word +0x20.
        MEM_W(kMoverShape + 8) = -8 * 1024; // the centre 2 above the floor
        MEM_W(kMoverShape + 0x20) = 0;
        call(func_80029600, {kMover, kMoverShape, kInstance});
        EXPECT_EQ(model.loads.back(), h.model);
        EXPECT_EQ(MEM_WU(h.model + 4), data);
        EXPECT_EQ(push.pushes, turned ? 1 : 0) << "unturned, the triangle lies beside the mover";
        EXPECT_EQ(MEM_W(kMoverShape + 8), turned ? -5 * 1024 : -8 * 1024) << "pushed up to 5 above the floor";
        EXPECT_EQ(MEM_W(kMoverShape + 0x20), turned ? 3 * 1024 : 0);
        EXPECT_EQ(MEM_BU(kMoverShape + 0x58), turned ? 1u : 0u);
    }
    // Each call poses and transforms the solid once, in both passes.
    EXPECT_EQ(model.poses, (std::vector<uint32_t>{h.object, h.object}));
    EXPECT_EQ(model.transforms, model.poses);
}

// The rotation matrices (func_80035930) and their product (func_80034B60) are stand-ins that
// compute row-vector matrices in double precision; the point transform is this area's own.
class QueryRotationTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::lib::register_functions();
    }
    // Writes six consecutive floats from query::kX: the position, then the velocity.
    void put(float x, float y, float z, float vx, float vy, float vz) {
        const float v[6] = {x, y, z, vx, vy, vz};
        for (uint32_t k = 0; k < 6; k++) {
            MEM_F32(query::kX + 4 * k) = v[k];
        }
    }
    std::array<float, 6> get() {
        std::array<float, 6> out{};
        for (uint32_t k = 0; k < 6; k++) {
            out[k] = MEM_F32(query::kX + 4 * k);
        }
        return out;
    }
    void rotate(float a, float b, float c) {
        // c is passed as its float bit pattern in the integer arguments, and a and b as float
        // arguments.
        call(func_80029380, test_support::CallArgs{{0, 0, float_to_bits(c)}, a, b, {}, {}});
    }
    // Records the degrees and axis of each call, in call order.
    std::vector<std::array<float, 4>> rotations; // degrees, axis
    // Builds the rotation matrix from the angle and the unit axis (x and y in a2 and a3, z on the
    // stack at +0x10) and stores it row-major, 16 bytes per row; row 3 and column 3 stay as in the
    // identity. For -90 degrees about z it gives m01 = -1 and m10 = 1, so (1, 2, 3) becomes (2,
    // -1, 3), matching the c case.
    FakeFunction rotation{0x80035930, [this](uint8_t* rdram, MipsContext* c) {
                              const uint32_t m = reg32(c, mips_reg::a0);
                              const float deg = bits_to_float(reg32(c, mips_reg::a1));
                              const float ax = bits_to_float(reg32(c, mips_reg::a2)),
                                          ay = bits_to_float(reg32(c, mips_reg::a3)),
                                          az = bits_to_float(MEM_WU(sp_of(c) + 0x10));
                              rotations.push_back({deg, ax, ay, az});
                              const double t = deg * 3.141592653589793 / 180.0, s = std::sin(t), co = std::cos(t);
                              const double u[3] = {ax, ay, az};
                              for (int i = 0; i < 4; i++) {
                                  for (int j = 0; j < 4; j++) {
                                      double v = i == j ? 1.0 : 0.0;
                                      if (i < 3 && j < 3) {
                                          // Row-vector form: the transpose of the column rotation.
                                          v = (i == j ? co : 0.0) + (1 - co) * u[i] * u[j];
                                          // For i ≠ j, k is the remaining axis: i = 0 and j = 1
                                          // give k = 2.
                                          const int k = 3 - i - j;
                                          if (i != j) {
                                              // +s·u[k] when j follows i cyclically (0→1, 1→2,
                                              // 2→0), otherwise -s·u[k].
                                              const double sign = ((i + 1) % 3 == j) ? 1.0 : -1.0;
                                              v += sign * s * u[k];
                                          }
                                      }
                                      MEM_F32(m + 16 * i + 4 * j) = static_cast<float>(v);
                                  }
                              }
                          }};
    // Writes out = p × q, with sums taken in double; the local r buffer keeps the result correct
    // when out is the same matrix as p or q.
    FakeFunction multiply{0x80034B60, [](uint8_t* rdram, MipsContext* c) {
                              const uint32_t p = reg32(c, mips_reg::a0), q = reg32(c, mips_reg::a1),
                                             out = reg32(c, mips_reg::a2);
                              float r[16];
                              for (int i = 0; i < 4; i++) {
                                  for (int j = 0; j < 4; j++) {
                                      double sum = 0;
                                      for (int k = 0; k < 4; k++) {
                                          sum += MEM_F32(p + 16 * i + 4 * k) * MEM_F32(q + 16 * k + 4 * j);
                                      }
                                      r[4 * i + j] = static_cast<float>(sum);
                                  }
                              }
                              for (int i = 0; i < 16; i++) {
                                  MEM_F32(out + 4 * i) = r[i];
                              }
                          }};
};

TEST_F(QueryRotationTest, NinetyDegreesPerAxis) {
    struct Case {
        float a, b, c;
        std::array<float, 3> expected; // of the point (1, 2, 3)
    };
    // Each angle turns the other way about its axis: a about y, b about x, c about z.
    for (const Case c : {Case{0, 0, 0, {1, 2, 3}}, Case{90, 0, 0, {-3, 2, 1}}, Case{0, 90, 0, {1, 3, -2}},
                         Case{0, 0, 90, {2, -1, 3}}}) {
        // Position and velocity both start at (1, 2, 3), so the same expected values apply to
        // each.
        put(1, 2, 3, 1, 2, 3);
        rotate(c.a, c.b, c.c);
        const auto r = get();
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(r[k], c.expected[k], 1e-4) << c.a << " " << c.b << " " << c.c << " axis " << k;
            EXPECT_NEAR(r[3 + k], c.expected[k], 1e-4) << "the velocity turns the same way";
        }
    }
    rotations.clear();
    rotate(10, 20, 30);
    // The routine calls the rotation for b about x first, then a about y, then c about z, each
    // with its angle negated.
    EXPECT_EQ(rotations, (std::vector<std::array<float, 4>>{{-20, 1, 0, 0}, {-10, 0, 1, 0}, {-30, 0, 0, 1}}));
}

} // namespace

} // namespace collision_model_test
