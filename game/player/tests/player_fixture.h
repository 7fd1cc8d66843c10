/*
 * Builds emulated memory for each test, with a world, object area and animation area at fixed
 * addresses, registers the library, object logic and player functions, and replaces the
 * neighbouring routines with fakes. Recording fakes push the a0 they receive into member vectors,
 * so each vector lists, in order, the objects that reached that call. make_player builds a player
 * object with its records, animations and status and publishes it as player 1 or 2, and
 * set_animation, input and the accessors read and write those records through the memory macros.
 * TearDown drops the fakes first, then the helper fakes in the reverse order of their creation.
 */
#pragma once
// A player object with its records, the object logic and the library registered, and the
// player code's neighbours faked: the behaviours of the ledge, swimming and vehicle Parts
// (recorded), the angle difference, the effect owner, the trail, the second generator, the
// object reset, and the fakes of the animation and contact neighbours.
#include <game/kit.h>
#include <game/lib/functions.h>
#include <game/logic/animation.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/utility.h>
#include <game/player/functions.h>

#include <game/logic/testing/animation.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/testing/framework.h>
#include <game/logic/testing/objects.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <array>
#include <memory>
#include <vector>

namespace player_test {

using namespace game;

class PlayerFixture : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::lib::register_functions();
        game::logic::register_functions();
        game::player::register_functions();
        data = std::make_unique<game::logic::testing::GameData>(rdram, 0x80600000);
        data->put_world(64);
        objects = std::make_unique<game::logic::testing::ObjectBuilder>(rdram, 0x80400000);
        animations = std::make_unique<game::logic::testing::AnimationData>(rdram, 0x80500000);
        create = std::make_unique<game::logic::testing::CreateObjectFake>(*objects);
        start = std::make_unique<game::logic::testing::AnimationStartFake>();
        points = std::make_unique<game::logic::testing::ModelPointFake>();
        collisions = std::make_unique<game::logic::testing::CollisionFakes>();
        hits = std::make_unique<game::logic::testing::HitFakes>();
        flow = std::make_unique<game::logic::testing::FlowFakes>();
        plain = std::make_unique<game::logic::testing::PlainSoundFake>();
        // Each fake keeps a reference to a member vector that lives as long as the fixture, and it
        // returns result in v0, which is 0 unless given.
        auto record = [this](uint32_t addr, std::vector<uint32_t>& into, uint32_t result = 0) {
            fakes.push_back(
                std::make_unique<test_support::FakeFunction>(addr, [&into, result](uint8_t*, MipsContext* c) {
                    into.push_back(game::reg32(c, mips_reg::a0));
                    game::set_reg32(c, mips_reg::v0, result);
                }));
        };
        record(player::kGrabCheck, grabs);
        record(player::kHang, hangs);
        record(player::kShimmy, shimmies);
        record(player::kSwim, swims);
        record(player::kVehicle, vehicles);
        // func_8004B97C: an effect of kind 7, type 67 at the object's shape.
        fakes.push_back(
            std::make_unique<test_support::FakeFunction>(player::kEffectOwner, [this](uint8_t* rdram, MipsContext* c) {
                const uint32_t o = game::reg32(c, mips_reg::a0);
                owners.push_back(o);
                game::set_reg32(c, mips_reg::a0, MEM_WU(o + obj::kShape));
                game::set_reg32(c, mips_reg::a1, 7);
                game::set_reg32(c, mips_reg::a2, 67);
                // The real func_8006C508 then runs with the rewritten registers.
                func_8006C508(rdram, c);
            }));
        record(player::kTrail, trails);
        // func_80046858, the object reset: records and clears both flag words.
        fakes.push_back(
            std::make_unique<test_support::FakeFunction>(player::kObjectReset, [this](uint8_t* rdram, MipsContext* c) {
                const uint32_t o = game::reg32(c, mips_reg::a0);
                resets.push_back(o);
                // Clearing both flag words shows which flags the caller sets again after a reset.
                MEM_WU(o + obj::kFlags) = 0;
                MEM_WU(o + obj::kFlags2) = 0;
            }));
        // func_8005D490: the shortest signed difference a1 - a0.
        fakes.push_back(
            std::make_unique<test_support::FakeFunction>(player::kAngleDifference, [this](uint8_t*, MipsContext* c) {
                const uint32_t from = game::reg32(c, mips_reg::a0), to = game::reg32(c, mips_reg::a1);
                // Each target is recorded as passed, before the 12-bit mask.
                targets.push_back(to);
                // Angles are 12-bit: from 600 to 0 gives (0 - 600) & 0xFFF = 3496, which is above
                // 2048, so the result is -600; a difference of exactly 2048 stays positive.
                int32_t d = static_cast<int32_t>((to - from) & 0xFFF);
                if (d > 2048) {
                    d -= 4096;
                }
                game::set_reg32(c, mips_reg::v0, static_cast<uint32_t>(d));
            }));
        // Both fakes return 0, so any branch on their results takes the zero case.
        fakes.push_back(std::make_unique<test_support::FakeFunction>(
            player::kSecondRandom, [](uint8_t*, MipsContext* c) { game::set_reg32(c, mips_reg::v0, 0); }));
        fakes.push_back(std::make_unique<test_support::FakeFunction>(
            0x8000922C, [](uint8_t*, MipsContext* c) { game::set_reg32(c, mips_reg::v0, 0); }));
        // Four 68-byte region records, each with byte 1 set to 1, are published at kRegionRecords.
        const uint32_t regions = objects->block(68 * 4);
        for (uint32_t r = 0; r < 4; r++) {
            MEM_BU(regions + 68 * r + 1) = 1;
        }
        MEM_WU(obj::kRegionRecords) = regions;
        // Three 16-bit physics values, 64, 1000 and 900, are published behind kPhysics.
        physics = objects->block(8);
        MEM_H(physics + 0) = 64;
        MEM_H(physics + 2) = 1000;
        MEM_H(physics + 4) = 900;
        MEM_WU(player::kPhysics) = physics;
        // Fixed seeds make the random utilities repeat the same sequence on every run.
        MEM_WU(util::kSeedA) = 12341234;
        MEM_WU(util::kSeedB) = 13123123;
    }
    void TearDown() override {
        fakes.clear();
        plain.reset();
        flow.reset();
        hits.reset();
        collisions.reset();
        points.reset();
        start.reset();
        create.reset();
    }

    // A player of the form with its records, in the lists of an active player.
    uint32_t make_player(uint8_t form, uint8_t index = 0) {
        // Lists 0x010B include bit 0x100, which a ledge grab clears, and flag 0x8 starts set.
        const uint32_t o = objects->add({.kind = 1,
                                         .type = form,
                                         .z = 0,
                                         .lists = 0x010B,
                                         .flags = obj::flag::k0x8,
                                         .anim = true,
                                         .pose = true,
                                         .player = true});
        MEM_H(shape(o) + obj::shape::kRadius) = 20;
        MEM_H(shape(o) + obj::shape::kCentre) = 20;
        MEM_H(shape(o) + obj::shape::kLimitA) = 1000;
        MEM_H(shape(o) + obj::shape::kLimitB) = 800;
        MEM_BU(state(o) + obj::player::kNumber) = index;
        // The form timer starts at 1800, the value at which the kind update runs the frame update.
        MEM_H(state(o) + obj::player::kHalf9C) = 1800;
        // Status records are kStatusSize apart for each player index.
        MEM_H(player::kStatus + player::kStatusSize * index + player::kStatusHealth) = 100;
        std::vector<std::pair<uint8_t, game::logic::testing::Stream>> anims;
        // Each listed animation gets a single key, so set_animation can pick any of them; the
        // player starts in 2.
        for (const uint8_t n : {2, 3, 7, 11, 12, 14, 15, 17, 23, 25, 29, 35, 69, 74, 80}) {
            anims.emplace_back(n, game::logic::testing::Stream().key(1, 10));
        }
        animations->give(o, anims);
        set_animation(o, 2);
        (index == 0 ? MEM_WU(obj::kPlayer1) : MEM_WU(obj::kPlayer2)) = o;
        return o;
    }
    // Current and requested are set equal, so any later change to kRequested shows what the code
    // asked for.
    void set_animation(uint32_t o, uint8_t n) {
        MEM_BU(rec(o) + obj::anim::kCurrent) = n;
        MEM_BU(rec(o) + obj::anim::kRequested) = n;
    }
    void input(uint32_t index, int16_t a, int16_t b, int32_t magnitude, uint32_t held = 0, uint32_t pressed = 0) {
        // Input records are kInputSize apart for each player index, and held and pressed are
        // button bit masks.
        const uint32_t r = player::kInputRecords + player::kInputSize * index;
        MEM_H(r + player::input::kAxisA) = a;
        MEM_H(r + player::input::kAxisB) = b;
        MEM_W(r + player::input::kMagnitude) = magnitude;
        MEM_WU(r + player::input::kHeld) = held;
        MEM_WU(r + player::input::kPressed) = pressed;
    }
    uint32_t shape(uint32_t o) { return MEM_WU(o + obj::kShape); }
    uint32_t state(uint32_t o) { return MEM_WU(o + obj::kPlayer); }
    uint32_t rec(uint32_t o) { return MEM_WU(o + obj::kAnim); }
    uint32_t pose(uint32_t o) { return MEM_WU(o + obj::kPose); }
    uint32_t requested(uint32_t o) { return MEM_BU(rec(o) + obj::anim::kRequested); }
    int32_t vz(uint32_t o) { return MEM_W(shape(o) + obj::shape::kVelZ); }
    // Sound ids started on the voices since the last call.
    std::vector<uint32_t> sounds() {
        std::vector<uint32_t> out;
        for (uint32_t v = 0; v < 16; v++) {
            const uint32_t voice = 0x801D2460 + 32 * v;
            // Byte 2 marks a started voice, and clearing it makes the next call report only newer
            // sounds.
            if (MEM_BU(voice + 2) != 0) {
                out.push_back(MEM_HU(voice + 0x0C));
                MEM_BU(voice + 2) = 0;
            }
        }
        return out;
    }

    std::unique_ptr<game::logic::testing::GameData> data;
    std::unique_ptr<game::logic::testing::ObjectBuilder> objects;
    std::unique_ptr<game::logic::testing::AnimationData> animations;
    std::unique_ptr<game::logic::testing::CreateObjectFake> create;
    std::unique_ptr<game::logic::testing::AnimationStartFake> start;
    std::unique_ptr<game::logic::testing::ModelPointFake> points;
    std::unique_ptr<game::logic::testing::CollisionFakes> collisions;
    std::unique_ptr<game::logic::testing::HitFakes> hits;
    std::unique_ptr<game::logic::testing::FlowFakes> flow;
    std::unique_ptr<game::logic::testing::PlainSoundFake> plain;
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes;
    std::vector<uint32_t> grabs, hangs, shimmies, swims, vehicles, owners, trails, resets, targets;
    uint32_t physics = 0;
};

} // namespace player_test
