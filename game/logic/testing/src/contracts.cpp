/*
 * Contract checks for general game routines, each run through get_function with integer arguments
 * and judged by its return value and the memory it writes. Inputs are written straight into fixed
 * game addresses (sound slots, the message table, the level list, chain slots and the free-node
 * list). ObjectBuilder is used only where objects are needed. kind9_setup_contract and
 * create_object_contract take their object, or kind and type, from the caller.
 */
#include <game/logic/testing/contracts.h>

#include <game/kit.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/utility.h>
#include <game/logic/testing/fakes.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <string>

namespace game::logic::testing {

using test_support::CallArgs;

namespace {

// Passes integer arguments only and returns the low 32 bits of v0.
uint32_t call_at(uint8_t* rdram, MipsContext& ctx, uint32_t addr, std::vector<uint32_t> ints) {
    return test_support::call_function(rdram, ctx, get_function(addr), CallArgs{std::move(ints), {}, {}, {}, {}})
        .v0_32();
}

// Three consecutive words: x at +0, y at +4, z at +8.
void put_point(uint8_t* rdram, uint32_t addr, int32_t x, int32_t y, int32_t z) {
    MEM_W(addr) = x;
    MEM_W(addr + 4) = y;
    MEM_W(addr + 8) = z;
}

constexpr uint32_t kFlatDistanceAt = 0x80060668;
constexpr uint32_t kKind9SetUpAt = 0x8005CE78;

} // namespace

void distance_3d_contract(uint8_t* rdram, MipsContext& ctx) {
    const uint32_t p = 0x80300000, q = 0x80300010;
    struct Case {
        int32_t dx, dy, dz;
        uint32_t expected;
    };
    // (-2, 3, 6) whole units gives 4 + 9 + 36 = 49, so 7. A difference of 1023 per axis floors to
    // 0, while -1 floors to -1 and gives 1. 40000 units on two axes sums to 3.2e9, past 2^31, so
    // the result is 100000. (1, 1, 1) gives √3 truncated to 1.
    for (const Case c : {Case{3 << 10, 4 << 10, 0, 5}, Case{0, 0, 0, 0}, Case{-(2 << 10), 3 << 10, 6 << 10, 7},
                         Case{1023, 1023, 1023, 0}, Case{-1, 0, 0, 1}, Case{40000 << 10, 0, 40000 << 10, 100000},
                         Case{1 << 10, 1 << 10, 1 << 10, 1}}) {
        // The base point is in raw 1/1024 units, so each delta alone decides the whole-unit
        // difference.
        put_point(rdram, p, 1000 + c.dx, -50 + c.dy, 7 + c.dz);
        put_point(rdram, q, 1000, -50, 7);
        EXPECT_EQ(call_at(rdram, ctx, kDistance3D, {p, q}), c.expected) << c.dx << ", " << c.dy << ", " << c.dz;
    }
}

void sound_starter_contract(uint8_t* rdram, MipsContext& ctx) {
    ObjectBuilder objects(rdram);
    const uint32_t regions = objects.block(0x100);
    MEM_WU(obj::kRegionRecords) = regions;
    MEM_BU(regions + 68 + 1) = 1; // region 1 may sound, region 0 may not
    const uint32_t emitter = objects.add({.x = 5, .y = 6, .z = 7, .region = 1});
    const uint32_t silent = objects.add({.region = 0});
    MEM_HU(0x8009E29C + 2 * 40) = 18001; // held: 8001 > 8000
    MEM_HU(0x8009E29C + 2 * 41) = 8000;
    MEM_BU(util::kSoundSlots + util::slot::kState) = 1; // slot 0 busy

    // Slot 0 is busy, so sound 41 takes slot 1, and the return value is that slot's index.
    EXPECT_EQ(call_at(rdram, ctx, kStartSound, {41, emitter, 200}), 1u);
    const uint32_t slot = util::kSoundSlots + util::kSoundSlotSize;
    EXPECT_EQ(MEM_BU(slot + util::slot::kState), 1u);
    EXPECT_EQ(MEM_BU(slot + util::slot::kHeld), 0u);
    EXPECT_EQ(MEM_BU(slot + util::slot::kVolume), 200u);
    EXPECT_EQ(MEM_HU(slot + util::slot::kId), 41u);
    EXPECT_EQ(MEM_WU(slot + util::slot::kEmitter), emitter);
    EXPECT_EQ(MEM_W(slot + util::slot::kPosition + 8), 7);
    EXPECT_EQ(MEM_BU(emitter + obj::kSoundCount), 1u);
    EXPECT_EQ(MEM_BU(emitter + obj::kHeldSoundCount), 0u);

    // Sound 40 takes the next slot, index 2. Its table value marks it as held, so the slot's held
    // byte and both emitter counts go up.
    EXPECT_EQ(call_at(rdram, ctx, kStartSound, {40, emitter, 255}), 2u);
    EXPECT_EQ(MEM_BU(slot + util::kSoundSlotSize + util::slot::kHeld), 1u);
    EXPECT_EQ(MEM_BU(emitter + obj::kSoundCount), 2u);
    EXPECT_EQ(MEM_BU(emitter + obj::kHeldSoundCount), 1u);

    // Region 0's byte is 0, so the call fails and the silent object's count stays 0.
    EXPECT_EQ(static_cast<int32_t>(call_at(rdram, ctx, kStartSound, {41, silent, 255})), -1) << "region without sound";
    EXPECT_EQ(MEM_BU(silent + obj::kSoundCount), 0u);
    for (uint32_t i = 0; i < util::kSoundSlotCount; i++) {
        MEM_BU(util::kSoundSlots + util::kSoundSlotSize * i + util::slot::kState) = 1;
    }
    EXPECT_EQ(static_cast<int32_t>(call_at(rdram, ctx, kStartSound, {41, emitter, 255})), -1) << "no free slot";
}

void plain_sound_contract(uint8_t* rdram, MipsContext& ctx) {
    MEM_BU(util::kSoundSlots + util::slot::kState) = 1;
    MEM_BU(util::kSoundSlots + 2 * util::kSoundSlotSize + util::slot::kState) = 3;
    // Slot 0 has state 1 and slot 1 is the first with state 0, so the result is 1. Slot 2's state
    // 3 is never reached.
    EXPECT_EQ(call_at(rdram, ctx, kStartPlainSound, {2}), 1u);
    EXPECT_EQ(MEM_BU(util::kSoundSlots + util::kSoundSlotSize + util::slot::kState), 1u) << "the slot is taken";
    for (uint32_t i = 0; i < util::kSoundSlotCount; i++) {
        MEM_BU(util::kSoundSlots + util::kSoundSlotSize * i + util::slot::kState) = 1;
    }
    // With every slot at state 1 the result is -1.
    EXPECT_EQ(static_cast<int32_t>(call_at(rdram, ctx, kStartPlainSound, {3})), -1);
}

void message_layout_contract(uint8_t* rdram, MipsContext& ctx) {
    const uint32_t table = 0x80300000, text = 0x80301000;
    const std::string message = "a short one then a much longer part of the line";
    for (uint32_t i = 0; i <= message.size(); i++) {
        MEM_BU(text + i) = i < message.size() ? static_cast<uint8_t>(message[i]) : 0;
    }
    MEM_WU(util::kMessageTable) = table;
    MEM_W(util::kCurrentMessage) = 3;
    // The entries are 12 bytes, with the text pointer at +4 of entry 3, the current message.
    MEM_WU(table + 12 * 3 + 4) = text;
    call_at(rdram, ctx, kLayOutMessage, {});
    std::string laid_out;
    // The routine rewrites the text in place. It is read back up to the NUL, with 0xFF shown as
    // '|'.
    for (uint32_t i = 0; MEM_BU(text + i) != 0; i++) {
        laid_out += MEM_BU(text + i) == 0xFF ? '|' : static_cast<char>(MEM_BU(text + i));
    }
    // The break goes at the last space before the 28th character of each line.
    EXPECT_EQ(laid_out, "a short one then a much|longer part of the line");
}

void progress_bits_contract(uint8_t* rdram, MipsContext& ctx) {
    const uint32_t array = 0x80300000;
    call_at(rdram, ctx, kSetBit, {0, array});
    call_at(rdram, ctx, kSetBit, {37, array});
    EXPECT_EQ(MEM_WU(array), 1u);
    // Bit 37 is word 1, bit 5 (37 = 32 + 5).
    EXPECT_EQ(MEM_WU(array + 4), 1u << 5);
    EXPECT_NE(call_at(rdram, ctx, kTestBit, {37, array}), 0u);
    EXPECT_EQ(call_at(rdram, ctx, kTestBit, {36, array}), 0u);
    for (uint32_t i = 0; i < 8; i++) {
        MEM_W(kLevelList + 4 * i) = 100 + static_cast<int32_t>(i);
    }
    MEM_W(obj::kGameState) = 103;
    // The level list holds 100 to 107, so game state 103 is at index 3.
    EXPECT_EQ(call_at(rdram, ctx, kLevelIndex, {}), 3u);
}

void flat_distance_contract(uint8_t* rdram, MipsContext& ctx) {
    const uint32_t p = 0x80300000, q = 0x80300010;
    struct Case {
        int32_t dx, dy, dz;
        uint32_t expected;
    };
    // Only x and y count: a z offset of 500 gives 0. 50000 units squared is 2.5e9, past 2^31, so
    // the result is 100000. 46340² = 2147395600 still fits, so the result is 46340.
    for (const Case c : {Case{3 << 10, -(4 << 10), 0, 5}, Case{0, 0, 500 << 10, 0}, Case{1023, 1023, 0, 0},
                         Case{-1, 0, 0, 1}, Case{50000 << 10, 0, 0, 100000}, Case{46340 << 10, 0, 0, 46340}}) {
        put_point(rdram, p, 2000 + c.dx, -70 + c.dy, 9 + c.dz);
        put_point(rdram, q, 2000, -70, 9);
        EXPECT_EQ(call_at(rdram, ctx, kFlatDistanceAt, {p, q}), c.expected) << c.dx << ", " << c.dy << ", " << c.dz;
    }
}

void kind9_setup_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object) {
    // The caller supplies the object, and the routine must return 1 and set nonzero wanted
    // sub-records and flags.
    EXPECT_EQ(call_at(rdram, ctx, kKind9SetUpAt, {object}), 1u);
    EXPECT_NE(MEM_HU(object + 0x0A), 0u) << "wanted sub-records";
    EXPECT_NE(MEM_WU(object + obj::kFlags), 0u);
}

void chain_release_contract(uint8_t* rdram, MipsContext& ctx) {
    const uint32_t first = 0x80300000, second = 0x80300040, spare = 0x80300080;
    MEM_WU(kFreeNodes) = spare;
    MEM_WU(first) = second;
    MEM_WU(second) = 0;
    // The slot table has 8-byte entries, and entry 5 points at the chain's first node.
    MEM_WU(second + 0x2C) = 5u << 26 | 0x01000000u; // slot 5 in bits 26-31, drawable
    MEM_WU(util::kChainSlots + 8 * 5) = first;
    call_at(rdram, ctx, kReleaseChain, {0});
    EXPECT_EQ(MEM_WU(util::kChainSlots + 8 * 5), first) << "nothing for a0 = 0";
    call_at(rdram, ctx, kReleaseChain, {first});
    EXPECT_EQ(MEM_WU(util::kChainSlots + 8 * 5), 0u);
    uint32_t count = 0;
    bool found_first = false, found_second = false, found_spare = false;
    // The walk is capped at 10 nodes so that a looped list ends the test. Node order is not
    // checked.
    for (uint32_t node = MEM_WU(kFreeNodes); node != 0 && count < 10; node = MEM_WU(node), count++) {
        found_first |= node == first;
        found_second |= node == second;
        found_spare |= node == spare;
    }
    // The two chain nodes join the one spare already on the free list.
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(found_first && found_second && found_spare);
}

void create_object_contract(uint8_t* rdram, MipsContext& ctx, uint32_t kind, uint32_t type) {
    // Arguments: x 100, y -2 (0xFFFFFFFE), z 30, kind with 0x100 set, type, 0, and region 4.
    // Positions are expected stored as whole units << 10, so y is -2048, and the previous position
    // matches the current one.
    const uint32_t object = call_at(rdram, ctx, kCreateObject, {100, 0xFFFFFFFE, 30, 0x100 | kind, type, 0, 4});
    ASSERT_NE(object, 0u);
    EXPECT_EQ(MEM_BU(object + obj::kKind), kind);
    EXPECT_EQ(MEM_BU(object + obj::kType), type);
    EXPECT_NE(MEM_WU(object + obj::kFlags) & obj::flag::kNew, 0u);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    ASSERT_NE(shape, 0u);
    EXPECT_EQ(MEM_W(shape + obj::shape::kX), 100 << 10);
    EXPECT_EQ(MEM_W(shape + obj::shape::kY), -2 << 10);
    EXPECT_EQ(MEM_W(shape + obj::shape::kZ), 30 << 10);
    EXPECT_EQ(MEM_W(shape + obj::shape::kPrevX), 100 << 10);
    EXPECT_EQ(MEM_W(shape + obj::shape::kPrevY), -2 << 10);
    EXPECT_EQ(MEM_W(shape + obj::shape::kPrevZ), 30 << 10);
    EXPECT_EQ(MEM_H(shape + obj::shape::kRegion), 4);
    EXPECT_EQ(MEM_H(shape + obj::shape::kAlpha), 255);
    EXPECT_EQ(MEM_H(shape + obj::shape::kHalf50), 255);
    EXPECT_EQ(MEM_H(shape + obj::shape::kHalf52), 255);
    EXPECT_EQ(MEM_H(shape + obj::shape::k0x44), MEM_H(shape + obj::shape::kLimitA));
    EXPECT_NE(MEM_H(shape + obj::shape::kLife), 0);
}

} // namespace game::logic::testing
