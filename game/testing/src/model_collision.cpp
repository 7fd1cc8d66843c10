/*
 * Supplies two reusable checks and two fakes for the model-loading, posing, transforming and
 * sphere-push routines. model_code_contract loads, poses and transforms one object through the
 * routines at their addresses and compares the staging buffer with an expected frame.
 * sphere_push_contract builds a flat floor and checks how the push moves a query sphere.
 * ModelCodeFake and SpherePushFake take the place of those same routines. They read and write the
 * same model record word, staging buffer and query block that the contracts check, keeping
 * per-model vertex lists, a record of every call and a push counter.
 */
#include <test_support/model_collision.h>

#include <test_support/game_memory.h>

#include <vantor/memory.h>
#include <vantor/mips_context.h>
#include <vantor/translated_code.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

namespace test_support::collision {

namespace {

// The query block holds the position as floats at +0, +4 and +8, the velocity at +0xC and the
// radius at +0x1C; its two status bytes sit at +0x2C and +0x2D.
constexpr uint32_t kQueryX = 0x8012BFD0, kQueryVelX = 0x8012BFDC, kQueryRadius = 0x8012BFEC;
constexpr uint32_t kHitByte = 0x8012BFFC, kContactByte = 0x8012BFFD;
// kTriangle holds three corners as signed words; kPlane holds four floats, a normal and an offset.
constexpr uint32_t kTriangle = 0x801C3B68, kPlane = 0x80131090;

// Reinterprets the stored word's bits as a float, with no numeric conversion.
float f32(uint8_t* rdram, uint32_t at) {
    return std::bit_cast<float>(vantor::mem_wu(rdram, at));
}
void set_f32(uint8_t* rdram, uint32_t at, float v) {
    vantor::mem_wu(rdram, at) = std::bit_cast<uint32_t>(v);
}
// The first integer argument, register a0.
uint32_t a0_of(MipsContext* c) {
    return static_cast<uint32_t>(c->r[4]);
}
// Two loads: the object's word +0x2C points to a block whose word +0x0C is the model record; the
// record's word +4 is the loaded data, zero while unloaded.
uint32_t model_of(uint8_t* rdram, uint32_t object) {
    return vantor::mem_wu(rdram, vantor::mem_wu(rdram, object + 0x2C) + 0x0C);
}
// Entry i is three signed halfwords at a stride of 6 bytes, so entry 2 starts at kStaging + 12.
Vertex staged(uint8_t* rdram, uint32_t i) {
    const uint32_t at = kStaging + 6 * i;
    return {static_cast<int16_t>(vantor::mem_hu(rdram, at)), static_cast<int16_t>(vantor::mem_hu(rdram, at + 2)),
            static_cast<int16_t>(vantor::mem_hu(rdram, at + 4))};
}
// Passes integer arguments only; the other four CallArgs groups are left empty.
void call_at(uint8_t* rdram, MipsContext& ctx, uint32_t addr, std::vector<uint32_t> ints) {
    call_function(rdram, ctx, get_function(addr), CallArgs{std::move(ints), {}, {}, {}, {}});
}
void stage(uint8_t* rdram, uint32_t i, const Vertex& v) {
    for (uint32_t k = 0; k < 3; k++) {
        vantor::mem_hu(rdram, kStaging + 6 * i + 2 * k) = static_cast<uint16_t>(v[k]);
    }
}

} // namespace

void model_code_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object, const std::vector<Vertex>& frame) {
    const uint32_t model = model_of(rdram, object);
    // The check needs an unloaded model, so that the load has something to do.
    ASSERT_EQ(vantor::mem_wu(rdram, model + 4), 0u) << "the contract starts from a model not loaded";
    call_at(rdram, ctx, kLoadModel, {model});
    const uint32_t data = vantor::mem_wu(rdram, model + 4);
    EXPECT_NE(data, 0u) << "the record's word +4 holds the model's data";
    // A second load with word +4 already set must keep the same data pointer.
    call_at(rdram, ctx, kLoadModel, {model});
    EXPECT_EQ(vantor::mem_wu(rdram, model + 4), data) << "a loaded model stays where it is";

    const Vertex junk{0x1111, 0x2222, 0x3333};
    // Fills one entry more than the frame has, so a pose that writes past the model's vertices
    // shows up as a changed last entry.
    for (uint32_t i = 0; i <= frame.size(); i++) {
        stage(rdram, i, junk);
    }
    // Poses the object with an all-ones second argument.
    call_at(rdram, ctx, kPoseModel, {object, 0xFFFFFFFFu});
    for (uint32_t i = 0; i < frame.size(); i++) {
        EXPECT_EQ(staged(rdram, i), frame[i]) << "vertex " << i;
    }
    EXPECT_EQ(staged(rdram, static_cast<uint32_t>(frame.size())), junk) << "no entry past the model's vertices";

    // x' = -2y, y' = x, z' = 3z (row vectors); the translation row must not count.
    const float m[16] = {0, 1, 0, 0, -2, 0, 0, 0, 0, 0, 3, 0, 1000, 2000, 3000, 1};
    // The matrix is 16 floats in row order, applied to row vectors through its upper-left 3x3, so
    // a vertex (1, 2, 3) should come out as (-4, 1, 9).
    for (uint32_t k = 0; k < 16; k++) {
        set_f32(rdram, kPlacementMatrix + 4 * k, m[k]);
    }
    call_at(rdram, ctx, kTransformModel, {object});
    for (uint32_t i = 0; i < frame.size(); i++) {
        const Vertex& v = frame[i];
        const Vertex want{static_cast<int16_t>(-2 * v[1]), v[0], static_cast<int16_t>(3 * v[2])};
        EXPECT_EQ(staged(rdram, i), want) << "vertex " << i;
    }
    // The transform, too, must stop at the model's vertex count.
    EXPECT_EQ(staged(rdram, static_cast<uint32_t>(frame.size())), junk);
}

void sphere_push_contract(uint8_t* rdram, MipsContext& ctx) {
    // The floor z = 0 over (-100, -100), (100, -100), (0, 100); plane (0, 0, 1, 0).
    const int32_t tri[9] = {-100, -100, 0, 100, -100, 0, 0, 100, 0};
    // Corners are stored as signed words, two's complement for the negative ones.
    for (uint32_t k = 0; k < 9; k++) {
        vantor::mem_wu(rdram, kTriangle + 4 * k) = static_cast<uint32_t>(tri[k]);
    }
    const float plane[4] = {0, 0, 1, 0};
    for (uint32_t k = 0; k < 4; k++) {
        set_f32(rdram, kPlane + 4 * k, plane[k]);
    }
    struct Case {
        float z;
        float pushed_z; // equal to z: untouched
    };
    // With radius 5: z = 3 is 3 from the plane, so it is pushed up by 2 to 5 and its z velocity
    // goes from -2 to 0; z = 6 is out of reach and left as it is.
    for (const Case c : {Case{3.0f, 5.0f}, Case{6.0f, 6.0f}}) {
        // The query as the model collision fills it: no offset, walk word and triangle word 0.
        for (uint32_t k = 0; k < 0x30; k += 4) {
            vantor::mem_wu(rdram, kQueryX + k) = 0;
        }
        // Position (10, 5, z) and velocity (1, 2, -2).
        const float q[6] = {10, 5, c.z, 1, 2, -2};
        for (uint32_t k = 0; k < 6; k++) {
            set_f32(rdram, kQueryX + 4 * k, q[k]);
        }
        set_f32(rdram, kQueryRadius, 5.0f);
        call_at(rdram, ctx, kSpherePush, {});
        const bool pushed = c.pushed_z != c.z;
        EXPECT_NEAR(f32(rdram, kQueryX + 8), c.pushed_z, 1e-4) << c.z;
        EXPECT_NEAR(f32(rdram, kQueryVelX + 8), -2.0f + (c.pushed_z - c.z), 1e-4) << c.z;
        // The push is along the normal (0, 0, 1), so x, y and the x and y velocities must not
        // change.
        for (uint32_t k : {0u, 1u, 3u, 4u}) {
            EXPECT_NEAR(f32(rdram, kQueryX + 4 * k), q[k], 1e-4) << "no sideways push " << k;
        }
        EXPECT_EQ(vantor::mem_bu(rdram, kContactByte), pushed ? 1u : 0u) << c.z;
        EXPECT_EQ(vantor::mem_bu(rdram, kHitByte), 0u) << "a flat floor sets no hit byte";
    }
}

// The load fake records every model. It writes a known model's data only while word +4 is zero, so
// a repeated load keeps the first pointer; an unknown model is recorded and left untouched.
ModelCodeFake::ModelCodeFake()
    : load_(kLoadModel,
            [this](uint8_t* rdram, MipsContext* c) {
                const uint32_t model = a0_of(c);
                loads.push_back(model);
                const auto it = models_.find(model);
                if (it != models_.end() && vantor::mem_wu(rdram, model + 4) == 0) {
                    vantor::mem_wu(rdram, model + 4) = it->second.data;
                }
            }),
      pose_(kPoseModel,
            [this](uint8_t* rdram, MipsContext* c) {
                poses.push_back(a0_of(c));
                // of_object uses map at, so a model that was never added throws std::out_of_range.
                const Model& m = of_object(rdram, a0_of(c));
                for (uint32_t i = 0; i < m.vertices.size(); i++) {
                    stage(rdram, i, m.vertices[i]);
                }
            }),
      transform_(kTransformModel, [this](uint8_t* rdram, MipsContext* c) {
          transforms.push_back(a0_of(c));
          const Model& m = of_object(rdram, a0_of(c));
          for (uint32_t i = 0; i < m.vertices.size(); i++) {
              const Vertex v = staged(rdram, i);
              Vertex out{};
              for (uint32_t col = 0; col < 3; col++) {
                  float sum = 0.0f;
                  for (uint32_t row = 0; row < 3; row++) {
                      // Column col sums staged row components times matrix entry (row, col); the
                      // fourth row, the translation, is never read.
                      sum += static_cast<float>(v[row]) * f32(rdram, kPlacementMatrix + 16 * row + 4 * col);
                  }
                  // Truncates toward zero, then narrows to int16, so -2.7 becomes -2.
                  out[col] = static_cast<int16_t>(static_cast<int32_t>(std::trunc(sum)));
              }
              stage(rdram, i, out);
          }
      }) {}

const ModelCodeFake::Model& ModelCodeFake::of_object(uint8_t* rdram, uint32_t object) const {
    return models_.at(model_of(rdram, object));
}

SpherePushFake::SpherePushFake()
    : fake(kSpherePush, [this](uint8_t* rdram, MipsContext*) {
          float n[4];
          for (uint32_t k = 0; k < 4; k++) {
              n[k] = f32(rdram, kPlane + 4 * k);
          }
          // Signed distance n·p + d; with plane (0, 0, 1, 0) this is just z.
          const float d =
              n[0] * f32(rdram, kQueryX) + n[1] * f32(rdram, kQueryX + 4) + n[2] * f32(rdram, kQueryX + 8) + n[3];
          const float r = f32(rdram, kQueryRadius);
          // A distance equal to the radius counts as no contact.
          if (d >= r) {
              return;
          }
          pushes++;
          for (uint32_t k = 0; k < 3; k++) {
              // Moves the position out by the penetration depth times each normal component and
              // adds the same amount to the velocity; e.g. d = 3 and r = 5 add 2 to z and to the z
              // velocity.
              const float push = (r - d) * n[k];
              set_f32(rdram, kQueryX + 4 * k, f32(rdram, kQueryX + 4 * k) + push);
              set_f32(rdram, kQueryVelX + 4 * k, f32(rdram, kQueryVelX + 4 * k) + push);
          }
          // Only the contact byte is set; the hit byte is never written.
          vantor::mem_bu(rdram, kContactByte) = 1;
      }) {}

} // namespace test_support::collision
