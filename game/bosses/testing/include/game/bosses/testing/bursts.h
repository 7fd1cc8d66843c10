#pragma once
// The large and small bursts (func_80075400, func_80075510) as the bosses and their parts
// rely on them: stand-ins that do what the bursts do through the function table and record
// each call, and the checks any translation of them must pass.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

#include <game/creatures/testing/handlers.h>

namespace game::bosses::testing {

using creatures::testing::Point;

class BurstFakes {
public:
    BurstFakes();
    struct Call {
        bool large;
        uint32_t emitter; // 0 for the small burst
        Point at;         // whole units
        uint32_t shape;
    };
    std::vector<Call> calls;

private:
    std::unique_ptr<test_support::FakeFunction> large_, small_;
};

// What a burst did, as seen by the caller's recorders.
struct BurstView {
    std::function<std::vector<creatures::testing::Spawned>()> spawns; // positions in 1/1024 units
    std::function<std::vector<creatures::testing::SoundCall>()> sounds;
    std::function<std::vector<std::array<uint32_t, 2>>()> rumbles; // duration, strength
};

// func_80075400 with `emitter` and `shape` (region set): vibration (10, 200), sound 905 for the
// emitter, and at the point kind 7 types 34 and 42, kind 6 type 114, then four each of kind
// 6 types 112, 113 and 115, all with the shape's region.
void large_burst_contract(uint8_t* rdram, MipsContext& ctx, uint32_t emitter, uint32_t shape, const BurstView& view);
// func_80075510 with `shape`: vibration (10, 200), then eight of kind 6 type 117 and eight of
// type 118 at the point with the shape's region, and no sound.
void small_burst_contract(uint8_t* rdram, MipsContext& ctx, uint32_t shape, const BurstView& view);

} // namespace game::bosses::testing
