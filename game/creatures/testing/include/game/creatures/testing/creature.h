#pragma once
// Builds script-driven creatures for tests: the creature object with its shape, model,
// instance and creature records, its target, the two players and the tables the creature
// code reads (sine and arc tangent tables, region records); and the fakes of the
// neighbours the creature code calls through the function table.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

#include <game/logic/testing/objects.h>

namespace game::creatures::testing {

struct CreatureSpec {
    uint8_t type = 3;
    int32_t x = 0, y = 0, z = 0; // 1/1024 units
    int16_t radius = 20;
    int16_t centre = 0;
    int16_t heading = 0;
    uint32_t flags = 0x1000; // runs a script
    uint32_t flags2 = 0;
    uint32_t script = 0; // script pointer and both loop marks
};

struct Body {
    uint32_t object, shape, model, instance, creature;
};

class CreatureWorld {
public:
    // Records are taken from `arena` upward; puts the sine and arc tangent tables and one
    // region record (region 0, sounds allowed).
    explicit CreatureWorld(uint8_t* rdram, uint32_t arena = 0x80400000);

    // A creature of kind 2 in lists 0 and 6, home point at its position, move state 2001,
    // target kind 1 (the nearer player).
    Body creature(const CreatureSpec& spec);
    // Any object with a shape, model and instance record (lists 0 and 6).
    Body thing(uint8_t kind, uint8_t type, int32_t x, int32_t y, int32_t z, int16_t radius = 10, int16_t heading = 0);
    // Player n (0 or 1) of kind 1 at the position, entered in its player word.
    Body player(int n, int32_t x, int32_t y, int32_t z, uint8_t type = 0);

    static Body body_of(uint8_t* rdram, uint32_t object);
    logic::testing::ObjectBuilder& objects() { return objects_; }
    uint32_t block(uint32_t size) { return objects_.block(size); }

    // Tables: sin(k/4096 turn) x 16384, and the 513 arc tangents of k/512 in 12-bit units.
    static void put_sine_table(uint8_t* rdram);
    static void put_arc_tangent_table(uint8_t* rdram);

private:
    uint8_t* rdram_;
    logic::testing::ObjectBuilder objects_;
};

// Neighbours of the creature code: the 3D distance, the endless stop (throws
// test_support::GameStopped), the sound at a point, the rumble request, the segment test
// and the software square root (the host root; a negative argument sets the math error
// word to 33 and gives 0.0, as the game's own does). The arc tangent is the game's own
// (game/render).
class CreatureFakes {
public:
    CreatureFakes();

    struct PointSound {
        uint32_t id;
        std::array<int32_t, 3> point;
    };
    std::vector<PointSound> point_sounds;
    std::vector<std::array<uint32_t, 3>> rumbles; // port, duration, strength
    // Segment test: the result word is nonzero when the segment from the start along the
    // vector crosses the wall plane x = wall_x (1/1024 units).
    int32_t wall_x = 0x7FFFFFFF;
    struct Segment {
        std::array<int32_t, 3> start, vector;
    };
    std::vector<Segment> segments;
    std::vector<double> roots; // arguments of the software root

private:
    test_support::FakeFunction distance_;
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// What the look-ahead relies on of func_8000D3C0 (checked against the fake above, and
// against the game's own ray test with a level whose wall at x = wall is one it reports):
// a segment crossing the wall gives a nonzero result word, a clear one a zero word.
void segment_test_contract(uint8_t* rdram, MipsContext& ctx, int32_t wall);

} // namespace game::creatures::testing
