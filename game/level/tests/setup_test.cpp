// Level set-up: the table and its defaults, groups made relative, the shown count, the
// refused table; the tens marks.
#include <game/kit.h>
#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/level/testing/world.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <memory>

namespace setup_test {

namespace {

using namespace game;
using namespace game::place;
using game::level::testing::LevelWorld;
using game::level::testing::Placement;

class SetUpTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        world = std::make_unique<LevelWorld>(rdram, ctx);
    }
    void TearDown() override { world.reset(); }
    // The position halfwords of entry i's record (x, z, y) and its options.
    std::array<int16_t, 3> position(int i) {
        // The record is reached through the entry's record pointer; x, z and y follow the flags
        // halfword.
        const uint32_t r = MEM_WU(world->entry(i) + entry::kRecord);
        return {MEM_H(r + 2), MEM_H(r + 4), MEM_H(r + 6)};
    }
    uint16_t options(int i) {
        const uint32_t r = MEM_WU(world->entry(i) + entry::kRecord);
        return MEM_HU(r + 10); // records with a position and options
    }
    std::unique_ptr<LevelWorld> world;
};

TEST_F(SetUpTest, AnEmptyLevelStillSetsTheShownCount) {
    MEM_W(obj::kGameState) = 0;
    MEM_WU(MEM_WU(0x8009EA48) + 4) = 0x00000107; // pickup bits 0, 1, 2, 8
    MEM_HU(kCollected) = 33;
    MEM_WU(kTensMarks + 8) = 1;
    // Set-up with resource 12 on an empty table asks the loader for 12 exactly once. It turns the
    // header's records offset into resource + 0x20, and it clears the collected count and the tens
    // mark.
    world->set_up(12);
    ASSERT_EQ(world->fakes->loads.size(), 1u);
    EXPECT_EQ(world->fakes->loads[0].a0, 12u);
    EXPECT_EQ(MEM_WU(kResource), world->placements.resource());
    EXPECT_EQ(MEM_WU(MEM_WU(kResource) + kRecordsWord), world->placements.resource() + 0x20)
        << "offsets become addresses";
    EXPECT_NE(MEM_WU(kTable), 0u);
    EXPECT_EQ(MEM_HU(kShownCount), 4u) << "game state 0 counts the pickup bits";
    EXPECT_EQ(MEM_HU(kShownCopy), 4u);
    EXPECT_EQ(MEM_HU(kCollected), 0u);
    EXPECT_EQ(MEM_WU(kTensMarks + 8), 0u);
}

TEST_F(SetUpTest, EntriesGetDefaultsByKindAndTheirRegion) {
    MEM_W(obj::kGameState) = 22;
    MEM_W(0x800A5978 + 4) = 22;           // the level list holds the state being played
    MEM_WU(MEM_WU(0x8009EA48) + 4) = 0x3; // pickup bits 0 and 1: ignored outside game state 0
    struct Case {
        uint32_t kind, type;
        int16_t options;
        uint16_t distance;
        bool fixed;
        uint32_t value, mode;
    };
    // Each row gives the distance, fixed state, saved activation value and mode expected for its
    // kind and type. Every entry starts with no object and with region 7.
    const Case cases[] = {
        {2, 5, 0, 3950, true, 0, 0},   {3, 0, 0, 3950, false, 0, 0},     {10, 0, 0, 3950, false, 0, 0},
        {6, 1, 0, 5214, false, 1, 0},  {6, 36, 0, 5214, false, 1, 0},    {6, 3, 0, 3950, true, 0, 25},
        {6, 141, 0, 3950, true, 0, 0}, {6, 2, 0x0400, 3950, true, 0, 0}, {6, 2, 0, 3950, false, 0, 0},
        {7, 0, 0, 2844, false, 0, 0},  {8, 1, 0, 0, false, 0, 0},        {8, 0, 0, 32000, true, 0, 0},
        {9, 0, 0, 2370, true, 0, 0},   {2, 7, 0, 3950, true, 0, 0},      {2, 7, 0, 3950, true, 0, 0},
    };
    for (const Case& c : cases) {
        Placement p;
        p.x = 10;
        p.options = c.options;
        p.c = 3; // progress bit 3 for the kind-2 type-7 pickups
        p.auto_flags();
        world->placements.add(c.kind, c.type, p);
    }
    // Setting bit 3 makes both kind-2 type-7 pickups count, since both name bit 3 through c.
    MEM_WU(MEM_WU(0x8009EA48) + 4) |= 0x8; // pickup 3 collected: both pickups count
    world->set_up();
    for (int i = 0; i < static_cast<int>(std::size(cases)); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " type " << c.type);
        const uint32_t e = world->entry(i);
        EXPECT_EQ(MEM_HU(e + entry::kDistance), c.distance);
        EXPECT_EQ((MEM_HU(e + entry::kState) & state::kFixed) != 0, c.fixed);
        EXPECT_EQ(MEM_WU(e + entry::kSavedValue), c.value);
        EXPECT_EQ(MEM_WU(e + entry::kSavedMode), c.mode);
        EXPECT_EQ(MEM_WU(e + entry::kObject), 0u);
        EXPECT_EQ(MEM_BU(e + entry::kRegion), 7u);
    }
    EXPECT_EQ(MEM_WU(kPickupsCounted), 2u);
    EXPECT_EQ(MEM_HU(kShownCount), 2u) << "outside game state 0 the counted pickups are shown";
}

TEST_F(SetUpTest, TriggerDistanceDependsOnTheGameState) {
    struct Case {
        int32_t state;
        uint16_t distance;
    };
    for (const Case c : {Case{6, 32000}, Case{7, 3950}, Case{10, 32000}, Case{30, 32000}, Case{31, 3950}}) {
        MEM_W(obj::kGameState) = c.state;
        // func_8007BC94 is called directly for a kind 8 type 0 entry. Game states 7 and 31 give
        // 3950; the other states tried give 32000.
        call(func_8007BC94, {0x80310000, 0x80320000, 8, 0});
        EXPECT_EQ(MEM_HU(0x80320000 + entry::kDistance), c.distance) << c.state;
    }
}

TEST_F(SetUpTest, AGroupBecomesRelativeToItsRoot) {
    // Root (kind 6 type 2: not fixed) at (100, 200, 30); member 1 at (110, 190, 35) links
    // back to the root and on to member 2, whose link closes a cycle with member 1.
    Placement root;
    root.x = 100, root.y = 200, root.z = 30;
    root.options = option::kGroupRoot;
    root.links[0] = 1;
    Placement m1;
    m1.x = 110, m1.y = 190, m1.z = 35;
    m1.links[0] = 0;
    m1.links[1] = 2;
    Placement m2;
    m2.x = 90, m2.y = 200, m2.z = 30;
    m2.links[2] = 1;
    for (Placement* p : {&root, &m1, &m2}) {
        p->options |= 0x0001; // keeps the options field in every record
        world->placements.add(6, 2, p->auto_flags());
    }
    // Set-up rewrites each member relative to the root and sets the root's own position to zero.
    world->set_up();
    EXPECT_EQ(position(0), (std::array<int16_t, 3>{0, 0, 0}));
    // The root's options become 0x0301, and each member's options gain 0x0200, giving 0x0201.
    EXPECT_EQ(options(0), 0x0301);
    // Member 1 minus the root is x 10, z 5, y -10, stored in record order x, z, y. Reaching member
    // 1 again through member 2's cycle does not subtract the root twice.
    EXPECT_EQ(position(1), (std::array<int16_t, 3>{10, 5, -10})) << "x, z, y offsets, made once";
    EXPECT_EQ(options(1), 0x0201);
    // Member 2 works out to x 90 - 100 = -10, with z and y equal to the root's.
    EXPECT_EQ(position(2), (std::array<int16_t, 3>{-10, 0, 0}));
    EXPECT_EQ(options(2), 0x0201);
}

TEST_F(SetUpTest, AFixedRootKeepsItsGroupAbsolute) {
    Placement root;
    root.x = 100, root.y = 200, root.z = 30;
    root.options = option::kGroupRoot;
    root.links[3] = 1;
    Placement member;
    member.x = 110, member.y = 190, member.z = 35;
    member.options = 0x0001;
    world->placements.add(2, 5, root.auto_flags()); // kind 2: fixed position
    world->placements.add(6, 2, member.auto_flags());
    world->set_up();
    // A fixed root keeps its own position absolute (record order x 100, z 30, y 200), and its
    // options become 0x0300.
    EXPECT_EQ(position(0), (std::array<int16_t, 3>{100, 30, 200}));
    EXPECT_EQ(options(0), 0x0300);
    EXPECT_EQ(position(1), (std::array<int16_t, 3>{110, 35, 190})) << "the root's entry decides for the group";
    EXPECT_EQ(options(1), 0x0201);
}

TEST_F(SetUpTest, ATableThatCannotFitIsRefused) {
    world->placements.add(6, 2, Placement{});
    world->fakes->resource = world->placements.write();
    // 0x0AAAAAAB x 24 wraps to 8 in 32 bits. Every value here, including that one, 0x7FFFFFFF and
    // -1, must be refused.
    for (const int32_t n : {0x0AAAAAAB, 0x7FFFFFFF, -1, 8600}) { // 8600 x 24 exceeds the heap
        SCOPED_TRACE(n);
        call(func_8006BE00);
        MEM_W(world->placements.resource() + kCountWord) = n;
        // The previous set-up turned these header words into addresses; masking them to the low 16
        // bits makes them offsets again.
        for (const uint32_t w : {kRecordsWord, kTypesWord, kBlockWord}) { // offsets again
            MEM_WU(world->placements.resource() + w) = MEM_WU(world->placements.resource() + w) & 0xFFFF;
        }
        testing::internal::CaptureStderr();
        call(func_8007BE70, {5});
        EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot fit"), std::string::npos);
        // Besides zeroing the count word, a refusal prints "cannot fit" on stderr.
        EXPECT_EQ(MEM_W(world->placements.resource() + kCountWord), 0) << "the level has no placements";
        call(func_8007C944, {1, 0, 0, 0}); // and the walker finds nothing to read
    }
}

TEST_F(SetUpTest, TensMarksCoverCountsBelowNinety) {
    struct Case {
        int16_t count;
        int mark; // -1 = none
    };
    for (const Case c :
         {Case{0, 0}, Case{9, 0}, Case{10, 1}, Case{89, 8}, Case{90, -1}, Case{-1, -1}, Case{-32768, -1}}) {
        call(func_8007BC1C);
        MEM_H(kCollected) = c.count;
        call(func_8007B8F8);
        for (int k = 0; k < 10; k++) {
            EXPECT_EQ(MEM_WU(kTensMarks + 4 * static_cast<uint32_t>(k)), k == c.mark ? 1u : 0u)
                << "count " << c.count << " word " << k;
        }
    }
}

} // namespace

} // namespace setup_test
