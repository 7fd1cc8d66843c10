#include <game/props/testing/devices.h>

#include <game/kit.h>
#include <game/level/placement.h>
#include <game/logic/objects.h>
#include <game/logic/testing/objects.h>
#include <game/props/records.h>

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace game::props::testing {

using namespace mips_reg;
using test_support::FakeFunction;

namespace {

// The model lists form a table of words indexed by the game state word. The model word lies at
// +0x0C in the instance and the handle at +4 in the model.
constexpr uint32_t kModelLists = 0x8008B168, kAssignedShape = 0x8008B238, kModelWord = 0x0C, kHandle = 0x04;

// Arguments fill consecutive registers starting at a0; an empty list leaves the registers as they
// are.
void call_at(uint8_t* rdram, MipsContext& ctx, uint32_t addr, std::initializer_list<uint32_t> args) {
    int r = a0;
    for (const uint32_t value : args) {
        set_reg32(&ctx, r++, value);
    }
    get_function(addr)(rdram, &ctx);
}

} // namespace

ModelChoiceFake::ModelChoiceFake()
    : fake_(0x800182A0, [this](uint8_t* rdram, MipsContext* c) {
          const uint32_t pose = reg32(c, a1), shape = reg32(c, a2);
          // Only the low halfword counts, sign-extended: 0x10006 gives model 6.
          const int32_t k = sext16(reg32(c, a3));
          // The call is recorded before the list is looked up, so calls are kept even when the
          // game state has no list.
          calls.push_back({reg32(c, a0), pose, shape, k});
          const uint32_t list = MEM_WU(kModelLists + 4 * MEM_WU(obj::kGameState));
          if (list == 0) {
              return;
          }
          const uint32_t model = MEM_WU(list + 4 * static_cast<uint32_t>(k));
          MEM_WU(kAssignedShape) = shape;
          MEM_WU(pose + kModelWord) = model;
          // The header halfword at +0x24 gives the centre height and the one at +0x26 gives the
          // radius.
          const uint32_t header = MEM_WU(model + kHandle);
          MEM_H(shape + obj::shape::kCentre) = MEM_H(header + 0x24);
          MEM_H(shape + obj::shape::kRadius) = MEM_H(header + 0x26);
      }) {}

void model_choice_contract(uint8_t* rdram, MipsContext& ctx, uint32_t scratch) {
    const FakeFunction retag(0x8000442C);
    // The pieces sit apart in the 0x300 bytes: the list at 0, the model at +0x40, the header at
    // +0x80, the instance at +0x100 and the shape at +0x200.
    const uint32_t list = scratch, model = scratch + 0x40, header = scratch + 0x80;
    const uint32_t pose = scratch + 0x100, shape = scratch + 0x200;
    // Game state 3 selects slot 3 of the table, which points at this list; slot 6 of the list
    // holds the model.
    MEM_W(obj::kGameState) = 3;
    MEM_WU(kModelLists + 4 * 3) = list;
    MEM_WU(list + 4 * 6) = model;
    MEM_WU(model + kHandle) = header; // resident
    MEM_H(header + 0x24) = -12;
    MEM_H(header + 0x26) = 345;
    // The high half 0x1 must be ignored, so the routine must pick slot 6 and not some later word.
    call_at(rdram, ctx, 0x800182A0, {0, pose, shape, 0x10006}); // the number is a signed halfword
    EXPECT_EQ(MEM_WU(pose + kModelWord), model);
    EXPECT_EQ(MEM_H(shape + obj::shape::kCentre), -12);
    EXPECT_EQ(MEM_H(shape + obj::shape::kRadius), 345);
    EXPECT_EQ(MEM_WU(kAssignedShape), shape);
}

void stretch_setup_contract(uint8_t* rdram, MipsContext& ctx, uint32_t p) {
    // With the start at 1024 on every axis, the end lies (3000, -4000, 0) × 1024 away, a length of
    // 5000 × 1024.
    const int32_t end[3] = {3000 * 1024, -4000 * 1024, 0};
    const int16_t start_angles[3] = {4000, 100, 0}, end_angles[3] = {100, 3000, 2048};
    for (uint32_t i = 0; i < 3; i++) {
        MEM_W(p + path::kStart + 4 * i) = 1024;
        MEM_W(p + path::kEnd + 4 * i) = end[i] + 1024;
        MEM_H(p + path::kStartAngles + 2 * i) = start_angles[i];
        MEM_H(p + path::kEndAngles + 2 * i) = end_angles[i];
    }
    call_at(rdram, ctx, 0x8006278C, {p});
    // 3000 / 5000 × 1024 = 614.4 truncates to 614, and -4000 / 5000 × 1024 = -819.2 truncates to
    // -819.
    EXPECT_EQ(MEM_W(p + path::kDirection), 614);
    EXPECT_EQ(MEM_W(p + path::kDirection + 4), -819);
    EXPECT_EQ(MEM_W(p + path::kDirection + 8), 0);
    EXPECT_EQ(MEM_W(p + path::kPrevDistance), 0x20000000);
    // The angle differences wrap into one turn of 4096: 100 - 4000 = -3900 becomes 196, and 3000 -
    // 100 = 2900 becomes -1196.
    EXPECT_EQ(MEM_H(p + path::kAngleDiffs), 196) << "the short way over 0";
    EXPECT_EQ(MEM_H(p + path::kAngleDiffs + 2), -1196);
    EXPECT_EQ(MEM_H(p + path::kAngleDiffs + 4), 2048) << "half a turn counts as +2048";
}

void next_waypoint_contract(uint8_t* rdram, MipsContext& ctx, uint32_t arena) {
    namespace pp = place::params;
    logic::testing::ObjectBuilder objects(rdram, arena);
    const uint32_t resource = objects.block(0x20);
    // The resource's count word gives the level four entries.
    MEM_W(resource + place::kCountWord) = 4;
    MEM_WU(place::kResource) = resource;
    std::map<int32_t, uint32_t> entries;
    // Each waypoint has type 40, stands at the given position times 1024 and keeps only link 0.
    // Its home halfword +0x0C is 300, which becomes the end angle. A negative entry is left out of
    // the map.
    auto placed = [&](int32_t entry, int32_t x, int32_t y, int32_t z, int16_t link0) {
        logic::testing::ObjectSpec spec;
        spec.x = x * 1024;
        spec.y = y * 1024;
        spec.z = z * 1024;
        spec.pose = spec.home = true;
        spec.type = 40;
        const uint32_t o = objects.add(spec);
        const uint32_t q = objects.block(pp::kSize);
        MEM_H(q + pp::kLink0) = link0;
        for (uint32_t k = 1; k < 4; k++) MEM_H(q + pp::kLink0 + 2 * k) = -1;
        MEM_WU(o + obj::kPlacement) = q;
        const uint32_t home = MEM_WU(o + obj::kHome);
        MEM_H(home + 0x0C) = 300;
        if (entry >= 0) entries[entry] = o;
        return o;
    };
    const FakeFunction entry_object(0x8007D768, [&](uint8_t*, MipsContext* c) {
        // The entry number is the low halfword of a0; an entry that is not in the map gives 0.
        const auto found = entries.find(static_cast<int16_t>(reg32(c, a0)));
        set_reg32(c, v0, found == entries.end() ? 0 : found->second);
    });
    // Entry 1 at the origin leads to entry 2 at (300, -400, 0), and entry 2 leads to entry 3,
    // which is not in the map.
    const uint32_t left = placed(1, 0, 0, 0, 2);
    placed(2, 300, -400, 0, 3);
    const uint32_t left_params = MEM_WU(left + obj::kPlacement);
    MEM_H(left_params + pp::kParamA) = 50;
    MEM_H(left_params + pp::kParamB) = 7;
    MEM_H(left_params + pp::kParamC) = 3;
    // The follower at (10, 20, 30) is no entry of the level, and kind 2 marks it as the one that
    // moves.
    const uint32_t follower = placed(-1, 10, 20, 30, -1);
    MEM_BU(follower + obj::kKind) = 2;
    const uint32_t p = objects.block(path::kSize);
    MEM_WU(follower + obj::kSlot30) = p;
    // It is heading for entry 1, with 100 as its last end angle.
    MEM_H(p + path::kCurrent) = 1;
    MEM_H(p + path::kEndAngles) = 100;
    call_at(rdram, ctx, 0x8006215C, {p, follower});
    EXPECT_EQ(MEM_H(p + path::kCurrent), 2);
    EXPECT_EQ(MEM_W(p + path::kStart), 10 * 1024) << "the stretch starts at the follower";
    EXPECT_EQ(MEM_W(p + path::kStart + 8), 30 * 1024);
    EXPECT_EQ(MEM_W(p + path::kEnd), 300 * 1024);
    EXPECT_EQ(MEM_W(p + path::kEnd + 4), -400 * 1024);
    EXPECT_EQ(MEM_H(p + path::kStartAngles), 100) << "from the last end angles";
    EXPECT_EQ(MEM_H(p + path::kEndAngles), 300);
    EXPECT_EQ(MEM_H(p + path::kFactor), 50);
    EXPECT_EQ(MEM_H(p + path::kWait), 7);
    EXPECT_EQ(MEM_H(p + path::kPhase), 3);
    EXPECT_EQ(MEM_W(p + path::kPrevDistance), 0x20000000);
    // 300 - 100 gives 200.
    EXPECT_EQ(MEM_H(p + path::kAngleDiffs), 200);
    // The direction (290, -420, -30) scaled to about 1024.
    EXPECT_NEAR(MEM_W(p + path::kDirection), 290 * 1024 / 511, 3);
    EXPECT_NEAR(MEM_W(p + path::kDirection + 4), -420 * 1024 / 511, 3);
}

void travel_contract(uint8_t* rdram, MipsContext& ctx, uint32_t arena) {
    namespace pp = place::params;
    logic::testing::ObjectBuilder objects(rdram, arena);
    const uint32_t resource = objects.block(0x20);
    MEM_W(resource + place::kCountWord) = 3;
    MEM_WU(place::kResource) = resource;
    std::map<int32_t, uint32_t> entries;
    auto placed = [&](uint8_t kind, int32_t x, std::array<int16_t, 4> links, int16_t wait) {
        logic::testing::ObjectSpec spec;
        spec.kind = kind;
        spec.type = 5;
        spec.x = x * 1024;
        spec.pose = spec.home = true;
        const uint32_t o = objects.add(spec);
        const uint32_t q = objects.block(pp::kSize);
        for (uint32_t k = 0; k < 4; k++) MEM_H(q + pp::kLink0 + 2 * k) = links[k];
        MEM_H(q + pp::kParamB) = wait;
        MEM_WU(o + obj::kPlacement) = q;
        return o;
    };
    // Entries 1 and 2 link to each other along x, and entry 2 carries a wait of 2.
    entries[1] = placed(6, 1000, {2, -1, -1, -1}, 0);
    entries[2] = placed(6, 3000, {1, -1, -1, -1}, 2);
    const FakeFunction entry_object(0x8007D768, [&](uint8_t*, MipsContext* c) {
        const auto found = entries.find(static_cast<int16_t>(reg32(c, a0)));
        set_reg32(c, v0, found == entries.end() ? 0 : found->second);
    });
    const uint32_t f = placed(2, 0, {-1, -1, -1, -1}, 0);
    const uint32_t p = objects.block(path::kSize), shape = MEM_WU(f + obj::kShape), pose = MEM_WU(f + obj::kPose);
    MEM_WU(f + obj::kSlot30) = p;
    MEM_H(p + path::kCurrent) = 1;
    MEM_W(p + path::kEnd) = 1000 * 1024;
    // The stretch setup on an end 1000 units ahead along x gives the direction (1024, 0, 0).
    call_at(rdram, ctx, 0x8006278C, {p});
    MEM_H(p + path::kSpeed) = 1024;
    MEM_H(p + path::kFactor) = 79;

    call_at(rdram, ctx, 0x80061688, {f, shape, pose});
    EXPECT_EQ(reg32(&ctx, v0), 0u) << "far from the waypoint";
    EXPECT_EQ(MEM_W(shape + obj::shape::kVelX), 8089) << "direction 1024 x (1024 x 79 >> 10) / 10";
    EXPECT_EQ(MEM_W(shape + obj::shape::kVelY), 0);

    // 10 units short of entry 1, inside the 32-unit arrival range.
    MEM_W(shape + obj::shape::kX) = 990 * 1024;
    call_at(rdram, ctx, 0x80061688, {f, shape, pose});
    EXPECT_EQ(reg32(&ctx, v0), 1u) << "arrived, no wait";
    EXPECT_EQ(MEM_H(p + path::kCurrent), 2);
    EXPECT_EQ(MEM_W(p + path::kEnd), 3000 * 1024);

    // 5 units from entry 2, whose wait of 2 holds the follower there.
    MEM_W(shape + obj::shape::kX) = 2995 * 1024;
    call_at(rdram, ctx, 0x80061688, {f, shape, pose});
    EXPECT_EQ(reg32(&ctx, v0), 0u) << "arrived with a wait of 2";
    EXPECT_EQ(MEM_H(p + path::kWait), 2);
    // A stray velocity, so the call below shows that waiting sets it back to 0.
    MEM_W(shape + obj::shape::kVelX) = 5;
    call_at(rdram, ctx, 0x80061688, {f, shape, pose});
    EXPECT_EQ(reg32(&ctx, v0), 0u);
    // Each call while waiting takes one off the wait.
    EXPECT_EQ(MEM_H(p + path::kWait), 1);
    EXPECT_EQ(MEM_W(shape + obj::shape::kVelX), 0) << "still while it waits";
}

void tier_count_contract(uint8_t* rdram, MipsContext& ctx, uint32_t scratch) {
    constexpr uint32_t kEventBits = 0x14;
    MEM_WU(0x8009EA48) = scratch;
    // Group 12..23 of bit 17: tier 0 has 12 and 13, tier 1 has 17, tier 2 all four; bits 11
    // and 24 lie outside it.
    for (const uint32_t bit : {11u, 12u, 13u, 17u, 20u, 21u, 22u, 23u, 24u}) {
        // Bit n lies in word n / 32 of the event bits, at position n % 32.
        MEM_WU(scratch + kEventBits + 4 * (bit / 32)) |= 1u << (bit % 32);
    }
    // Collectible 17 falls in the group 12 to 23, the second group of twelve.
    MEM_W(0x800A54F8) = 17;
    MEM_WU(obj::kPlayer1Record) = 1;
    // 0 here means no second player is shown.
    MEM_WU(0x800A3454) = 0;
    call_at(rdram, ctx, 0x80079750, {});
    EXPECT_EQ(MEM_W(0x800A54EC), 2);
    EXPECT_EQ(MEM_W(0x800A54F0), 1);
    EXPECT_EQ(MEM_W(0x800A54F4), 4);
    EXPECT_EQ(MEM_H(0x801D2A90), 4) << "player 1's copy begins with tier 2";
    EXPECT_EQ(MEM_H(0x801D2A92), 1);
    EXPECT_EQ(MEM_H(0x801D2A94), 2);
    EXPECT_EQ(MEM_H(0x801D2AA6), 0) << "no second player shown";
    MEM_WU(0x800A3454) = 1;
    // Collectible 23 falls in the same group, so player 2's copy gets the same 4, 1, 2.
    MEM_W(0x800A54F8) = 23;
    call_at(rdram, ctx, 0x80079750, {});
    EXPECT_EQ(MEM_H(0x801D2AA6), 4);
    EXPECT_EQ(MEM_H(0x801D2AA8), 1);
    EXPECT_EQ(MEM_H(0x801D2AAA), 2);
}

} // namespace game::props::testing
