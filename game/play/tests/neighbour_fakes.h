#pragma once
// Stand-ins for the object logic that the world update and the game reset call and that is
// not translated yet, with the checks that the real translations must pass once they land
// (run against the stand-ins in neighbour_contract_test.cpp).
#include <game/play/functions.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

namespace play_test {

inline constexpr uint32_t kProgressMark = 0x8007B8F8;  // no arguments
inline constexpr uint32_t kPlacementWalk = 0x8007C944; // a0 = 1 forces all entries, a1..a3 passed on
inline constexpr uint32_t kLastListStep = 0x8007FB18;  // per-frame step of the list at 0x801D5D1C
inline constexpr uint32_t kLevelObjects = 0x8007BE70;  // a0 = game state
inline constexpr uint32_t kAreaSounds = 0x8004609C;    // a0 = game state
inline constexpr uint32_t kContactSteps[] = {0x8006A31C, 0x8006A5E4, 0x8006A40C, 0x80069AD4};

inline constexpr uint32_t kPlayerObject0 = 0x801D2190;
inline constexpr uint32_t kProgressMarks = 0x801D5CB0; // words
inline constexpr uint32_t kProgressHalf = 0x801D2A82;

// Recording stand-ins. The progress mark sets its word as the game does; the level set-up
// places the player of port 0 at `player` (shape at +0x100, camera record in mode 1 at
// +0x200, model instance at +0x300) in the middle of a 1000-unit room, and makes it the
// eye of view 0; the others only record.
class ObjectLogicFakes {
public:
    explicit ObjectLogicFakes(uint32_t player) {
        fake(kProgressMark,
             [](uint8_t* rdram, MipsContext*) { MEM_WU(kProgressMarks + 4 * (MEM_HU(kProgressHalf) / 10)) = 1; });
        fake(kLevelObjects, [player](uint8_t* rdram, MipsContext*) {
            MEM_WU(player + game::play::kObjectShape) = player + 0x100;
            MEM_WU(player + 0x20) = player + 0x200;
            MEM_WU(player + 0x2C) = player + 0x300;
            MEM_BU(player + 0x200 + 0xA7) = 1;
            MEM_W(player + 0x100) = 500 << 10;
            MEM_W(player + 0x104) = 500 << 10;
            MEM_W(player + 0x108) = 10 << 10;
            MEM_WU(kPlayerObject0) = player;
            MEM_WU(game::play::kEyeObject0) = player;
        });
        for (uint32_t addr : {kPlacementWalk, kLastListStep, kAreaSounds}) fake(addr, {});
        for (uint32_t addr : kContactSteps) fake(addr, {});
    }
    int64_t calls_to(uint32_t addr) const { return std::count(calls.begin(), calls.end(), addr); }
    std::vector<uint32_t> calls;

private:
    void fake(uint32_t addr, test_support::FakeFunction::Body body) {
        fakes_.push_back(
            std::make_unique<test_support::FakeFunction>(addr, [this, addr, body](uint8_t* rdram, MipsContext* c) {
                calls.push_back(addr);
                if (body) body(rdram, c);
            }));
    }
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// What the world update's callers rely on of the progress mark.
inline void progress_mark_contract(uint8_t* rdram, MipsContext& ctx) {
    MEM_HU(kProgressHalf) = 37;
    test_support::call_function(rdram, ctx, get_function(kProgressMark), {});
    EXPECT_EQ(MEM_WU(kProgressMarks + 4 * 3), 1u);
    EXPECT_EQ(MEM_WU(kProgressMarks + 4 * 2), 0u);
}

// After the level set-up of a level that places the player of port 0, the player and the eye
// of view 0 are objects with a shape inside the level (what the frame after a reset needs).
inline void level_objects_contract(uint8_t* rdram, MipsContext& ctx, uint32_t state) {
    test_support::call_function(rdram, ctx, get_function(kLevelObjects), {{state}, {}, {}, {}, {}});
    const uint32_t player = MEM_WU(kPlayerObject0), eye = MEM_WU(game::play::kEyeObject0);
    ASSERT_NE(player, 0u);
    ASSERT_NE(eye, 0u);
    EXPECT_NE(MEM_WU(player + game::play::kObjectShape), 0u);
    EXPECT_NE(MEM_WU(player + 0x20), 0u) << "camera record";
    EXPECT_NE(MEM_WU(eye + game::play::kObjectShape), 0u);
}

// With every object list empty, the per-frame steps leave the lists empty.
inline void empty_world_contract(uint8_t* rdram, MipsContext& ctx) {
    for (uint32_t addr : {kPlacementWalk, kLastListStep, kContactSteps[0], kContactSteps[1], kContactSteps[2],
                          kContactSteps[3], kAreaSounds}) {
        test_support::call_function(rdram, ctx, get_function(addr), {{0, 0, 0, 0}, {}, {}, {}, {}});
        for (uint32_t i = 0; i < 16; i++) {
            EXPECT_EQ(MEM_WU(game::play::kObjectLists + 4 * i), 0u) << std::hex << addr << " list " << i;
        }
    }
}

} // namespace play_test
