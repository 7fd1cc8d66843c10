/*
 * Builds a fixture for running one device routine at a time against a fresh memory image. SetUp
 * registers the logic and props routines and installs the arc tangent table and the world data. It
 * also sets up an audible region 0 and a placement resource with kEntries entries, then the
 * recording fakes for placement, view, sound, model choice and creation. Tests build objects with
 * thing, waypoint and player, call a routine through run, and read the results back through the
 * memory helpers and the recorded call logs.
 */
#pragma once
// A fixture for the level devices called one by one: a fresh memory image with the object
// logic and the props registered, the sine and arc tangent tables, a placement resource of
// `kEntries` entries whose objects the test names, the neighbours' own translations where
// they exist (distances, angles, the nearer player, the second generator), and recording
// stand-ins for the placement code, the view and the model choice.
#include <game/audio/manager.h>
#include <game/creatures/functions.h>
#include <game/creatures/testing/creature.h>
#include <game/draw/functions.h>
#include <game/level/placement.h>
#include <game/lib/functions.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/testing/framework.h>
#include <game/logic/testing/objects.h>
#include <game/props/functions.h>
#include <game/props/records.h>
#include <game/props/testing/devices.h>
#include <game/render/scene.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace devices_test {

namespace pp = game::place::params;
namespace sh = game::obj::shape;
namespace po = game::obj::pose;
namespace path = game::props::path;

// The entry count SetUp writes into the placement resource's count word, so placement code sees 20
// entries.
inline constexpr int32_t kEntries = 20;

// One recorded call: the four argument registers, plus s0, the word at sp+0x10, where the MIPS o32
// convention puts a fifth argument. The defaulted equality lets a test compare a whole log with
// EXPECT_EQ against expected calls.
struct Call4 {
    uint32_t a0, a1, a2, a3, s0;
    bool operator==(const Call4&) const = default;
};

// The placement code, the view, the links and the gate, each recording its calls.
class LevelStandIns {
public:
    // Installs one FakeFunction per routine address, and each body reads its arguments from the
    // context. fakes_ is declared after the logs, so the fakes are destroyed before the vectors
    // they write into.
    LevelStandIns() {
        using game::reg32;
        auto add = [&](uint32_t addr, test_support::FakeFunction::Body body) {
            fakes_.push_back(std::make_unique<test_support::FakeFunction>(addr, std::move(body)));
        };
        // Builds a fake that only appends a Call4 to the given log and sets no return value.
        auto recorder = [&](uint32_t addr, std::vector<Call4>& log) {
            add(addr, [&log](uint8_t* rdram, MipsContext* c) {
                log.push_back({reg32(c, mips_reg::a0), reg32(c, mips_reg::a1), reg32(c, mips_reg::a2),
                               reg32(c, mips_reg::a3), vantor::mem_wu(rdram, reg32(c, mips_reg::sp) + 0x10)});
            });
        };
        // Entry lookup: a0 is sign-extended from 16 bits, so 0xFFFF reads as -1. Each request is
        // logged in `asked`, and an index missing from `entries` returns 0.
        add(0x8007D768, [this](uint8_t*, MipsContext* c) {
            const int32_t i = static_cast<int16_t>(reg32(c, mips_reg::a0));
            asked.push_back(i);
            const auto found = entries.find(i);
            game::set_reg32(c, mips_reg::v0, found == entries.end() ? 0 : found->second);
        });
        // Returns 0x40 for an index listed in `absent` and 0 for any other.
        add(0x8007D654, [this](uint8_t*, MipsContext* c) {
            game::set_reg32(c, mips_reg::v0, absent.count(static_cast<int16_t>(reg32(c, mips_reg::a0))) ? 0x40 : 0);
        });
        // Logs the call like a recorder, then returns 1 or 0 by gate_passes, so a test can open or
        // shut the gate between frames.
        add(0x8007BB28, [this](uint8_t* rdram, MipsContext* c) {
            gates.push_back({reg32(c, mips_reg::a0), reg32(c, mips_reg::a1), reg32(c, mips_reg::a2),
                             reg32(c, mips_reg::a3), vantor::mem_wu(rdram, reg32(c, mips_reg::sp) + 0x10)});
            game::set_reg32(c, mips_reg::v0, gate_passes ? 1 : 0);
        });
        // Returns 0 for a region number listed in `inactive` and 1 for every other region.
        add(0x8007FBF0, [this](uint8_t*, MipsContext* c) {
            game::set_reg32(c, mips_reg::v0, inactive.count(game::reg32s(c, mips_reg::a0)) ? 0 : 1);
        });
        recorder(0x8007D914, activations);
        recorder(0x8007D6A0, forced);
        recorder(0x8007DA54, fired);
        recorder(0x8001006C, views);
        recorder(0x80062564, arranged);
        recorder(0x80019890, level_entries);
        recorder(0x80067040, animations);
    }
    // Entry index to object address. waypoint fills it, and the lookup fake reads it.
    std::map<int32_t, uint32_t> entries;
    std::set<int32_t> absent;   // on-demand entries without their object
    std::set<int32_t> inactive; // regions
    bool gate_passes = true;
    // Every index passed to the lookup fake, in call order, duplicates included.
    std::vector<int32_t> asked;
    std::vector<Call4> activations, forced, fired, views, arranged, level_entries, animations, gates;

private:
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// Each test gets a fresh memory image from GameMemoryTest. Every helper reads through `objects`
// and the layout SetUp writes, so SetUp must run first.
class DevicesTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::logic::register_functions();
        game::props::register_functions();
        vantor::put_function(0x80060528, func_80060528);
        vantor::put_function(0x80061028, func_80061028);
        vantor::put_function(0x800461CC, func_800461CC);
        vantor::put_function(0x800602F8, func_800602F8);
        vantor::put_function(0x8005D3B0, func_8005D3B0);
        vantor::put_function(0x8005D3E8, func_8005D3E8);
        game::creatures::testing::CreatureWorld::put_arc_tangent_table(rdram);
        objects = std::make_unique<game::logic::testing::ObjectBuilder>(rdram, 0x80400000);
        game::logic::testing::GameData(rdram, 0x80600000).put_world();
        // The region table holds a single record, and its second byte is set to 1.
        const uint32_t regions = objects->block(game::obj::kRegionRecordSize); // region 0, audible
        vantor::mem_bu(rdram, regions + 1) = 1;
        vantor::mem_wu(rdram, game::obj::kRegionRecords) = regions;
        const uint32_t resource = objects->block(0x20);
        // The resource's count word gets kEntries, and its address is published at kResource,
        // where placement code finds it.
        vantor::mem_w(rdram, resource + game::place::kCountWord) = kEntries;
        vantor::mem_wu(rdram, game::place::kResource) = resource;
        vantor::mem_wu(rdram, 0x8009E170) = 12341234;
        vantor::mem_wu(rdram, 0x8009E174) = 13123123;
        // The fakes come after the memory layout. creations takes *objects by reference, so the
        // builder must already exist.
        level = std::make_unique<LevelStandIns>();
        sounds = std::make_unique<game::logic::testing::SoundStarterFake>();
        models = std::make_unique<game::props::testing::ModelChoiceFake>();
        creations = std::make_unique<game::logic::testing::CreateObjectFake>(*objects);
    }
    // Released in reverse order of creation, so creations, which refers to the builder, goes while
    // the builder still exists.
    void TearDown() override {
        creations.reset();
        models.reset();
        sounds.reset();
        level.reset();
    }

    // Word, signed word and signed halfword accessors over the image. set_h keeps only the low 16
    // bits, so 70000 is stored as 4464.
    uint32_t w(uint32_t addr) const { return vantor::mem_wu(rdram, addr); }
    int32_t ws(uint32_t addr) const { return vantor::mem_w(rdram, addr); }
    int32_t h(uint32_t addr) const { return vantor::mem_h(rdram, addr); }
    void set_w(uint32_t addr, int32_t v) { vantor::mem_w(rdram, addr) = v; }
    void set_h(uint32_t addr, int32_t v) { vantor::mem_h(rdram, addr) = static_cast<int16_t>(v); }
    // Pointer fields of an object's header: the shape, pose, placement params, scratch block, and
    // the path state kept in its kSlot30 word.
    uint32_t shape(uint32_t o) const { return w(o + game::obj::kShape); }
    uint32_t pose(uint32_t o) const { return w(o + game::obj::kPose); }
    uint32_t params(uint32_t o) const { return w(o + game::obj::kPlacement); }
    uint32_t scratch(uint32_t o) const { return w(o + game::obj::kScratch); }
    uint32_t path_of(uint32_t o) const { return w(o + game::obj::kSlot30); }
    // Axis 0, 1 or 2 picks the x, y or z velocity, 4 bytes apart from kVelX, so axis 2 reads kVelX
    // + 8.
    int32_t vel(uint32_t o, int axis) const { return ws(shape(o) + sh::kVelX + 4 * axis); }
    // Tests the kDead bit of the object's first word.
    bool removed(uint32_t o) const { return (w(o) & game::obj::flag::kDead) != 0; }
    // Sets or clears kNew. run clears it so that later calls are no longer the object's first
    // frame.
    void set_new(uint32_t o, bool first) {
        const uint32_t f = w(o + game::obj::kFlags);
        vantor::mem_wu(rdram, o + game::obj::kFlags) =
            first ? (f | game::obj::flag::kNew) : (f & ~game::obj::flag::kNew);
    }
    // The ids of the sound requests, in the order the sound fake received them.
    std::vector<uint32_t> sound_ids() const {
        std::vector<uint32_t> ids;
        for (const auto& r : sounds->requests) ids.push_back(r.id);
        return ids;
    }

    // An object in its first frame with shape and pose (and the records asked for), a
    // placement params block, a data record and a path state, at a whole-unit position.
    uint32_t thing(uint8_t kind, uint8_t type, int32_t x, int32_t y, int32_t z, bool creature = false) {
        // Positions are whole units scaled by 1024, so x = 3 is stored as 3072.
        game::logic::testing::ObjectSpec spec;
        spec.kind = kind;
        spec.type = type;
        spec.x = x * 1024;
        spec.y = y * 1024;
        spec.z = z * 1024;
        spec.pose = true;
        spec.anim = true;
        spec.creature = creature;
        spec.home = true;
        spec.flags = game::obj::flag::kNew;
        const uint32_t o = objects->add(spec);
        // The params block is pp::kSize plus 8 bytes. All four links and the model start at -1
        // rather than 0, so an unset link never names entry 0.
        const uint32_t q = objects->block(pp::kSize + 8);
        for (uint32_t k = 0; k < 4; k++) vantor::mem_h(rdram, q + pp::kLink0 + 2 * k) = -1;
        vantor::mem_h(rdram, q + pp::kModel) = -1;
        vantor::mem_wu(rdram, o + game::obj::kPlacement) = q;
        // Each object also gets a 0x20-byte scratch block and a path state of path::kSize bytes in
        // its kSlot30 word.
        vantor::mem_wu(rdram, o + game::obj::kScratch) = objects->block(0x20);
        vantor::mem_wu(rdram, o + game::obj::kSlot30) = objects->block(path::kSize);
        return o;
    }
    // A waypoint object for entry `entry` at a whole-unit position with angles.
    uint32_t waypoint(int32_t entry, int32_t x, int32_t y, int32_t z, std::array<int16_t, 4> links,
                      std::array<int16_t, 3> angles = {}) {
        // Built by thing as kind 6, type 40. The angles go into three halfwords from offset 0x0C
        // of the home record, the links go into the params, and the entry is registered so the
        // lookup fake returns this object.
        const uint32_t o = thing(6, 40, x, y, z);
        const uint32_t home = w(o + game::obj::kHome);
        for (int k = 0; k < 3; k++) vantor::mem_h(rdram, home + 0x0C + 2 * k) = angles[k];
        for (uint32_t k = 0; k < 4; k++) vantor::mem_h(rdram, params(o) + pp::kLink0 + 2 * k) = links[k];
        level->entries[entry] = o;
        return o;
    }
    // Writes a 16-bit value at the given offset of the object's params block.
    void set_param(uint32_t o, uint32_t offset, int32_t v) { set_h(params(o) + offset, v); }

    std::unique_ptr<game::logic::testing::ObjectBuilder> objects;
    std::unique_ptr<LevelStandIns> level;
    std::unique_ptr<game::logic::testing::SoundStarterFake> sounds;
    std::unique_ptr<game::props::testing::ModelChoiceFake> models;
    std::unique_ptr<game::logic::testing::CreateObjectFake> creations;

    // The creations of a kind and type so far.
    std::vector<game::logic::testing::CreateCall> made(uint32_t kind, uint32_t type) const {
        // Keeps the creation calls whose kind and type both match, in creation order.
        std::vector<game::logic::testing::CreateCall> out;
        for (const auto& c : creations->calls) {
            if (c.kind == kind && c.type == type) out.push_back(c);
        }
        return out;
    }
    // A player object as player `which` (0 or 1) at a whole-unit position, with a player record.
    uint32_t player(int which, int32_t x, int32_t y, int32_t z, uint8_t form = 0) {
        // Kind 1 with the form as its type. The address goes into the player 1 word for `which` 0,
        // and into the player 2 word for any other value.
        game::logic::testing::ObjectSpec spec;
        spec.kind = 1;
        spec.type = form;
        spec.x = x * 1024;
        spec.y = y * 1024;
        spec.z = z * 1024;
        spec.anim = spec.pose = spec.player = true;
        const uint32_t o = objects->add(spec);
        vantor::mem_wu(rdram, which == 0 ? game::obj::kPlayer1 : game::obj::kPlayer2) = o;
        return o;
    }
    // Writes the shape's position directly, in whole units times 1024, and leaves the velocities
    // as they are.
    void move(uint32_t o, int32_t x, int32_t y, int32_t z) {
        set_w(shape(o) + sh::kX, x * 1024);
        set_w(shape(o) + sh::kY, y * 1024);
        set_w(shape(o) + sh::kZ, z * 1024);
    }
    // A per-object routine's call: a0 object, a1 shape, a2 creature record, a3 pose.
    void run(MipsFunction* routine, uint32_t o) {
        // After the call the object loses kNew, so a second run of the same object is not treated
        // as its first frame.
        call(routine, {o, shape(o), w(o + game::obj::kCreature), pose(o)});
        set_new(o, false);
    }
};

} // namespace devices_test
