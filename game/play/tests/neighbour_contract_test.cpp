// The stand-ins of the object logic against what the world update and the reset rely on.
#include "neighbour_fakes.h"

namespace neighbour_contract_test {

namespace {

class NeighbourContract : public test_support::GameMemoryTest {
protected:
    play_test::ObjectLogicFakes fakes{0x80900000};
};

TEST_F(NeighbourContract, ProgressMark) {
    play_test::progress_mark_contract(rdram, ctx);
}

TEST_F(NeighbourContract, LevelObjects) {
    play_test::level_objects_contract(rdram, ctx, 5);
}

TEST_F(NeighbourContract, EmptyWorld) {
    play_test::empty_world_contract(rdram, ctx);
    EXPECT_EQ(fakes.calls.size(), 7u);
}

} // namespace

} // namespace neighbour_contract_test
