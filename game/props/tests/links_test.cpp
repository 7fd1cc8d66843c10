// Firing a placed object's links: the stand-ins' own checks, the checks the level code
// relies on run against the translation, and what reaches the entries set off.
#include "props_fixture.h"

#include <gtest/gtest.h>

namespace links_test {

namespace {

using namespace game;
using namespace game::props;
using props_test::PropsTest;
using namespace game::props::testing;

// Checks the link-firing routine func_8007DA54 on placed objects, reading back the trigger entries
// fired, the sounds, the trigger position and the placement fields that the props fixture records.
// put_entries fills trigger entries 1 to 4 with kind-6, type-50 objects, and entries 5 and 6 with
// kind-6, type-1 objects carrying lists 0x0005 and a placement record of their own. Each test
// gives a firing object a placement whose links name those entries, then calls the routine. A link
// of -1 is skipped, as the three fired records from four links show, and links fire in their
// stored order.
class Links : public PropsTest {
protected:
    // Entries 1-4: plain kind-6 objects; entries 5 and 6: kind-6 type-1 objects wanting list 2.
    void put_entries() {
        for (int32_t e = 1; e <= 4; e++) {
            plain[e - 1] = objects->add({.kind = 6, .type = 50});
            triggers->entries[e] = plain[e - 1];
        }
        // The pair objects get placement records because the cross-link test reads their link(0).
        for (int32_t e = 5; e <= 6; e++) {
            pair[e - 5] = objects->add({.kind = 6, .type = 1, .lists = 0x0005});
            give_placement(rdram, *objects, pair[e - 5], {});
            triggers->entries[e] = pair[e - 5];
        }
    }
    std::array<uint32_t, 4> plain{};
    std::array<uint32_t, 2> pair{};
};

TEST_F(Links, TheLevelCodesStandInsKeepTheirContracts) {
    const uint32_t object = objects->add({.kind = 6, .type = 1, .lists = 0x0005});
    triggers->entries[9] = object;
    // Entry 9 holds a kind-6, type-1 object, giving the entry-trigger contract a known
    // entry-to-object pair.
    entry_trigger_contract(rdram, ctx, 9, object);
    linked_store_contract(rdram, ctx, *objects);
}

TEST_F(Links, TheLinkFiringKeepsWhatTheLevelCodeReliesOn) {
    put_entries();
    link_firing_contract(rdram, ctx, *objects, plain, pair);
    // The firing contract leaves exactly one sound, with id 75.
    ASSERT_EQ(triggers->sounds.size(), 1u);
    EXPECT_EQ(triggers->sounds[0].id, 75u);
}

TEST_F(Links, EachLinkHandsOnTheRecordsModeEventAndDelay) {
    put_entries();
    const uint32_t o = objects->add({.kind = 6, .type = 50});
    give_placement(rdram, *objects, o, {.links = {3, -1, 1, 7}, .event = 4, .mode = 2, .delay = 15});
    EXPECT_EQ(call(func_8007DA54, {o}).v0_32(), 0u) << "the last link (7) made nothing";
    ASSERT_EQ(triggers->fired.size(), 3u);
    // Every fired record carries the firing placement's mode 2, event 4 and delay 15, whichever
    // entry it names.
    for (const auto& f : triggers->fired) {
        EXPECT_EQ(f.mode, 2);
        EXPECT_EQ(f.event, 4u);
        EXPECT_EQ(f.delay, 15u);
    }
    EXPECT_EQ(triggers->fired[0].entry, 3);
    EXPECT_EQ(triggers->fired[1].entry, 1);
    EXPECT_EQ(triggers->fired[2].entry, 7);

    // A creature ignores its uses; an object without a shape takes its home point.
    const uint32_t creature = objects->add({.kind = 2, .type = 3, .x = 0x4000});
    // With links {1, -1, -1, -1}, the routine returns entry 1's object, plain[0]. A uses value of
    // -1 on a creature is left at -1.
    const uint32_t record = give_placement(rdram, *objects, creature, {.links = {1, -1, -1, -1}, .uses = -1});
    EXPECT_EQ(call(func_8007DA54, {creature}).v0_32(), plain[0]);
    EXPECT_EQ(vantor::mem_h(rdram, record + placed::kUses), -1);
    const uint32_t home =
        objects->add({.kind = 6, .type = 50, .x = 0x8000, .y = 2, .z = 3, .shape = false, .home = true});
    give_placement(rdram, *objects, home, {.links = {1, -1, -1, -1}});
    // With no shape, the trigger position takes the object's home x (0x8000) at offset 0 and its z
    // (3) at offset 8.
    call(func_8007DA54, {home});
    EXPECT_EQ(MEM_W(kTriggerPosition), 0x8000);
    EXPECT_EQ(MEM_W(kTriggerPosition + 8), 3);
}

TEST_F(Links, OnlyAKindEightObjectCrossLinksItsPairAndSounds) {
    put_entries();
    const uint32_t piece = objects->add({.kind = 6, .type = 50});
    // A kind-6 object linking to the pair leaves the pair's link(0) at -1, keeps its sound flag of
    // 3 and plays no sound.
    const uint32_t record = give_placement(rdram, *objects, piece, {.links = {5, 6, -1, -1}, .sound_flag = 3});
    MEM_H(pair[0] + obj::kPlacementIndex) = 5;
    MEM_H(pair[1] + obj::kPlacementIndex) = 6;
    call(func_8007DA54, {piece});
    EXPECT_EQ(MEM_H(MEM_WU(pair[0] + obj::kPlacement) + placed::link(0)), -1);
    EXPECT_EQ(MEM_H(record + placed::kSoundFlag), 3);
    EXPECT_TRUE(triggers->sounds.empty());
    // A kind-8 object whose set-off objects are not in list 2 keeps its sound.
    const uint32_t trigger = objects->add({.kind = 8, .x = 5 << 10});
    // Links to entries 1 and 2 name objects outside list 2, so the flag stays 3.
    const uint32_t t_record = give_placement(rdram, *objects, trigger, {.links = {1, 2, -1, -1}, .sound_flag = 3});
    call(func_8007DA54, {trigger});
    EXPECT_EQ(MEM_H(t_record + placed::kSoundFlag), 3);
    // Pointing link 1 at entry 5, a type-1 object wanting list 2, makes the trigger negate its
    // flag (3 to -3) and play one sound at its own position (5 << 10, 0, 0).
    MEM_H(t_record + placed::link(1)) = 5;
    call(func_8007DA54, {trigger});
    EXPECT_EQ(MEM_H(t_record + placed::kSoundFlag), -3);
    ASSERT_EQ(triggers->sounds.size(), 1u);
    EXPECT_EQ(triggers->sounds[0].point, (std::array<int32_t, 3>{5 << 10, 0, 0})) << "at the trigger";
    EXPECT_EQ(MEM_H(MEM_WU(pair[0] + obj::kPlacement) + placed::link(0)), -1) << "the first link is not of type 1";
}

} // namespace

} // namespace links_test
