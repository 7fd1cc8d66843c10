#pragma once
// Placement and station data for territorial creatures: placement records with their
// arrival actions, the linked objects that placement entries stand for (with their own
// placement and position records), station records; and the fakes of the level code that
// the territory code calls.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

#include <game/logic/testing/objects.h>

namespace game::creatures::testing {

struct ArrivalAction {
    uint8_t action = 0;
    int16_t argument = 0;
};

struct PlacementSpec {
    uint16_t flags_a = 0;
    uint16_t flags_b = 0; // 0x400 territorial, 0x200 relative, 0x4 turning
    int16_t linked_entry = 0;
    int16_t pause = 0;
    std::array<ArrivalAction, 3> actions{};
};

struct Linked {
    uint32_t object, placement, position;
};

class LevelBuilder {
public:
    explicit LevelBuilder(logic::testing::ObjectBuilder& objects) : objects_(objects) {}

    // A 44-byte placement record given to `object` (its word +0x24).
    uint32_t placement(uint8_t* rdram, uint32_t object, const PlacementSpec& spec);
    // A station record (0x70 bytes) given to `object` (its word +0x30).
    uint32_t station(uint8_t* rdram, uint32_t object);
    // The object of placement entry `entry`: kind 6 with a placement record and a position
    // record (x, y, z words and three rotation halfwords).
    Linked linked(uint8_t* rdram, int16_t entry, const PlacementSpec& spec, std::array<int32_t, 3> position,
                  std::array<int16_t, 3> rotation = {});
    // Objects by entry index, as func_8007D768 answers.
    std::map<int32_t, uint32_t> entries;

private:
    logic::testing::ObjectBuilder& objects_;
};

// Fakes of the level code: func_8007D768 (the entry's object from the builder's map, 0
// for an unknown entry), func_8006215C and func_8006278C (recorded), func_8006E634 (the set-up
// completion: answers `setup_result`), func_800438E0 (recorded; the shape's +0x64 is left
// as the test set it).
class LevelFakes {
public:
    explicit LevelFakes(LevelBuilder& level);
    std::vector<int32_t> entries_asked;
    std::vector<std::array<uint32_t, 2>> groups; // station, object
    std::vector<uint32_t> extents;
    std::vector<uint32_t> setups;
    uint32_t setup_result = 1;
    std::vector<uint32_t> solid_contacts;

private:
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

} // namespace game::creatures::testing
