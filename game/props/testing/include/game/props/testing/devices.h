#pragma once
// Level devices for tests: the stand-in of the model choice the devices call, and the
// checks that the callers of the waypoint code and of the tier count rely on, runnable
// against whatever stands at their addresses. Each check expects a fresh memory image with
// the object logic registered, and reports through GoogleTest.
#include <cstdint>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

namespace game::props::testing {

// func_800182A0, the model choice: a1 = model instance, a2 = shape, a3 = model number
// (signed halfword). Records each call and, when the current game state has a model list,
// does what its callers rely on: the instance's model word +0x0C = the list's model, the
// shape's centre height and radius from the model's header (through its handle word +4), and
// the shape kept in the word 0x8008B238.
class ModelChoiceFake {
public:
    ModelChoiceFake();
    struct Choice {
        uint32_t object, pose, shape;
        int32_t model;
    };
    std::vector<Choice> calls;

private:
    test_support::FakeFunction fake_;
};

// func_800182A0 on a model list it builds in `scratch` (0x300 bytes); it stands in for the
// retag of a resident model (func_8000442C) while it runs.
void model_choice_contract(uint8_t* rdram, MipsContext& ctx, uint32_t scratch);

// func_8006278C on a path state in `scratch` (0x70 bytes): the direction of length about
// 1024, the fresh previous distance and the shortest angle differences.
void stretch_setup_contract(uint8_t* rdram, MipsContext& ctx, uint32_t scratch);

// func_8006215C with a level of four entries it builds from `arena` (0x2000 bytes; it stands
// in for func_8007D768 while it runs): the next waypoint, the stretch from the follower to
// it, and the speed factor, wait and phase taken from the waypoint left.
void next_waypoint_contract(uint8_t* rdram, MipsContext& ctx, uint32_t arena);

// func_80061688 with a level of three entries it builds from `arena` (0x2000 bytes; it stands in
// for func_8007D768 while it runs) and the 3D distance func_80060528 in place: the velocity from
// direction, speed and factor far from the waypoint, arrival within 32 units with v0 = 1 and the
// next stretch, and a wait that holds the follower still with v0 = 0.
void travel_contract(uint8_t* rdram, MipsContext& ctx, uint32_t arena);

// func_80079750 with a progress record in `scratch` (0x40 bytes): the three tier counts of
// the group of twelve of the last returned collectible and the players' copies of them.
void tier_count_contract(uint8_t* rdram, MipsContext& ctx, uint32_t scratch);

} // namespace game::props::testing
