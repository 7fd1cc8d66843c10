/*
 * Lays out level data for creature tests. LevelBuilder allocates placement and station records
 * from the object pool and links them to objects, and it registers linked objects by entry number.
 * LevelFakes replaces the level routines: it answers entry lookups from the builder's entries map
 * and logs the other calls. Because the fakes hold the builder by reference, the LevelBuilder must
 * be created first and outlive its LevelFakes.
 */
#include <game/creatures/testing/level.h>

#include <game/creatures/functions.h>
#include <game/kit.h>
#include <game/logic/objects.h>

namespace game::creatures::testing {

using namespace mips_reg;
using test_support::FakeFunction;
namespace pl = game::creatures::placement;

namespace {
// Writes the flag halfwords, the linked entry, the pause value and the three action/argument
// pairs. Each action is stored as one byte and each argument as a signed halfword.
void write_placement(uint8_t* rdram, uint32_t record, const PlacementSpec& spec) {
    MEM_HU(record + pl::kFlagsA) = spec.flags_a;
    MEM_HU(record + pl::kFlagsB) = spec.flags_b;
    MEM_H(record + pl::kLinkedEntry) = spec.linked_entry;
    MEM_H(record + pl::kPauseValue) = spec.pause;
    for (uint32_t i = 0; i < 3; i++) {
        MEM_BU(record + pl::action(i)) = spec.actions[i].action;
        MEM_H(record + pl::argument(i)) = spec.actions[i].argument;
    }
}
} // namespace

// The placement record is a 44-byte block. Its address goes into the object's kPlacement word, so
// the routines under test reach it through the object.
uint32_t LevelBuilder::placement(uint8_t* rdram, uint32_t object, const PlacementSpec& spec) {
    const uint32_t record = objects_.block(44);
    write_placement(rdram, record, spec);
    MEM_WU(object + obj::kPlacement) = record;
    return record;
}

// Only allocates the 0x70-byte block and links it at kSlot30. Its contents are left as the
// allocator returns them.
uint32_t LevelBuilder::station(uint8_t* rdram, uint32_t object) {
    const uint32_t record = objects_.block(0x70);
    MEM_WU(object + obj::kSlot30) = record;
    return record;
}

Linked LevelBuilder::linked(uint8_t* rdram, int16_t entry, const PlacementSpec& spec, std::array<int32_t, 3> position,
                            std::array<int16_t, 3> rotation) {
    // A kind-6 object with a home record and no shape is built at the given position.
    logic::testing::ObjectSpec o;
    o.kind = 6;
    o.shape = false;
    o.home = true;
    o.x = position[0];
    o.y = position[1];
    o.z = position[2];
    const uint32_t object = objects_.add(o);
    const uint32_t record = placement(rdram, object, spec);
    const uint32_t home = MEM_WU(object + obj::kHome);
    // The three rotation halfwords land at home + 0x0C, + 0x0E and + 0x10.
    for (uint32_t i = 0; i < 3; i++) {
        MEM_H(home + 0x0C + 2 * i) = rotation[i];
    }
    // Registering an entry number a second time replaces the earlier object.
    entries[entry] = object;
    return {object, record, home};
}

LevelFakes::LevelFakes(LevelBuilder& level) {
    auto fake = [this](uint32_t addr, FakeFunction::Body body) {
        fakes_.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    };
    fake(kPlacementObject, [this, &level](uint8_t*, MipsContext* ctx) {
        // Every asked entry is logged, found or not. An entry that was never registered answers 0.
        const int32_t entry = reg32s(ctx, a0);
        entries_asked.push_back(entry);
        const auto it = level.entries.find(entry);
        set_reg32(ctx, v0, it == level.entries.end() ? 0 : it->second);
    });
    fake(kActivateGroup, [this](uint8_t*, MipsContext* ctx) { groups.push_back({reg32(ctx, a0), reg32(ctx, a1)}); });
    fake(kStationExtent, [this](uint8_t*, MipsContext* ctx) { extents.push_back(reg32(ctx, a0)); });
    fake(kCompleteSetUp, [this](uint8_t*, MipsContext* ctx) {
        setups.push_back(reg32(ctx, a0));
        // setup_result is returned as the set-up routine's result, so a test sets it before the
        // call.
        set_reg32(ctx, v0, setup_result);
    });
    fake(kSolidContact, [this](uint8_t*, MipsContext* ctx) { solid_contacts.push_back(reg32(ctx, a0)); });
}

} // namespace game::creatures::testing
