#pragma once
// Animation streams for tests (keyframes, packed pairs, events) with the animation tables
// and model records that name them, and the neighbours of the animation, contact and
// collision code as recording fakes, each with the checks a real translation must pass.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

#include <game/logic/testing/arena.h>

namespace game::logic::testing {

// ---- Animation streams ----------------------------------------------------------------

// The halfwords of one animation stream.
class Stream {
public:
    // A keyframe: pose number (0..499) and its duration in frames.
    Stream& key(int16_t pose, int16_t duration);
    // A packed pair: two keyframes that follow on from the previous pose, with the durations
    // of the upper (bits 8..14) and lower (bits 0..7) fields.
    Stream& packed(int first, int second);
    // An event code and its argument halfwords.
    Stream& event(int16_t code, std::initializer_list<int16_t> args = {});
    // A raw halfword.
    Stream& half(int16_t value);
    const std::vector<int16_t>& halves() const { return halves_; }

private:
    std::vector<int16_t> halves_;
};

struct TableEntry {
    uint8_t number;  // animation number; 1 = group marker
    uint32_t stream; // stream address (for a marker: the model record of the entries after it)
};

class AnimationData {
public:
    explicit AnimationData(uint8_t* rdram, uint32_t arena = 0x80500000);
    // Writes a stream and returns its address.
    uint32_t put(const Stream& stream);
    // An animation table of the entries and the ending entry.
    uint32_t table(const std::vector<TableEntry>& entries);
    // A model record (animation set) whose word +0x10 names `table`.
    uint32_t model(uint32_t table);
    // Names `model` in the object's pose record (+0x0C).
    void attach(uint32_t object, uint32_t model);
    // Shortcut: a table of (number, stream) pairs on a new model, attached to the object.
    uint32_t give(uint32_t object, const std::vector<std::pair<uint8_t, Stream>>& animations);

private:
    uint8_t* rdram_;
    Arena arena_;
};

// ---- Fakes of the neighbours ------------------------------------------------------------

// func_80067040, the animation start: finds the requested animation (+0x28) in the table
// of the object's model (pose +0x0C, word +0x10; 8-byte entries, 1 = group marker, 0 ends),
// falls back to animation 2, leaves a request pending while the current animation is 23,
// 24 or 74 unless restarting into 2, sets current and previous, places the cursor, clears
// the phase and the target angles on a change, runs the head events (the event loop at
// its address) and, when they return 0, moves the poses on to the stream's first halfword.
class AnimationStartFake {
public:
    AnimationStartFake();
    struct Call {
        uint32_t object, restart, requested;
    };
    std::vector<Call> calls;

private:
    test_support::FakeFunction fake_;
};

// func_80012360, the model points: points per object and code, in whole units.
class ModelPointFake {
public:
    ModelPointFake();
    void set(uint32_t object, int32_t code, std::array<int32_t, 3> point);
    std::map<std::pair<uint32_t, int32_t>, std::array<int32_t, 3>> points;

private:
    test_support::FakeFunction fake_;
};

// The collision neighbours of the collision pass and the wall search: func_80029600
// (clears the landed flag and the stood-on object, records), func_800231B0 (records),
// func_80023700 (clears the two ground-normal words), func_8002371C (for an object with
// the floor rule, lists word bit 0x400: lifts a shape below its floor onto it and sets the
// landed flag within 10240 above the floor, where the real one also asks the floor's slope
// byte; skips new objects), func_80011BA4 (answers `ground_code`, or the code set for the shape),
// func_80021820 (answers `wall`, 9999 far when none is set).
class CollisionFakes {
public:
    CollisionFakes();
    std::vector<uint32_t> solid_calls;   // objects, in call order
    std::vector<uint32_t> polygon_calls; // objects
    std::vector<std::array<int32_t, 3>> polygon_positions;
    int normal_resets = 0;
    std::vector<uint32_t> ground_checks;
    uint32_t ground_code = 0;
    std::map<uint32_t, uint32_t> ground_codes; // by shape
    struct Wall {
        std::array<int32_t, 3> point{};
        int32_t distance = 9999;
        uint8_t lacks_flag = 0;
        std::array<int32_t, 3> direction{};
    } wall;
    std::vector<std::array<int32_t, 3>> wall_queries;

private:
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// The hit neighbours: func_80051030 (knock-down: records (items, object); the request
// becomes 23 unless the object is in 23 or 74 already), func_80051404 and func_80051538
// (particles: record (angle, count, object) and create min(count, 10) effects of kind 7,
// type 26 at the object's centre through func_8006C4CC, stopping at the first failure; the
// wrapper limits the count to 16),
// func_8004624C (3D distance to the AI's target), func_80042F40 (square root).
class HitFakes {
public:
    HitFakes();
    struct Knock {
        int32_t items;
        uint32_t object;
    };
    std::vector<Knock> knock_downs;
    struct Burst {
        uint32_t angle;
        int32_t count;
        uint32_t object;
    };
    std::vector<Burst> particles;

private:
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// The game-flow and shell neighbours of the events and hazards: func_80056CEC (scene,
// flow: stores both in 0x8009AD50 and 0x801D2170), func_8007FEC0 and func_8007FE80
// (counted), rumble func_80003EC0 and func_80003F70, HUD panels func_8000709C, the view
// update func_8001006C, the game-state test func_800113DC and the arc tangent
// func_80061028.
class FlowFakes {
public:
    FlowFakes();
    std::vector<std::pair<uint32_t, uint32_t>> scenes;
    int restarts = 0;
    int lives_lost = 0;
    std::vector<std::array<uint32_t, 3>> rumbles; // port, duration, strength (port 9 = the stub)
    std::vector<std::pair<uint32_t, uint32_t>> panels;
    std::vector<std::array<int32_t, 4>> views; // mode, x, y, z
    bool slow_state = false;

private:
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// ---- Checks of what the callers rely on ---------------------------------------------------
// Each runs against whatever stands at the address (a fake above or the real translation)
// on a fresh memory image with the object logic registered.

void animation_start_contract(uint8_t* rdram, MipsContext& ctx);   // func_80067040
void event_loop_contract(uint8_t* rdram, MipsContext& ctx);        // func_80067A9C
void default_animation_contract(uint8_t* rdram, MipsContext& ctx); // func_80066EA0
void model_point_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object_with_point_3_at_5_6_7,
                          uint32_t object_without_pose);         // func_80012360
void target_distance_contract(uint8_t* rdram, MipsContext& ctx); // func_8004624C
void knock_down_contract(uint8_t* rdram, MipsContext& ctx);      // func_80051030
// func_80051404 and func_80051538, with the creation recorded by a CreateObjectFake.
void particles_contract(uint8_t* rdram, MipsContext& ctx);
void solid_response_contract(uint8_t* rdram, MipsContext& ctx);      // func_80029600
void normal_reset_contract(uint8_t* rdram, MipsContext& ctx);        // func_80023700
void ground_check_contract(uint8_t* rdram, MipsContext& ctx);        // func_8002371C
void wall_search_nothing_contract(uint8_t* rdram, MipsContext& ctx); // func_80021820 without walls
void square_root_contract(uint8_t* rdram, MipsContext& ctx);         // func_80042F40
void scene_start_contract(uint8_t* rdram, MipsContext& ctx);         // func_80056CEC

} // namespace game::logic::testing
