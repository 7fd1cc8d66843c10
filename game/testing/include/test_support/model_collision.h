#pragma once
// What the object-model collision (game/lib) relies on of the model code and of the sphere
// push of the level collision, as checks any translation at those addresses must pass, and
// stand-ins that pass them.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include <test_support/fake_function.h>

struct MipsContext;

namespace test_support::collision {

using Vertex = std::array<int16_t, 3>;

inline constexpr uint32_t kLoadModel = 0x8001A5B4;      // a0 model record
inline constexpr uint32_t kPoseModel = 0x8001CB00;      // a0 object, a1 -1
inline constexpr uint32_t kTransformModel = 0x8001C2B4; // a0 object
inline constexpr uint32_t kSpherePush = 0x8002255C;
inline constexpr uint32_t kPlacementMatrix = 0x8012C008; // float rows of four
inline constexpr uint32_t kStaging = 0x801C8C40;

// `object` has a model instance (word +0x2C) whose model record (+0x0C) is not loaded yet
// and whose frame 0 holds `frame`; the object has no animation state. Loading fills the
// record's data word and keeps it; posing stages every vertex and no more; the transform
// rotates and scales the staged vertices by the rows of the placement matrix (row vectors,
// truncated) and adds no translation.
void model_code_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object, const std::vector<Vertex>& frame);

// A sphere of radius 5 over the inside of a flat floor triangle: 3 above it, the centre moves
// up to 5 above it, the velocity changes by the same amount, and the contact byte 0x8012BFFD
// is set; 6 above it, nothing changes.
void sphere_push_contract(uint8_t* rdram, MipsContext& ctx);

// The model code for models given here: loading sets a record's data word to the address
// given for it, posing stages the model's vertices, the transform applies the 3x3 part of
// the placement matrix.
class ModelCodeFake {
public:
    void add(uint32_t model, uint32_t data, std::vector<Vertex> vertices) { models_[model] = {data, vertices}; }
    std::vector<uint32_t> loads, poses, transforms; // a0 of each call

private:
    struct Model {
        uint32_t data;
        std::vector<Vertex> vertices;
    };
    const Model& of_object(uint8_t* rdram, uint32_t object) const;
    std::map<uint32_t, Model> models_;
    FakeFunction load_, pose_, transform_;

public:
    ModelCodeFake();
};

// The push of the sphere out of the plane at 0x80131090 (its distance from the plane below
// the query radius): centre and velocity move along the normal, the contact byte is set.
struct SpherePushFake {
    SpherePushFake();
    int pushes = 0;
    FakeFunction fake;
};

} // namespace test_support::collision
