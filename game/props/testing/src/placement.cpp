/*
 * Builds placement records and tests the trigger routines that read them. give_placement fills a
 * 44-byte record from a PlacementSpec and hangs it on an object. TriggerFakes puts FakeFunction
 * bodies at fixed routine addresses; they log their calls and mimic firing, list and linked-store
 * behaviour. The *_contract functions call those addresses through call_with_args and check
 * results with gtest, so they test whatever is registered at each address. The entries map ties
 * entry numbers to objects and must be filled before a fire call can return anything but 0.
 */
#include <game/props/testing/placement.h>

#include <game/kit.h>
#include <game/logic/objects.h>
#include <game/props/records.h>

#include <gtest/gtest.h>

namespace game::props::testing {

using namespace mips_reg;
using test_support::FakeFunction;

uint32_t give_placement(uint8_t* rdram, logic::testing::ObjectBuilder& objects, uint32_t object,
                        const PlacementSpec& spec) {
    // Each call takes a new 44-byte block from the builder, so two objects given placements here
    // never share a record.
    const uint32_t record = objects.block(44);
    MEM_HU(record + placed::kFlags) = spec.flags;
    // All four link slots are copied as signed halfwords, -1 included; link(i) gives the offset of
    // slot i.
    for (uint32_t i = 0; i < 4; i++) {
        MEM_H(record + placed::link(i)) = spec.links[i];
    }
    MEM_H(record + placed::kSoundFlag) = spec.sound_flag;
    MEM_BU(record + placed::kEvent) = spec.event;
    MEM_H(record + placed::kMode) = spec.mode;
    MEM_H(record + placed::kUses) = spec.uses;
    MEM_HU(record + placed::kDelay) = spec.delay;
    // The record's address is stored in the object only after every field is written. It is also
    // returned so callers can edit fields later, as link_firing_contract does with kUses, the
    // links and kFlags.
    MEM_WU(object + obj::kPlacement) = record;
    return record;
}

TriggerFakes::TriggerFakes() {
    // Each FakeFunction is kept in fakes_, so it lives as long as this TriggerFakes.
    auto fake = [this](uint32_t addr, FakeFunction::Body body) {
        fakes_.push_back(std::make_unique<FakeFunction>(addr, std::move(body)));
    };
    fake(kFireEntry, [this](uint8_t* rdram, MipsContext* c) {
        // a0 is the entry and a1 the mode, both signed; the event is the low byte of a2 and the
        // delay the low 16 bits of a3. For example, a3 = 0x1001E gives a delay of 30.
        const Fired f{reg32s(c, a0), reg32s(c, a1), reg32(c, a2) & 0xFF, reg32(c, a3) & 0xFFFF};
        // Every call is logged, including calls for an entry with no object.
        fired.push_back(f);
        const auto it = entries.find(f.entry);
        // An unmapped entry gives object 0. That skips every write below and is also what v0
        // returns.
        const uint32_t object = it == entries.end() ? 0 : it->second;
        if (object != 0) {
            // A zero delay applies mode and event at once to +D0 and +E2. Any other delay writes
            // delay, mode and event to the pending trigger fields and leaves +D0 and +E2 as they
            // were.
            if (f.delay == 0) {
                MEM_W(object + obj::kWordD0) = f.mode;
                MEM_BU(object + obj::kByteE2) = static_cast<uint8_t>(f.event);
            } else {
                MEM_H(object + obj::kTriggerDelay) = static_cast<int16_t>(f.delay);
                MEM_W(object + obj::kTriggerMode) = f.mode;
                MEM_BU(object + obj::kPendingEvent) = static_cast<uint8_t>(f.event);
            }
        }
        set_reg32(c, v0, object);
    });
    fake(kInListTwo, [](uint8_t* rdram, MipsContext* c) {
        const uint32_t o = reg32(c, a0);
        // True only for a non-null piece whose wanted-lists halfword has bit 0x4 set. For example,
        // 0x0005 passes and 0x0003 does not.
        const bool yes =
            o != 0 && MEM_BU(o + obj::kKind) == obj::kind::kPiece && (MEM_HU(o + obj::kListsWanted) & 0x4) != 0;
        set_reg32(c, v0, yes ? 1 : 0);
    });
    fake(kStoreLinked, [](uint8_t* rdram, MipsContext* c) {
        const uint32_t o = reg32(c, a0);
        // Writes the object to the word at a1 only for a non-null piece of type 1 or 36. v0
        // returns the object whether or not it was stored.
        if (o != 0 && MEM_BU(o + obj::kKind) == obj::kind::kPiece &&
            (MEM_BU(o + obj::kType) == 1 || MEM_BU(o + obj::kType) == 36)) {
            MEM_WU(reg32(c, a1)) = o;
        }
        set_reg32(c, v0, o);
    });
    fake(kSoundAtPoint, [this](uint8_t* rdram, MipsContext* c) {
        const uint32_t p = reg32(c, a1);
        // Logs the sound id from a0 together with the three words at the point a1 addresses, read
        // at the time of the call.
        sounds.push_back({reg32(c, a0), {MEM_W(p), MEM_W(p + 4), MEM_W(p + 8)}});
        set_reg32(c, v0, 0);
    });
}

// The first fire (mode 1, event 7, no delay) must land in +D0 and +E2 at once. The second (mode 0,
// event 5, delay 30) must land in the pending fields. The object must count as in list two and a
// null object must not.
void entry_trigger_contract(uint8_t* rdram, MipsContext& ctx, int32_t entry, uint32_t object) {
    EXPECT_EQ(call_with_args(rdram, &ctx, kFireEntry, {static_cast<uint32_t>(entry), 1, 7, 0}), object);
    EXPECT_EQ(MEM_W(object + obj::kWordD0), 1);
    EXPECT_EQ(MEM_BU(object + obj::kByteE2), 7u);
    EXPECT_EQ(call_with_args(rdram, &ctx, kFireEntry, {static_cast<uint32_t>(entry), 0, 5, 30}), object);
    EXPECT_EQ(MEM_H(object + obj::kTriggerDelay), 30) << "a delayed trigger waits";
    EXPECT_EQ(MEM_W(object + obj::kTriggerMode), 0);
    EXPECT_EQ(MEM_BU(object + obj::kPendingEvent), 5u);
    EXPECT_EQ(call_with_args(rdram, &ctx, kInListTwo, {object}), 1u);
    EXPECT_EQ(call_with_args(rdram, &ctx, kInListTwo, {0}), 0u);
}

void linked_store_contract(uint8_t* rdram, MipsContext& ctx, logic::testing::ObjectBuilder& objects) {
    const uint32_t word = objects.block(16);
    struct Case {
        uint8_t kind, type;
        bool stored;
    };
    // Each case adds two objects. The first checks whether the linked store writes it, which
    // happens only for kind 6 with type 1 or 36. The second has lists 0x0005, whose bit 0x4 is
    // set, so its list-two result depends on the kind alone.
    for (const Case c : {Case{6, 1, true}, Case{6, 36, true}, Case{6, 2, false}, Case{2, 1, false}}) {
        const uint32_t o = objects.add({.kind = c.kind, .type = c.type});
        // The word is cleared before each call so a store that does not happen is visible.
        MEM_WU(word) = 0;
        call_with_args(rdram, &ctx, kStoreLinked, {o, word});
        EXPECT_EQ(MEM_WU(word), c.stored ? o : 0u) << int(c.kind) << " " << int(c.type);
        const uint32_t listed = objects.add({.kind = c.kind, .type = c.type, .lists = 0x0005});
        EXPECT_EQ(call_with_args(rdram, &ctx, kInListTwo, {listed}), c.kind == 6 ? 1u : 0u);
    }
    // A null object must leave a preset word untouched.
    MEM_WU(word) = 0x1234;
    call_with_args(rdram, &ctx, kStoreLinked, {0, word});
    EXPECT_EQ(MEM_WU(word), 0x1234u);
}

void link_firing_contract(uint8_t* rdram, MipsContext& ctx, logic::testing::ObjectBuilder& objects,
                          const std::array<uint32_t, 4>& plain, const std::array<uint32_t, 2>& pair) {
    // plain holds the objects that links 1 to 4 are expected to resolve to. pair holds the kind-6
    // objects with placement indices 5 and 6.
    auto fire = [&](uint32_t o) { return call_with_args(rdram, &ctx, 0x8007DA54, {o}); };
    // Uses: 1 fires once and stores -1; 0 always; below 0 nothing and 0.
    const uint32_t once = objects.add({.kind = 6, .type = 50, .x = 0x1000, .y = -0x2000, .z = 0x3000});
    const uint32_t record = give_placement(rdram, objects, once, {.links = {1, -1, -1, -1}, .uses = 1});
    // With uses 1, the first fire returns link 1's object, drops uses to -1 and copies the
    // object's x, y and z into the trigger-position words.
    EXPECT_EQ(fire(once), plain[0]);
    EXPECT_EQ(MEM_H(record + placed::kUses), -1);
    EXPECT_EQ(MEM_W(kTriggerPosition), 0x1000);
    EXPECT_EQ(MEM_W(kTriggerPosition + 4), -0x2000);
    EXPECT_EQ(MEM_W(kTriggerPosition + 8), 0x3000);
    // The position word is preset so it shows that a used-up fire writes nothing.
    MEM_W(kTriggerPosition) = 77;
    EXPECT_EQ(fire(once), 0u) << "used up";
    EXPECT_EQ(MEM_W(kTriggerPosition), 77) << "a used-up record does nothing";
    // Starting from 3, one fire counts down to 2.
    MEM_H(record + placed::kUses) = 3;
    fire(once);
    EXPECT_EQ(MEM_H(record + placed::kUses), 2);
    // Uses 0 never counts down, so every fire keeps returning link 1's object.
    MEM_H(record + placed::kUses) = 0;
    for (int i = 0; i < 3; i++) EXPECT_EQ(fire(once), plain[0]);
    EXPECT_EQ(MEM_H(record + placed::kUses), 0);
    // The fourth link only is left out with bit 0x400; the result is the last link's.
    MEM_H(record + placed::link(1)) = 2;
    MEM_H(record + placed::link(2)) = 3;
    MEM_H(record + placed::link(3)) = 4;
    EXPECT_EQ(fire(once), plain[3]);
    // Only kNoFourthLink is set, so link 4 is skipped and link 3's object plain[2] becomes the
    // result.
    MEM_HU(record + placed::kFlags) = placed::flag::kNoFourthLink;
    EXPECT_EQ(fire(once), plain[2]);
    for (uint32_t i = 0; i < 4; i++) MEM_H(record + placed::link(i)) = -1;
    EXPECT_EQ(fire(once), 0u) << "no link handled";
    // A kind-8 object whose first two links give kind-6 objects of type 1 links them to each
    // other's entries and plays its sound once.
    const uint32_t trigger = objects.add({.kind = 8, .type = 0});
    const uint32_t t_record = give_placement(rdram, objects, trigger, {.links = {5, 6, -1, -1}, .sound_flag = 3});
    // These indices are what links 5 and 6 in the trigger's record resolve to.
    MEM_H(pair[0] + obj::kPlacementIndex) = 5;
    MEM_H(pair[1] + obj::kPlacementIndex) = 6;
    // The returned object is the one for the second link, pair[1]; each pair object's first link
    // is then the other's index.
    EXPECT_EQ(fire(trigger), pair[1]);
    EXPECT_EQ(MEM_H(MEM_WU(pair[0] + obj::kPlacement) + placed::link(0)), 6);
    EXPECT_EQ(MEM_H(MEM_WU(pair[1] + obj::kPlacement) + placed::link(0)), 5);
    // Firing negates the sound flag from 3 to -3, and the next fire leaves it at -3.
    EXPECT_EQ(MEM_H(t_record + placed::kSoundFlag), -3) << "sound 75 played once";
    fire(trigger);
    EXPECT_EQ(MEM_H(t_record + placed::kSoundFlag), -3);
}

} // namespace game::props::testing
