#pragma once
// Placed props for tests: placement records (links, uses, mode, event code, delay, flags)
// given to objects; the stand-ins of the level code the links call (the entry trigger, the
// list-2 test, the linked-object store, the sound at a point) with the checks any real
// translation of them must pass; and the checks of the link firing itself, which the level
// code's tests can run against the translation here.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <game/logic/testing/objects.h>
#include <test_support/fake_function.h>

namespace game::props::testing {

struct PlacementSpec {
    uint16_t flags = 0;
    std::array<int16_t, 4> links = {-1, -1, -1, -1};
    int16_t sound_flag = 0;
    uint8_t event = 0;
    int16_t mode = 0;
    int16_t uses = 0;
    uint16_t delay = 0;
};

// A 44-byte placement record written from `spec` and given to `object` (its word +0x24).
uint32_t give_placement(uint8_t* rdram, logic::testing::ObjectBuilder& objects, uint32_t object,
                        const PlacementSpec& spec);

// func_8007D914 (sets off entry a0 with mode a1, event a2, delay a3: records the call; the
// entry's object from `entries`, 0 for an unknown entry; with delay 0 the object's +0xD0 =
// mode and +0xE2 = event, else +0xDE = delay, +0xD4 = mode and +0xE3 = event), func_8007B8C8
// (1 for a kind-6 object wanting list 2), func_8007DA18 (stores kind-6 objects of type 1 or
// 36 into the word at a1) and func_8005D978 (records the sound and the point).
class TriggerFakes {
public:
    TriggerFakes();
    struct Fired {
        int32_t entry, mode;
        uint32_t event, delay;
    };
    std::vector<Fired> fired;
    std::map<int32_t, uint32_t> entries;
    struct PointSound {
        uint32_t id;
        std::array<int32_t, 3> point;
    };
    std::vector<PointSound> sounds;

private:
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

// What the link firing relies on of func_8007D914, func_8007B8C8 and func_8007DA18, checked on
// whatever stands at their addresses. `entry` is a placement entry whose live object
// `object` (kind 6, type 1, wanting list 2) answers it.
void entry_trigger_contract(uint8_t* rdram, MipsContext& ctx, int32_t entry, uint32_t object);
void linked_store_contract(uint8_t* rdram, MipsContext& ctx, logic::testing::ObjectBuilder& objects);

// What the level code relies on of func_8007DA54, checked on whatever stands at its address
// with the neighbours above in place: entries 1 to 4 give the objects `plain` (kind 6 of a
// type other than 1 and 36, not in list 2), entries 5 and 6 give `pair` (kind 6 of type 1,
// wanting list 2; each with its own placement record). Fixes uses left, the fourth-link bit,
// the position words 0x801D3184-0x801D318C, the cross-linking of a kind-8 object's pair and
// its one-time sound flag.
void link_firing_contract(uint8_t* rdram, MipsContext& ctx, logic::testing::ObjectBuilder& objects,
                          const std::array<uint32_t, 4>& plain, const std::array<uint32_t, 2>& pair);

} // namespace game::props::testing
