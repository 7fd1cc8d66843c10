#pragma once
// A level for tests and benchmarks: the object framework on its fakes, the level's
// functions registered over them, the neighbours of the placement code faked and
// recorded, a placement resource, players, and frames of the object work.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

#include <game/level/testing/placements.h>
#include <game/logic/testing/framework.h>
#include <game/logic/testing/objects.h>

namespace game::level::testing {

// Calls of a recorded neighbour: a0 to a3 and the first stack word.
struct Call {
    uint32_t a0, a1, a2, a3, s0;
};
using CallLog = std::vector<Call>;

// Stand-ins for the placement code's neighbours in other areas, each recording its calls.
class LevelFakes {
public:
    explicit LevelFakes(uint8_t* rdram);
    ~LevelFakes();

    // func_800217A0: answers `resource` for every resource number (recorded in `loads`).
    uint32_t resource = 0;
    CallLog loads;
    // func_8007DA54: fires the links as its interface line says (firing count, pending
    // group origin, func_8007D914 per link) unless `fire` is false.
    CallLog fired;
    bool fire = true;
    CallLog arranged;       // func_80062564
    CallLog display_bits;   // func_80015228
    CallLog scenes;         // func_80056CEC
    CallLog pauses;         // func_8005C564
    CallLog colours;        // func_8006BCB8
    CallLog views;          // func_8001006C
    CallLog sounds;         // func_8005D978 (number, point)
    CallLog panels;         // func_8000709C
    CallLog fades;          // func_800154F0
    CallLog emitter_sounds; // func_8005DC84
    CallLog modes;          // func_8005B9E4: the mode handlers requested
    CallLog messages;       // func_8005FAD8: sets the open byte and the message word 0x801D3094
    CallLog player_setups;  // func_80046954 (a0, and the selector byte in a1)
    CallLog whole_walks;    // func_8007FFFC
    CallLog four_points;    // func_80019928: stores 5 and 6 in R +0x2E and +0x30

private:
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// func_8007DA54 as its interface line describes it, for fakes and benchmarks.
void fire_links_like_the_game(uint8_t* rdram, MipsContext* ctx, uint32_t object);

class LevelWorld {
public:
    LevelWorld(uint8_t* rdram, MipsContext& ctx);
    ~LevelWorld();

    // A type description for a kind and type (default slots: shape, creature for kind 2,
    // pose for kinds 1 and 2) so that the real creation can make it.
    void describe(uint32_t kind, uint32_t type, uint16_t slots = 0);
    // Writes the placements, lets the loader answer them and runs the level set-up.
    void set_up(uint32_t resource_number = 5);
    // A player (which 0 or 1) or companion object at a whole-unit position.
    uint32_t add_player(int which, int32_t x, int32_t y, int32_t z);
    uint32_t add_companion(int which, int32_t x, int32_t y, int32_t z);
    void move(uint32_t object, int32_t x, int32_t y, int32_t z);
    // One frame of the object work (placement walk, update passes with the placed-object
    // step, triggers, parked objects, clean-up).
    void frame();

    uint32_t entry(int i) const;
    uint32_t object_of(int i) const;
    uint16_t state_of(int i) const;

    uint8_t* rdram;
    MipsContext& ctx;
    std::unique_ptr<logic::testing::FrameworkFakes> framework;
    std::unique_ptr<logic::testing::GameData> data;
    std::unique_ptr<LevelFakes> fakes;
    test_support::FakeFunction distance;
    logic::testing::ObjectBuilder objects;
    PlacementBuilder placements;
};

} // namespace game::level::testing
