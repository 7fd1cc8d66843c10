/*
 * Checks, through gtest expectations, the behaviour callers rely on from functions at fixed game
 * addresses, either the level area's own functions or the fakes that LevelFakes puts over them.
 * Each contract builds its inputs in game memory with ObjectBuilder, LevelWorld or raw MEM_
 * writes. It then calls the function through call_at or call_function and compares the v0 result
 * or the memory that changed. FakeFunction objects made inside a contract record the onward calls
 * and live only until that contract returns. Because the checks depend only on addresses and
 * memory, the same contract can run against a fake or against the real function.
 */
#include <game/level/testing/contracts.h>

#include <game/kit.h>
#include <game/level/placement.h>
#include <game/level/testing/world.h>
#include <game/logic/objects.h>
#include <game/logic/testing/objects.h>

#include <test_support/fake_function.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace game::level::testing {

using namespace mips_reg;
using test_support::FakeFunction;

namespace {

// Loads up to four arguments into a0 to a3 in order and ignores any past the fourth. Registers
// that get no argument keep whatever the previous call left there. Returns the callee's v0; e.g.
// {o, word} sets a0 = o and a1 = word.
uint32_t call_at(uint8_t* rdram, MipsContext& ctx, uint32_t addr, std::vector<uint32_t> args) {
    for (size_t i = 0; i < args.size() && i < 4; i++) {
        set_reg32(&ctx, a0 + static_cast<int>(i), args[i]);
    }
    call_function(rdram, &ctx, addr);
    return reg32(&ctx, v0);
}

} // namespace

void dormant_piece_contract(uint8_t* rdram, MipsContext& ctx) {
    logic::testing::ObjectBuilder objects(rdram);
    // A null object pointer must give 0, checked before any object exists.
    EXPECT_EQ(call_at(rdram, ctx, 0x8007B8C8, {0}), 0u) << "no object";
    struct Case {
        uint8_t kind;
        uint32_t flags2;
        uint32_t dormant;
    };
    // Only kind 6 with flags2 bit 0x4 counts. Adding bit 0x8000 keeps the result at 1, bit 0x8
    // alone gives 0, and kind 2 with bit 0x4 also gives 0.
    for (const Case c : {Case{6, 0x4, 1}, Case{6, 0x4 | 0x8000, 1}, Case{6, 0x8, 0}, Case{2, 0x4, 0}}) {
        const uint32_t o = objects.add({.kind = c.kind, .flags2 = c.flags2});
        EXPECT_EQ(call_at(rdram, ctx, 0x8007B8C8, {o}), c.dormant) << int(c.kind) << " " << c.flags2;
    }
}

void note_lure_contract(uint8_t* rdram, MipsContext& ctx) {
    logic::testing::ObjectBuilder objects(rdram);
    const uint32_t word = objects.block(4);
    for (const uint8_t type : {1, 36}) {
        // Reset each round, so the check at the end of the loop can only pass after a fresh write.
        MEM_WU(word) = 0;
        const uint32_t o = objects.add({.kind = 6, .type = type});
        // The function returns its first argument. For kind 6 with type 1 or 36 it also stores
        // that argument in the word whose address is passed in a1.
        EXPECT_EQ(call_at(rdram, ctx, 0x8007DA18, {o, word}), o);
        EXPECT_EQ(MEM_WU(word), o) << int(type);
    }
    // A marker that must survive the calls with type 2 and with a null object; both calls still
    // return their first argument, 0 for null.
    MEM_WU(word) = 0x1234;
    const uint32_t other = objects.add({.kind = 6, .type = 2});
    EXPECT_EQ(call_at(rdram, ctx, 0x8007DA18, {other, word}), other);
    EXPECT_EQ(call_at(rdram, ctx, 0x8007DA18, {0, word}), 0u);
    EXPECT_EQ(MEM_WU(word), 0x1234u) << "other objects are not noted";
}

void player_condition_contract(uint8_t* rdram, MipsContext& ctx) {
    logic::testing::ObjectBuilder objects(rdram);
    const uint32_t p = objects.add({.kind = 1, .anim = true});
    const uint32_t anim = MEM_WU(p + obj::kAnim);
    struct Case {
        uint32_t cond;
        uint8_t animation;
        uint32_t result;
    };
    // Each case sets the current animation byte and expects one condition's result. Pairs such as
    // 25 and 26 for condition 1, 16 and 17 for condition 2, or 65 and 66 for condition 10 pin the
    // edge where the result drops to 0. Conditions 0, 3, 14 and 15 give 1 for the values tried.
    for (const Case c :
         {Case{1, 25, 1}, Case{1, 71, 1}, Case{1, 26, 0}, Case{2, 11, 1}, Case{2, 16, 1}, Case{2, 17, 0},
          Case{5, 29, 1}, Case{5, 30, 0}, Case{9, 30, 1}, Case{9, 33, 1}, Case{9, 34, 0}, Case{10, 63, 1},
          Case{10, 65, 1}, Case{10, 66, 0}, Case{3, 0, 1}, Case{0, 200, 1}, Case{14, 1, 1}, Case{15, 1, 1}}) {
        MEM_BU(anim + obj::anim::kCurrent) = c.animation;
        EXPECT_EQ(call_at(rdram, ctx, 0x8007F9A8, {p, c.cond}), c.result) << c.cond << " " << int(c.animation);
    }
}

void empty_effects_contract(uint8_t* rdram, MipsContext& ctx) {
    for (const uint32_t addr : {0x8007B85Cu, 0x8007B864u}) {
        // The marker is rewritten before each function, so the second check is not satisfied by
        // the first call.
        MEM_WU(0x80300000) = 0xAABBCCDD;
        call_at(rdram, ctx, addr, {0x80300000});
        EXPECT_EQ(MEM_WU(0x80300000), 0xAABBCCDDu);
    }
}

void activation_contract(uint8_t* rdram, MipsContext& ctx) {
    LevelWorld world(rdram, ctx);
    // Two placements of kind 6, type 2 make a table of two entries, indices 0 and 1.
    world.describe(6, 2);
    Placement p;
    world.placements.add(6, 2, p);
    world.placements.add(6, 2, p);
    world.set_up();
    // Absent: spawned, then activated at once in mode 2 (value 1 clears flag 0x40).
    const uint32_t o = call_at(rdram, ctx, 0x8007D914, {0, 1, 2, 0});
    // The new object is stored in table entry 0, with the activation value and mode written on the
    // object.
    ASSERT_NE(o, 0u);
    EXPECT_EQ(world.object_of(0), o);
    EXPECT_EQ(MEM_WU(o + place::kActValue), 1u);
    EXPECT_EQ(MEM_BU(o + place::kActMode), 2u);
    EXPECT_EQ(MEM_WU(o + obj::kFlags) & obj::flag::kActive, 0u);
    // Value 2 toggles in mode 2; a delay holds it back.
    EXPECT_EQ(call_at(rdram, ctx, 0x8007D914, {0, 2, 2, 3}), o);
    EXPECT_EQ(MEM_WU(o + place::kActValue), 1u) << "held back by the delay";
    // The delay from a3 is stored as a halfword, and the pending value stays 0.
    EXPECT_EQ(MEM_H(o + place::kDelay), 3);
    EXPECT_EQ(MEM_WU(o + place::kPendingValue), 0u);
    // Outside the table: nothing.
    EXPECT_EQ(call_at(rdram, ctx, 0x8007D914, {0xFFFF, 1, 2, 0}), 0u);
    EXPECT_EQ(call_at(rdram, ctx, 0x8007D914, {2, 1, 2, 0}), 0u);
}

void table_walk_contract(uint8_t* rdram, MipsContext& ctx) {
    LevelWorld world(rdram, ctx);
    world.describe(6, 2);
    // The player stands at the origin, so the spawn distances below are measured from there.
    const uint32_t player = world.add_player(0, 0, 0, 0);
    Placement near;
    near.x = 100;
    Placement far;
    far.x = 20000;
    Placement start;
    start.x = 500;
    start.y = 600;
    start.z = 70;
    start.a = 3;
    start.auto_flags();
    world.placements.add(6, 2, near);
    world.placements.add(6, 2, far);
    world.placements.add(1, 0, start);
    world.set_up();
    // With a1 = 0 the walk spawns the kind 6 entry in range and leaves the kind 1 entry alone.
    call_at(rdram, ctx, 0x8007C944, {1, 0, 0, 0});
    EXPECT_NE(world.object_of(0), 0u) << "within its spawn distance";
    EXPECT_EQ(world.object_of(1), 0u) << "beyond it";
    EXPECT_EQ(world.object_of(2), 0u) << "player placements only with a1";
    // With a1 = 1 and a3 = 3, equal to start.a, the existing player is assigned to entry 2 instead
    // of a new spawn. Its shape gets the placement's whole-unit position times 1024.
    call_at(rdram, ctx, 0x8007C944, {1, 1, 0, 3});
    EXPECT_EQ(world.object_of(2), player) << "the existing player is moved there";
    const uint32_t s = MEM_WU(player + obj::kShape);
    EXPECT_EQ(MEM_W(s + obj::shape::kX), 500 * 1024);
    EXPECT_EQ(MEM_W(s + obj::shape::kY), 600 * 1024);
    EXPECT_EQ(MEM_W(s + obj::shape::kZ), 70 * 1024);
}

void fire_links_contract(uint8_t* rdram, MipsContext& ctx) {
    std::vector<std::array<uint32_t, 4>> activations;
    // Replaces activation with a recorder of its four arguments that returns 0, so firing can be
    // checked without a level table.
    FakeFunction activate(0x8007D914, [&](uint8_t*, MipsContext* c) {
        activations.push_back({reg32(c, a0), reg32(c, a1), reg32(c, a2), reg32(c, a3)});
        set_reg32(c, v0, 0);
    });
    logic::testing::ObjectBuilder objects(rdram);
    const uint32_t o = objects.add({.kind = 6, .x = 3 << 10, .y = 4 << 10, .z = 5 << 10});
    const uint32_t q = objects.block(0x34);
    MEM_WU(o + obj::kPlacement) = q;
    MEM_H(q + place::params::kLink0) = 4;
    MEM_H(q + place::params::kLink1) = -1;
    MEM_H(q + place::params::kLink2) = -1;
    MEM_H(q + place::params::kLink3) = 9;
    MEM_H(q + place::params::kParamC) = 0x1102;
    MEM_H(q + place::params::kParamD) = 7;
    MEM_H(q + place::params::kRespawnDormancy) = 30;
    MEM_H(q + place::params::kRespawn) = 2; // fires twice
    // With a count of 2 the count goes from 2 to 1, then from 1 to -1. The third call finds it
    // negative and fires nothing.
    for (int k = 0; k < 3; k++) {
        call_at(rdram, ctx, place::kFireLinks, {o});
    }
    // Each firing activates every link that is not -1, here links 0 and 3, so two firings give
    // four calls.
    ASSERT_EQ(activations.size(), 4u) << "two firings of two links, then none";
    // The arguments are link 4, kParamD 7, the low byte of kParamC 0x1102 (which is 2) and
    // kRespawnDormancy 30.
    EXPECT_EQ(activations[0], (std::array<uint32_t, 4>{4, 7, 2, 30}));
    EXPECT_EQ(activations[1][0], 9u);
    // The object's position is copied into the pending words, in the same 1024-scaled units given
    // to ObjectBuilder.
    EXPECT_EQ(MEM_WU(place::kPendingX), 3u << 10);
    EXPECT_EQ(MEM_WU(place::kPendingZ), 5u << 10);
    // Option 0x0400 leaves link 3 out; count 0 fires every time.
    MEM_H(q + place::params::kRespawn) = 0;
    MEM_HU(q + place::params::kOptions) = place::option::kArrange;
    activations.clear();
    call_at(rdram, ctx, place::kFireLinks, {o});
    call_at(rdram, ctx, place::kFireLinks, {o});
    // With link 3 left out only link 0 fires, so two firings give one call for link 4 each.
    ASSERT_EQ(activations.size(), 2u);
    EXPECT_EQ(activations[1][0], 4u);
}

void nearer_player_distance_contract(uint8_t* rdram, MipsContext& ctx) {
    logic::testing::ObjectBuilder objects(rdram);
    const uint32_t point = objects.add({.kind = 6});
    const uint32_t s = MEM_WU(point + obj::kShape);
    EXPECT_EQ(call_at(rdram, ctx, place::kNearerPlayerDistance, {s}), 0u) << "no player";
    MEM_WU(obj::kPlayer1) = objects.add({.kind = 1, .x = 300 << 10, .y = 400 << 10});
    // Player 1 at (300, 400) whole units gives 500, the length of that offset, in whole units.
    EXPECT_EQ(call_at(rdram, ctx, place::kNearerPlayerDistance, {s}), 500u);
    MEM_WU(obj::kPlayer2) = objects.add({.kind = 1, .z = 30 << 10});
    // Player 2, 30 units away along z, is nearer than player 1 at 500, so its distance is
    // returned.
    EXPECT_EQ(call_at(rdram, ctx, place::kNearerPlayerDistance, {s}), 30u) << "the nearer player";
}

void walk_whole_table_contract(uint8_t* rdram, MipsContext& ctx) {
    std::vector<std::array<uint32_t, 4>> walks;
    FakeFunction walk(0x8007C944, [&](uint8_t*, MipsContext* c) {
        walks.push_back({reg32(c, a0), reg32(c, a1), reg32(c, a2), reg32(c, a3)});
    });
    // a0 and a3 are set to 7 so the check below shows that the walk uses fixed arguments, whatever
    // the caller passes.
    set_reg32(&ctx, a0, 7);
    set_reg32(&ctx, a3, 7);
    call_function(rdram, &ctx, place::kWalkWholeTable);
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_EQ(walks[0], (std::array<uint32_t, 4>{1, 0, 0, 0}));
}

void display_bits_contract(uint8_t* rdram, MipsContext& ctx) {
    // Records are 16 bytes, with the id byte at offset 12 and the bit word at offset 8. The base
    // pointer and the record count come from the two fixed words set next.
    const uint32_t records = 0x80310000;
    MEM_WU(0x801329BC) = records;
    MEM_WU(0x801C3B94) = 2;
    MEM_BU(records + 12) = 98;
    MEM_WU(records + 8) = 0x1;
    MEM_BU(records + 16 + 12) = 99;
    MEM_WU(records + 16 + 8) = 0x3;
    // a1 is the mask to set and a2 the mask to clear, so 0x3 | 0x40000000 gives 0x40000003 in the
    // record with id 99.
    call_at(rdram, ctx, place::kDisplayBits, {99, 0x40000000, 0});
    EXPECT_EQ(MEM_WU(records + 16 + 8), 0x40000003u);
    // Clearing 0x40000001 from 0x40000003 leaves 0x2, while the record with id 98 keeps its 0x1.
    call_at(rdram, ctx, place::kDisplayBits, {99, 0, 0x40000001});
    EXPECT_EQ(MEM_WU(records + 16 + 8), 0x2u);
    EXPECT_EQ(MEM_WU(records + 8), 0x1u) << "other records untouched";
}

} // namespace game::level::testing
