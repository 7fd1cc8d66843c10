#pragma once
// Animation sets for tests: a set record whose table lists animations (with their data,
// first halfword the frame value) and group markers that switch to another set; the
// player expression tables; and the fakes of the animation code's neighbours.
#include <cstdint>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>

#include <game/logic/testing/objects.h>

namespace game::creatures::testing {

class AnimationSet {
public:
    // A set record with an empty table.
    AnimationSet(uint8_t* rdram, logic::testing::ObjectBuilder& objects);

    // Appends animation `number` whose data's first halfword is `frames`; gives the data.
    uint32_t add(uint8_t number, uint16_t frames);
    // Appends a group marker: the entries after it belong to a new set record, which it
    // gives.
    uint32_t marker();
    uint32_t set() const { return set_; }
    // Ends the table (a 0 entry) and gives the set.
    uint32_t put();

private:
    uint8_t* rdram_;
    logic::testing::ObjectBuilder& objects_;
    uint32_t set_;
    uint32_t table_;
    uint32_t count_ = 0;
};

// Expression row `k` of the player expression tables: rows for animation numbers (the
// table ends after the given rows, its ending row `end_row`), and the three choices of
// each row in the two byte tables.
struct ExpressionRow {
    uint32_t animation, row;
};
void put_expressions(uint8_t* rdram, const std::vector<ExpressionRow>& rows, uint32_t end_row);

// func_80067A9C (the animation events: answers `events`, records the object),
// func_80066EA0 (the default start, as the lifecycle's line says: bytes +0x2A and +0x28 = 2,
// +0x2D = 1, then func_80067040(a0, 1)), and func_800231B0 (recorded).
class AnimationFakes {
public:
    AnimationFakes();
    uint32_t events = 0;
    std::vector<uint32_t> event_calls;
    std::vector<uint32_t> default_starts;
    std::vector<uint32_t> collisions;

private:
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
};

} // namespace game::creatures::testing
